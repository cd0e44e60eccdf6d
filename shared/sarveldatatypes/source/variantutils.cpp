/*
 * Converts Variant messages to and from JSON and text, and coerces them to a type name resolved
 * through a PropertyTypeRegistry. CoerceVariantToType is the central step: text is parsed
 * according to the base type or matched against an enumeration, and failing those it is parsed as
 * JSON and passed to ConvertJsonToVariant. A value that is not text goes to CoerceNonText instead.
 * ConvertJsonToVariant recurses through a std::function with a nesting count that bounds how deep
 * maps may go. ConvertVariantToJson and ConvertNamedMapToJson perform the reverse conversion,
 * while WriteVariant and ConvertNamedMapToString call each other to produce display text.
 */
#include "variantutils.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <vector>

#include "jsonutils.h"
#include "logger.h"
#include "propertytyperegistry.h"
#include "shownrecord.h"
#include "stringutils.h"

using qn::cfg::Variant;

namespace {

// Indexed by the value case number, which protobuf sets to the oneof field number. The order must
// therefore follow Variant's field numbers, and 0, the unset case, maps to an empty name.
const char* const kVariantTypeNames[] = {"",           "string",      "integer",     "float",
                                         "boolean",    "stringList",  "integerList", "floatList",
                                         "booleanList", "namedMap",   "namedMapList"};

// Base type names whose values are float lists. IsFloatListTypeName uses this table, which lets
// CoerceNonText turn integer lists into float lists for these types.
const char* const kFloatListTypeNames[] = {"floatList", "point2", "point3", "vec3", "vec4", "rgb", "rgba", "quat"};

// Halfway between the largest float and 2^128: a double at or beyond it rounds to float
// infinity, one below it to a finite float, just as strtof rounds a text.
constexpr double kFloatOverflowThreshold = 0x1.ffffffp+127;
// How many levels of messages a converted value may nest (a map is three: the map, its entry
// and the entry's value; a list of maps four). The message runtime refuses to read past 100
// levels, and the value travels inside messages of its own: what a receiver could not read
// is refused here instead of being sent.
constexpr int kMaxVariantNesting = 90;

// Matched exactly and case-sensitively, so "True" and "YES" are refused.
const char* const kTrueTexts[] = {"true", "1", "yes", "y", "t"};
const char* const kFalseTexts[] = {"false", "0", "no", "n", "f"};

bool ParseBooleanText(const std::string& text, bool& value) {
  for (const char* word : kTrueTexts) {
    // The comma operator stores the result and then returns true.
    if (text == word) return value = true, true;
  }
  for (const char* word : kFalseTexts) {
    if (text == word) return value = false, true;
  }
  return false;
}

// Decimal, with leading white space and a sign; every byte must be used, so a text with an
// embedded NUL or trailing characters is refused rather than cut short.
bool ParseIntegerText(const std::string& text, int64_t& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // errno is cleared first because strtoll sets it only on error. A stale ERANGE would otherwise
  // refuse a good number.
  errno = 0;
  const long long parsed = std::strtoll(begin, &end, 10);
  // Empty text fails the first test. Trailing white space, as in "12 ", fails the second.
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  value = parsed;
  return true;
}

// The same rules for a float: a value strtof reports out of range (overflowing, or too small
// to keep its digits) is refused; "inf" and "nan", which it reads without complaint, are kept.
bool ParseFloatText(const std::string& text, float& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(begin, &end);
  if (end == begin || end != begin + text.size() || errno == ERANGE) return false;
  value = parsed;
  return true;
}

// Step 3 of the coercion: a value that is not a text, or any value for "string".
bool CoerceNonText(Variant& variant, const std::string& baseType) {
  if (variant.value_case() == Variant::kIntegerValue && baseType == "float") {
    // For example, the integer 3 for a float base type becomes 3.0f.
    variant.set_float_value(static_cast<float>(variant.integer_value()));
    return true;
  }
  if (variant.value_case() == Variant::kIntegerListValue && IsFloatListTypeName(baseType)) {
    qn::cfg::FloatList floats;
    for (int64_t element : variant.integer_list_value().values()) floats.add_values(static_cast<float>(element));
    *variant.mutable_float_list_value() = std::move(floats);
    return true;
  }
  if ((variant.value_case() == Variant::kNamedMapValue && baseType == "namedMap") ||
      (variant.value_case() == Variant::kNamedMapListValue && baseType == "namedMapList")) {
    return true;
  }
  Variant builtInDefault;
  // An unknown base type, or a value already of the built-in type's kind, is accepted as it is.
  if (!MakeBuiltInTypeDefault(baseType, builtInDefault) || builtInDefault.value_case() == variant.value_case()) {
    return true;
  }
  // A mismatched kind is refused unless it is an empty list. ConvertJsonToVariant turns [] into an
  // empty string list, and this step replaces it with the base type's built-in default.
  if (!IsEmptyListVariant(variant)) return false;
  variant = std::move(builtInDefault);
  return true;
}

void WriteVariant(std::ostream& out, const Variant& variant, bool quoteStrings);

template <typename List>
void WriteList(std::ostream& out, const List& list) {
  // Elements go through operator<<, so strings are written without quotes and floats with the
  // stream's default six significant digits.
  out << '[';
  const char* separator = "";
  for (const auto& element : list.values()) {
    out << separator << element;
    separator = ", ";
  }
  out << ']';
}

void WriteVariant(std::ostream& out, const Variant& variant, bool quoteStrings) {
  switch (variant.value_case()) {
    case Variant::VALUE_NOT_SET: out << "(not set)"; return;
    case Variant::kStringValue:
      if (quoteStrings) out << '"' << variant.string_value() << '"';
      else out << variant.string_value();
      return;
    case Variant::kIntegerValue: out << variant.integer_value(); return;
    case Variant::kFloatValue: out << variant.float_value(); return;
    case Variant::kBooleanValue: out << (variant.boolean_value() ? "true" : "false"); return;
    case Variant::kStringListValue: WriteList(out, variant.string_list_value()); return;
    case Variant::kIntegerListValue: WriteList(out, variant.integer_list_value()); return;
    case Variant::kFloatListValue: WriteList(out, variant.float_list_value()); return;
    // Handled apart from WriteList because operator<< would write a bool as 1 or 0.
    case Variant::kBooleanListValue: {
      out << '[';
      const char* separator = "";
      for (bool element : variant.boolean_list_value().values()) {
        out << separator << (element ? "true" : "false");
        separator = ", ";
      }
      out << ']';
      return;
    }
    case Variant::kNamedMapValue: ConvertNamedMapToString(out, variant.named_map_value()); return;
    case Variant::kNamedMapListValue: {
      out << '[';
      const char* separator = "";
      for (const qn::cfg::NamedMap& map : variant.named_map_list_value().maps()) {
        out << separator;
        ConvertNamedMapToString(out, map);
        separator = ", ";
      }
      out << ']';
      return;
    }
  }
  // Only a case number not named in the switch gets here, since every listed case returns.
  out << "(unsupported setting data type " << static_cast<int>(variant.value_case()) << ")";
}

}  // namespace

