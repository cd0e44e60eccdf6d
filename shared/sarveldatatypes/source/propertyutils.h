#pragma once

#include <json/json.h>

#include <string>

#include "properties.pb.h"
#include "propertydefinitions.h"
#include "propertytyperegistry.h"

// The type declarations of a property-definition document: "Constants", "EnumerationTypes",
// "SimpleTypes", "ArrayTypes" and "PropertyCategories", read into a PropertyTypeRegistry that
// owns what they declare. Every operation reports failure as a false result with a log record.
// The property objects of the same documents are read by ParseProperties (propertydefinitions.h,
// included so that this header offers the whole parser).

// The five sections in order. A document that fails leaves the registry as it was.
bool ParsePropertyTypes(const Json::Value& root, PropertyTypeRegistry& registry);

// One section each. An entry is registered only once complete; entries registered before a
// failure stay; a refused redefinition leaves the earlier entry in place.
bool ParseConstants(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry);
bool ParseEnumerations(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry);
bool ParseSimpleTypes(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry);
bool ParseArrayTypes(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry);
bool ParseCategories(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry);

bool ParseEnumeration(const std::string& name, const Json::Value& object, qn::cfg::Enumeration& enumeration);
bool ParseEnumerantsSimple(const std::string& label, const Json::Value& object, qn::cfg::Enumeration& enumeration);
bool ParseEnumerantsFull(const std::string& label, const Json::Value& object, qn::cfg::Enumeration& enumeration);
bool ParseSimpleType(const Json::Value& object, const PropertyTypeRegistry& registry, qn::cfg::SimpleType& simpleType);
// "LowerLimit", "UpperLimit" and "OutOfRangeHandling", the limits coerced to the base type.
bool ParseRangeInfo(const std::string& label, const Json::Value& object, const PropertyTypeRegistry& registry,
                    qn::cfg::SimpleType& simpleType);
bool ParseArrayType(const std::string& key, const Json::Value& object, const PropertyTypeRegistry& registry,
                    qn::cfg::ArrayType& arrayType);
bool ParsePropertyCategory(const std::string& key, const Json::Value& object, qn::cfg::PropertyCategory& category);

// The label shown for a name that a definition gives none: MaxSpeed gives "Max speed",
// max_speed "max speed", GPUFrameRate "GPUFrame rate".
std::string MakeLabelFromName(const std::string& name);

// A path value joined to the folder its root names: "NONE", "QNSDK", "QN_ZRP_DATA",
// "USER_HOME" or "USER_TEMP". Absolute values and unknown roots come back unchanged.
std::string ResolveRelativePathPropertyValue(const std::string& root, const std::string& value);
