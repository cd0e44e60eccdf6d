#pragma once

#include <json/json.h>

#include <ostream>
#include <string>

#include "properties.pb.h"

class PropertyTypeRegistry;

// Conversions of configuration values (qn::cfg::Variant) from text and JSON, to JSON and
// display text, and to a declared type name. All report failure as a false result with a log
// record; after a false result the output value is not to be used.

// Sets `variant` to `text` and coerces it to `typeName`.
bool ConvertStringToVariant(const std::string& typeName, const std::string& text, const PropertyTypeRegistry& registry,
                            qn::cfg::Variant& variant);
// Converts `variant` in place to the declared type; a failed coercion leaves it unchanged.
bool CoerceVariantToType(qn::cfg::Variant& variant, const std::string& typeName, const PropertyTypeRegistry& registry);
// Converts a JSON value; `path` names it in messages.
bool ConvertJsonToVariant(const std::string& path, const Json::Value& json, qn::cfg::Variant& variant);
bool ConvertVariantToJson(const qn::cfg::Variant& variant, Json::Value& json);
bool ConvertNamedMapToJson(const qn::cfg::NamedMap& map, Json::Value& json);
// The display text; "(not set)" for a value with nothing set.
std::string ConvertVariantToString(const qn::cfg::Variant& variant, bool quoteStrings);
void ConvertNamedMapToString(std::ostream& out, const qn::cfg::NamedMap& map);
// A float or integer as a float; anything else gives `fallback` and a warning naming `name`.
float GetVariantFloat(const std::string& name, const qn::cfg::Variant& variant, float fallback);

// "string", "integer", ... "namedMapList" for the value cases 1 to 10; empty otherwise.
std::string GetVariantTypeName(int valueCase);
// True for the type names carried as float lists: floatList, point2, point3, vec3, vec4, rgb, rgba, quat.
bool IsFloatListTypeName(const std::string& typeName);
// True for a list of any kind without elements (an empty named map is not a list).
bool IsEmptyListVariant(const qn::cfg::Variant& variant);