std::string GetVariantTypeName(int valueCase) {
  // A negative or too-large case number gives an empty name, the same result as the unset case.
  if (valueCase < 0 || valueCase >= static_cast<int>(std::size(kVariantTypeNames))) return "";
  return kVariantTypeNames[valueCase];
}

bool IsFloatListTypeName(const std::string& typeName) {
  for (const char* name : kFloatListTypeNames) {
    if (typeName == name) return true;
  }
  return false;
}

bool IsEmptyListVariant(const Variant& variant) {
  switch (variant.value_case()) {
    case Variant::kStringListValue: return variant.string_list_value().values_size() == 0;
    case Variant::kIntegerListValue: return variant.integer_list_value().values_size() == 0;
    case Variant::kFloatListValue: return variant.float_list_value().values_size() == 0;
    case Variant::kBooleanListValue: return variant.boolean_list_value().values_size() == 0;
    case Variant::kNamedMapListValue: return variant.named_map_list_value().maps_size() == 0;
    // Scalars and maps never count as empty lists.
    default: return false;
  }
}

bool ConvertStringToVariant(const std::string& typeName, const std::string& text, const PropertyTypeRegistry& registry,
                            Variant& variant) {
  // On any failure of the coercion, the variant is left holding this text.
  variant.set_string_value(text);
  return CoerceVariantToType(variant, typeName, registry);
}

