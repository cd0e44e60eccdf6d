#pragma once

#include <json/json.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "properties.pb.h"
#include "propertytyperegistry.h"

// A JSON text parsed with the library's reader; a parse error fails the calling test.
Json::Value JsonOf(const std::string& text);
// A JSON file parsed the same way.
Json::Value JsonOfFile(const std::string& path);

// Everything a registry holds, by "<kind>:<name>", as the entry's address and its bytes, so
// two views compare equal only when the same entries with the same contents are registered.
using RegistryView = std::map<std::string, std::pair<const void*, std::string>>;
RegistryView ViewOf(const PropertyTypeRegistry& registry);

// A whole definition document as a device reads one: its type sections, then its "Properties"
// (labelled "Test"), all or nothing. The completed properties are appended to `properties`.
bool ParseDefinitionDocument(const Json::Value& root, PropertyTypeRegistry& registry,
                             std::vector<qn::cfg::CommonProperty>* properties = nullptr);

// The Variant's bytes, for exact comparisons with EXPECT_EQ.
std::string BytesOf(const qn::cfg::Variant& variant);
