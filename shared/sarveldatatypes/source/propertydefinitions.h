#pragma once

#include <json/json.h>

#include <functional>
#include <string>

#include "properties.pb.h"
#include "propertytyperegistry.h"

// The property objects of a definition document, read into completed qn::cfg::CommonProperty
// records. A property with range keys gets a synthetic simple type "<name>SimpleType" of its
// own in the registry.

// Takes the property's JSON value and its completed record, which is discarded after the call
// (copy what you keep); false ends the parse.
using PropertyCallback = std::function<bool(const Json::Value& value, const qn::cfg::CommonProperty& property)>;

// Every member of the object under `key`, in name order. A parse that fails leaves the registry
// as it was, except that records already handed to the callback stay with the caller and stay
// valid: the synthetic simple types they name stay registered.
bool ParseProperties(const std::string& context, const Json::Value& object, const std::string& key,
                     PropertyTypeRegistry& registry, const PropertyCallback& callback);
bool ParseCommonProperty(const std::string& label, const std::string& name, const Json::Value& object,
                         PropertyTypeRegistry& registry, qn::cfg::CommonProperty& property);
// The members of the object under `key` as entries, in name order; absent or null gives true.
bool ParseNamedMap(const std::string& label, const Json::Value& object, const std::string& key,
                   qn::cfg::NamedMap& map);
// Fills label, description, visibility, type and default, and checks the default against the type.
bool CompleteProperty(const std::string& label, const PropertyTypeRegistry& registry,
                      qn::cfg::CommonProperty& property);
// True when the object has a "LowerLimit", "UpperLimit" or "OutOfRangeHandling" member.
bool HasRangeInfo(const Json::Value& object);