bool CoerceVariantToType(Variant& variant, const std::string& typeName, const PropertyTypeRegistry& registry) {
  // Every branch below tests the resolved base type, so a simple type named "Speed" with base
  // "float" is parsed as a float.
  const std::string baseType = registry.ResolveBaseType(typeName);
  // Text for a "string" base also goes to CoerceNonText, which does not parse it.
  if (variant.value_case() != Variant::kStringValue || baseType == "string") return CoerceNonText(variant, baseType);

  const std::string& text = variant.string_value();
  if (baseType == "boolean") {
    bool value = false;
    if (!ParseBooleanText(text, value)) {
      SHOWN_ERROR("Unexpected value for boolean: %s", text.c_str());
      return false;
    }
    variant.set_boolean_value(value);
    return true;
  }
  if (baseType == "integer") {
    int64_t value = 0;
    if (!ParseIntegerText(text, value)) {
      SHOWN_ERROR("Unexpected value for integer: %s", text.c_str());
      return false;
    }
    variant.set_integer_value(value);
    return true;
  }
  if (baseType == "float") {
    float value = 0;
    if (!ParseFloatText(text, value)) {
      SHOWN_ERROR("Unexpected value for float: %s", text.c_str());
      return false;
    }
    variant.set_float_value(value);
    return true;
  }
  // "any" keeps the text as text.
  if (baseType == "any") return true;
  if (const qn::cfg::Enumeration* enumeration = registry.GetEnumerationRegistry().Find(baseType)) {
    const std::string lowerText = ToLower(text);
    for (const qn::cfg::Enumerant& enumerant : enumeration->enumerants()) {
      if (ToLower(enumerant.name()) == lowerText) {
        // The enumerant's own spelling replaces the text. If the enumerant is "Fast", the input
        // "FAST" becomes "Fast". The first case-insensitive match wins.
        variant.set_string_value(enumerant.name());
        return true;
      }
    }
    SHOWN_ERROR("Unrecognized enumerant '%s' for '%s'", text.c_str(), baseType.c_str());
    return false;
  }

  // For any other base type, the text is parsed as JSON. For example, "[1, 2]" for "integerList"
  // gives an integer list. The result is stored as converted and does not pass through
  // CoerceNonText.
  Json::Value json;
  std::ostringstream errors;
  if (!GetJsonRootOfString(text, json, errors)) {
    SHOWN_ERROR("Failed to convert from string: %s", errors.str().c_str());
    return false;
  }
  // Built aside because `text`, a reference into the variant, serves as the error path during
  // conversion. On failure the variant keeps its text.
  Variant converted;
  if (!ConvertJsonToVariant(text, json, converted)) return false;
  variant = std::move(converted);
  return true;
}

bool ConvertJsonToVariant(const std::string& topPath, const Json::Value& topJson, Variant& topVariant) {
  // `nesting` counts the message levels above the value being converted, within the whole.
  std::function<bool(const std::string&, const Json::Value&, Variant&, int)> convert =
      [&convert](const std::string& path, const Json::Value& json, Variant& variant, int nesting) {
        switch (json.type()) {
          case Json::nullValue:
            QNLOG_ERROR("%s cannot contain null value", path.c_str());
            return false;
          case Json::intValue: variant.set_integer_value(json.asInt64()); return true;
          case Json::uintValue:
            // Stored as its bit pattern, a number above the int64 range would come back negative.
            if (!json.isInt64()) {
              SHOWN_ERROR("Integer in %s is out of range: %s", path.c_str(), json.asString().c_str());
              return false;
            }
            variant.set_integer_value(json.asInt64());
            return true;
          case Json::realValue: {
            const double value = json.asDouble();
            // Written as a negated comparison so that NaN is also refused. For example, FLT_MAX
            // (about 3.4028235e38) converts, while 3.5e38 is refused.
            if (!(std::fabs(value) < kFloatOverflowThreshold)) {
              std::ostringstream number;
              number << value;
              SHOWN_ERROR("Float in %s is out of range: %s", path.c_str(), number.str().c_str());
              return false;
            }
            variant.set_float_value(static_cast<float>(value));
            return true;
          }
          case Json::stringValue: variant.set_string_value(json.asString()); return true;
          case Json::booleanValue: variant.set_boolean_value(json.asBool()); return true;
          case Json::arrayValue: {
            // An empty array has no element to choose a kind from. It becomes an empty string
            // list, which CoerceNonText may later replace with the base type's default.
            if (json.empty()) {
              variant.Clear();
              variant.mutable_string_list_value();
              return true;
            }
            std::vector<Variant> elements(json.size());
            for (Json::ArrayIndex i = 0; i < json.size(); ++i) {
              // An element map sits in a list of maps, one level below the value.
              if (!convert(path + "." + std::to_string(i), json[i], elements[i], nesting + 1)) return false;
            }
            // The first element sets the kind. A mix of integers and floats becomes a float list:
            // [1, 2.5] gives [1.0, 2.5]. Any other mix is refused.
            Variant::ValueCase kind = elements[0].value_case();
            for (const Variant& element : elements) {
              const Variant::ValueCase elementCase = element.value_case();
              if (elementCase == kind) continue;
              const bool numbers = (elementCase == Variant::kIntegerValue || elementCase == Variant::kFloatValue) &&
                                   (kind == Variant::kIntegerValue || kind == Variant::kFloatValue);
              if (!numbers) {
                QNLOG_ERROR("Array in %s must have homogenous elements", path.c_str());
                return false;
              }
              kind = Variant::kFloatValue;
            }
            // Built aside: `path` may refer to the text `variant` holds.
            Variant result;
            switch (kind) {
              case Variant::kStringValue: {
                qn::cfg::StringList* list = result.mutable_string_list_value();
                // Strings are moved out of the converted elements, which are discarded afterwards.
                for (Variant& element : elements) list->add_values(std::move(*element.mutable_string_value()));
                break;
              }
              case Variant::kIntegerValue: {
                qn::cfg::IntList* list = result.mutable_integer_list_value();
                for (const Variant& element : elements) list->add_values(element.integer_value());
                break;
              }
              case Variant::kFloatValue: {
                qn::cfg::FloatList* list = result.mutable_float_list_value();
                for (const Variant& element : elements) {
                  list->add_values(element.value_case() == Variant::kIntegerValue
                                       ? static_cast<float>(element.integer_value())
                                       : element.float_value());
                }
                break;
              }
              case Variant::kBooleanValue: {
                qn::cfg::BoolList* list = result.mutable_boolean_list_value();
                for (const Variant& element : elements) list->add_values(element.boolean_value());
                break;
              }
              case Variant::kNamedMapValue: {
                qn::cfg::NamedMapList* list = result.mutable_named_map_list_value();
                for (Variant& element : elements) *list->add_maps() = std::move(*element.mutable_named_map_value());
                break;
              }
              // Nested arrays such as [[1], [2]] are refused, including arrays of empty arrays,
              // because each empty array converts to an empty string list.
              case Variant::kStringListValue:
              case Variant::kIntegerListValue:
              case Variant::kFloatListValue:
              case Variant::kBooleanListValue:
                QNLOG_ERROR("Array in %s must consist of scalar elements (not lists)", path.c_str());
                return false;
              default:
                QNLOG_ERROR("Unexpected value in %s", path.c_str());
                return false;
            }
            variant = std::move(result);
            return true;
          }
          case Json::objectValue: {
            // A map takes three levels. A top map at 0 passes with 3, its values are converted at
            // 3, and the 30th nested map (at 87) reaches exactly 90. The 31st gives 93 and is
            // refused. A map inside a list starts at 1.
            if (nesting + 3 > kMaxVariantNesting) {
              QNLOG_ERROR("%s is nested too deeply to be sent (maps within maps at most %d deep)", path.c_str(),
                          kMaxVariantNesting / 3);
              return false;
            }
            // Members come in the library's order, sorted by name, whatever the document's order.
            Variant result;
            qn::cfg::NamedMap* map = result.mutable_named_map_value();
            for (auto member = json.begin(); member != json.end(); ++member) {
              qn::cfg::NamedMapFieldEntry* entry = map->add_entries();
              // The key is set before its value is converted so that the child path can use the
              // stored key.
              entry->set_key(member.name());
              if (!convert(path + "." + entry->key(), *member, *entry->mutable_value(), nesting + 3)) {
                return false;
              }
            }
            // On a failure part way through, `variant` is untouched because the map was built in
            // `result`.
            variant = std::move(result);
            return true;
          }
        }
        QNLOG_ERROR("Unexpected value in %s", path.c_str());
        return false;
      };
  // The top value starts at nesting 0.
  return convert(topPath, topJson, topVariant, 0);
}

bool ConvertVariantToJson(const Variant& variant, Json::Value& json) {
  switch (variant.value_case()) {
    case Variant::kStringValue: json = variant.string_value(); return true;
    case Variant::kIntegerValue: json = Json::Value(static_cast<Json::Int64>(variant.integer_value())); return true;
    // Widened to double, so a float such as 0.1f comes back as the double nearest that float
    // rather than 0.1.
    case Variant::kFloatValue: json = static_cast<double>(variant.float_value()); return true;
    case Variant::kBooleanValue: json = variant.boolean_value(); return true;
    case Variant::kStringListValue:
      json = Json::Value(Json::arrayValue);
      for (const std::string& element : variant.string_list_value().values()) json.append(element);
      return true;
    case Variant::kIntegerListValue:
      json = Json::Value(Json::arrayValue);
      for (int64_t element : variant.integer_list_value().values()) json.append(static_cast<Json::Int64>(element));
      return true;
    case Variant::kFloatListValue:
      json = Json::Value(Json::arrayValue);
      for (float element : variant.float_list_value().values()) json.append(static_cast<double>(element));
      return true;
    case Variant::kBooleanListValue:
      json = Json::Value(Json::arrayValue);
      for (bool element : variant.boolean_list_value().values()) json.append(element);
      return true;
    case Variant::kNamedMapValue: return ConvertNamedMapToJson(variant.named_map_value(), json);
    case Variant::kNamedMapListValue: {
      Json::Value list(Json::arrayValue);
      for (const qn::cfg::NamedMap& map : variant.named_map_list_value().maps()) {
        // append returns a reference to the new element, which is filled in place.
        if (!ConvertNamedMapToJson(map, list.append(Json::Value()))) return false;
      }
      json = std::move(list);
      return true;
    }
    // An unset variant falls through to the error below.
    case Variant::VALUE_NOT_SET: break;
  }
  QNLOG_ERROR("Unexpected variant type %d not processed", static_cast<int>(variant.value_case()));
  return false;
}

bool ConvertNamedMapToJson(const qn::cfg::NamedMap& map, Json::Value& json) {
  // Reset to an empty object first, so a failure part way through leaves `json` partly filled.
  json = Json::Value(Json::objectValue);
  for (const qn::cfg::NamedMapFieldEntry& entry : map.entries()) {
    Json::Value value;
    if (!ConvertVariantToJson(entry.value(), value)) return false;
    // A key repeated in the map keeps only its last value in the JSON object.
    json[entry.key()] = std::move(value);
  }
  return true;
}

std::string ConvertVariantToString(const Variant& variant, bool quoteStrings) {
  std::ostringstream out;
  WriteVariant(out, variant, quoteStrings);
  return out.str();
}

void ConvertNamedMapToString(std::ostream& out, const qn::cfg::NamedMap& map) {
  out << '{';
  const char* separator = "";
  for (const qn::cfg::NamedMapFieldEntry& entry : map.entries()) {
    // Keys and nested strings are wrapped in quotes, with no escaping of what they contain.
    out << separator << '"' << entry.key() << "\": " << ConvertVariantToString(entry.value(), true);
    separator = ", ";
  }
  out << '}';
}

float GetVariantFloat(const std::string& name, const Variant& variant, float fallback) {
  // Only numeric cases are read. Text such as "1.5" is not parsed and gets the fallback.
  if (variant.value_case() == Variant::kFloatValue) return variant.float_value();
  if (variant.value_case() == Variant::kIntegerValue) return static_cast<float>(variant.integer_value());
  // The warning reports the value case number, not a type name.
  QNLOG_WARNING("Expected float or integer for '%s', got type %d", name.c_str(),
                static_cast<int>(variant.value_case()));
  return fallback;
}
