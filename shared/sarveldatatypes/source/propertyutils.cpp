/*
 * Reads the type sections of a property-definition document into a PropertyTypeRegistry, and
 * supplies two helpers used beside them: default labels and relative path resolution.
 * ParsePropertyTypes runs the section parsers in a fixed order inside a registry Transaction and
 * hands Commit their combined result. Each section parser walks its JSON object or array, builds
 * one message per entry with make_unique, fills it through a per-entry parser and passes it to
 * registry.Adopt. Later sections read what earlier ones registered: array sizes look up Constants,
 * and simple types resolve base types and enumerations, so the section order is part of the
 * contract.
 */
#include "propertyutils.h"

#include <cctype>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "jsonutils.h"
#include "logger.h"
#include "osutils.h"
#include "propertyjson.h"
#include "shownrecord.h"
#include "stringutils.h"
#include "variantutils.h"

namespace {

// Compared with the lowered OutOfRangeHandling text, so "Clamp" and "WRAP" are accepted as well.
const char kOutOfRangeClampWord[] = "clamp";
const char kOutOfRangeWrapWord[] = "wrap";
// Compared exactly, without lowering: "Resizable" is not this word and is looked up as a constant
// name instead.
const char kResizableWord[] = "resizable";

}  // namespace

// A null root passes this check and is handed to the section parsers like an object with no
// sections.
bool ParsePropertyTypes(const Json::Value& root, PropertyTypeRegistry& registry) {
  if (!root.isNull() && !root.isObject()) {
    QNLOG_ERROR("Property definitions should be an object");
    return false;
  }
  PropertyTypeRegistry::Transaction transaction(registry);
  // The && chain stops at the first failing section, so the sections after it are never read.
  // Commit gets false in that case.
  return transaction.Commit(ParseConstants(root, "Constants", registry) &&
                            ParseEnumerations(root, "EnumerationTypes", registry) &&
                            ParseSimpleTypes(root, "SimpleTypes", registry) &&
                            ParseArrayTypes(root, "ArrayTypes", registry) &&
                            ParseCategories(root, "PropertyCategories", registry));
}

bool ParseConstants(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry) {
  const Json::Value* section = FindNonNullMember(root, key);
  if (section == nullptr) return true;
  if (!section->isObject()) {
    QNLOG_ERROR("%s is not an object", key.c_str());
    return false;
  }
  QNLOG_VERBOSE("processing Constants");
  for (auto member = section->begin(); member != section->end(); ++member) {
    const std::string name = member.name();
    // Gives conversion errors a path such as "Constants.Speed", which ConvertJsonToVariant extends
    // for nested members.
    const std::string label = key + "." + name;
    auto constant = std::make_unique<qn::cfg::Constant>();
    // The value is converted before the redefinition check, so a bad value is reported even when
    // the name is also a redefinition.
    if (!ConvertJsonToVariant(label, *member, *constant->mutable_value())) return false;
    constant->set_name(name);
    // Refuses a name defined earlier in this section and also one the registry already held before
    // this document.
    if (registry.GetConstantRegistry().Find(name) != nullptr) {
      QNLOG_ERROR("Redefining %s '%s'", label.c_str(), name.c_str());
      return false;
    }
    registry.Adopt(name, std::move(constant));
  }
  return true;
}

bool ParseEnumerations(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry) {
  const Json::Value* section = FindNonNullMember(root, key);
  if (section == nullptr) return true;
  if (!section->isObject()) {
    QNLOG_ERROR("%s should be an object", key.c_str());
    return false;
  }
  for (auto member = section->begin(); member != section->end(); ++member) {
    const std::string name = member.name();
    auto enumeration = std::make_unique<qn::cfg::Enumeration>();
    if (!ParseEnumeration(name, *member, *enumeration)) return false;
    registry.Adopt(name, std::move(enumeration));
  }
  return true;
}

bool ParseEnumeration(const std::string& name, const Json::Value& object, qn::cfg::Enumeration& enumeration) {
  const std::string label = "Enumeration '" + name + "'";
  enumeration.set_name(name);
  if (!object.isObject()) {
    QNLOG_ERROR("%s is not an object", label.c_str());
    return false;
  }
  // Values is tested first, so an entry with both keys is read as a simple list and its Enums are
  // ignored.
  if (FindMember(object, kValuesKey) != nullptr) {
    if (!ParseEnumerantsSimple(label, object, enumeration)) return false;
  } else if (FindMember(object, kEnumsKey) != nullptr) {
    if (!ParseEnumerantsFull(label, object, enumeration)) return false;
  } else {
    QNLOG_ERROR("%s defines neither Values nor Enums", label.c_str());
    return false;
  }
  // A null Default counts as absent and leaves the enumeration with no default value.
  const Json::Value* defaultValue = FindNonNullMember(object, kDefaultKey);
  if (defaultValue == nullptr) return true;
  if (!defaultValue->isString()) {
    QNLOG_ERROR("%s Default should be a string", label.c_str());
    return false;
  }
  // The text is stored as given and is not checked against the enumerant names.
  enumeration.set_default_value(defaultValue->asString());
  return true;
}

bool ParseEnumerantsSimple(const std::string& label, const Json::Value& object, qn::cfg::Enumeration& enumeration) {
  const Json::Value* values = FindMember(object, kValuesKey);
  if (values == nullptr || !values->isArray()) {
    // An entry that has neither key never gets here, because ParseEnumeration tests for the key
    // first. The null test covers direct calls.
    SHOWN_ERROR("%s Values should be a list", label.c_str());
    return false;
  }
  // Duplicates are compared byte for byte, so "Fast" and "fast" may both appear.
  // CoerceVariantToType matches names case-insensitively and takes the first, so text coercion
  // never yields the second.
  std::unordered_set<std::string> seen;
  for (Json::ArrayIndex i = 0; i < values->size(); ++i) {
    std::string text;
    if (!ReadAsText((*values)[i], text)) {
      QNLOG_ERROR("%s: Values.%u cannot be read as text", label.c_str(), i);
      return false;
    }
    if (!seen.insert(text).second) {
      SHOWN_ERROR("%s reused value %s", label.c_str(), text.c_str());
      return false;
    }
    // Each value serves as both name and label, and every enumerant made this way is visible.
    qn::cfg::Enumerant* enumerant = enumeration.add_enumerants();
    enumerant->set_name(text);
    enumerant->set_label(text);
    enumerant->set_user_visible(true);
  }
  return true;
}

bool ParseEnumerantsFull(const std::string& label, const Json::Value& object, qn::cfg::Enumeration& enumeration) {
  const Json::Value* enums = FindMember(object, kEnumsKey);
  if (enums == nullptr || !enums->isArray()) {
    SHOWN_ERROR("%s Enums should be a list", label.c_str());
    return false;
  }
  std::unordered_set<std::string> namesSeen;
  std::unordered_set<std::string> labelsSeen;
  for (Json::ArrayIndex i = 0; i < enums->size(); ++i) {
    const Json::Value& element = (*enums)[i];
    // Element paths are numbered from zero, for example "Enumeration 'Mode'.2".
    const std::string elementLabel = label + "." + std::to_string(i);
    if (!element.isObject()) {
      QNLOG_ERROR("%s is not an object", elementLabel.c_str());
      return false;
    }
    std::string name;
    std::string enumerantLabel;
    if (!TryGetStringField(elementLabel, element, kNameKey, &name, false, "") ||
        !TryGetStringField(elementLabel, element, kLabelKey, &enumerantLabel, true, "")) {
      return false;
    }
    // When Label comes back empty, it is derived from Name. For example, FAST_MODE gives "FAST
    // MODE" because letters in a capital run keep their case.
    if (enumerantLabel.empty()) enumerantLabel = MakeLabelFromName(name);
    bool visible = true;
    // UserVisible is optional and defaults to true. When present, it must read as a boolean.
    if (const Json::Value* userVisible = FindMember(element, kUserVisibleKey)) {
      if (!ReadAsBool(*userVisible, visible)) {
        QNLOG_ERROR("%s: UserVisible cannot be read as a boolean", elementLabel.c_str());
        return false;
      }
    }
    // Names are checked before labels, so an entry that repeats both is reported for its Name.
    if (!namesSeen.insert(name).second) {
      SHOWN_ERROR("%s reused Name %s", label.c_str(), name.c_str());
      return false;
    }
    // Hidden enumerants may share a label; a visible one may not reuse any label seen before.
    if (!labelsSeen.insert(enumerantLabel).second && visible) {
      SHOWN_ERROR("%s reused Label %s for %s", label.c_str(), enumerantLabel.c_str(), name.c_str());
      return false;
    }
    qn::cfg::Enumerant* enumerant = enumeration.add_enumerants();
    enumerant->set_name(name);
    enumerant->set_label(enumerantLabel);
    enumerant->set_user_visible(visible);
  }
  return true;
}

bool ParseSimpleTypes(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry) {
  const Json::Value* section = FindNonNullMember(root, key);
  if (section == nullptr) return true;
  if (!section->isArray()) {
    QNLOG_ERROR("%s is not an array", key.c_str());
    return false;
  }
  QNLOG_VERBOSE("processing %s", key.c_str());
  for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
    const Json::Value& element = (*section)[i];
    if (!element.isObject()) {
      QNLOG_ERROR("%s[%u] is not an object", key.c_str(), i);
      return false;
    }
    auto simpleType = std::make_unique<qn::cfg::SimpleType>();
    if (!ParseSimpleType(element, registry, *simpleType)) return false;
    // The name is copied before the message is moved into the registry.
    const std::string name = simpleType->name();
    if (registry.GetSimpleTypeRegistry().Find(name) != nullptr) {
      QNLOG_ERROR("Redefined %s '%s'", key.c_str(), name.c_str());
      return false;
    }
    registry.Adopt(name, std::move(simpleType));
  }
  return true;
}

bool ParseSimpleType(const Json::Value& object, const PropertyTypeRegistry& registry, qn::cfg::SimpleType& simpleType) {
  std::string name;
  if (!object.isObject()) {
    QNLOG_ERROR("SimpleType is not an object");
    return false;
  }
  // Name is required and also builds the label used by every later message for this type.
  if (!TryGetStringField("SimpleType", object, kNameKey, &name, false, "")) return false;
  simpleType.set_name(name);
  const std::string label = "SimpleTypes[" + name + "]";
  QNLOG_VERBOSE("processing %s...", label.c_str());

  std::string baseType;
  if (!TryGetStringField(label, object, kBaseTypeKey, &baseType, false, "")) return false;
  simpleType.set_base_type(baseType);
  // An unknown base type is only a warning. The type is still built, and the limits are then
  // coerced through whatever the registry resolves that name to.
  if (!registry.IsDefinedType(baseType)) {
    SHOWN_WARNING("%s has undefined base type '%s'", label.c_str(), baseType.c_str());
  }
  // The Default is converted but not coerced to the base type; only the limits are. A null Default
  // is found here and refused by ConvertJsonToVariant, unlike a null limit.
  if (const Json::Value* defaultValue = FindMember(object, kDefaultKey)) {
    if (!ConvertJsonToVariant(label, *defaultValue, *simpleType.mutable_default_value())) return false;
  }
  return ParseRangeInfo(label, object, registry, simpleType);
}

bool ParseRangeInfo(const std::string& label, const Json::Value& object, const PropertyTypeRegistry& registry,
                    qn::cfg::SimpleType& simpleType) {
  // A null limit counts as absent.
  if (const Json::Value* lower = FindNonNullMember(object, kLowerLimitKey)) {
    if (!ConvertJsonToVariant(label, *lower, *simpleType.mutable_lower_limit())) return false;
  }
  if (const Json::Value* upper = FindNonNullMember(object, kUpperLimitKey)) {
    if (!ConvertJsonToVariant(label, *upper, *simpleType.mutable_upper_limit())) return false;
  }
  if (FindNonNullMember(object, kOutOfRangeHandlingKey) != nullptr) {
    // Both limits must have been read above. For example, LowerLimit 0 with OutOfRangeHandling
    // "wrap" and no UpperLimit is refused.
    if (!simpleType.has_lower_limit() || !simpleType.has_upper_limit()) {
      QNLOG_ERROR("%s cannot define OutOfRangeHandling unless both LowerLimit and UpperLimit are provided",
                  label.c_str());
      return false;
    }
    std::string text;
    if (!TryGetStringField(label, object, kOutOfRangeHandlingKey, &text, false, "")) return false;
    const std::string word = ToLower(text);
    if (word == kOutOfRangeClampWord) {
      simpleType.set_out_of_range_handling(qn::cfg::OUT_OF_RANGE_CLAMP);
    } else if (word == kOutOfRangeWrapWord) {
      simpleType.set_out_of_range_handling(qn::cfg::OUT_OF_RANGE_WRAP);
    } else {
      QNLOG_ERROR("%s has unknown OutOfRangeHandling value '%s'", label.c_str(), text.c_str());
      return false;
    }
  }
  // Coercion happens in place. A LowerLimit written as the text "0" for an integer base type
  // becomes the integer 0, while "abc" fails.
  if (simpleType.has_lower_limit() &&
      !CoerceVariantToType(*simpleType.mutable_lower_limit(), simpleType.base_type(), registry)) {
    SHOWN_ERROR("%s has mismatched Type %s and Lower Limit %s", label.c_str(), simpleType.base_type().c_str(),
                ConvertVariantToString(simpleType.lower_limit(), false).c_str());
    return false;
  }
  if (simpleType.has_upper_limit() &&
      !CoerceVariantToType(*simpleType.mutable_upper_limit(), simpleType.base_type(), registry)) {
    SHOWN_ERROR("%s has mismatched Type %s and Upper Limit %s", label.c_str(), simpleType.base_type().c_str(),
                ConvertVariantToString(simpleType.upper_limit(), false).c_str());
    return false;
  }
  return true;
}

bool ParseArrayTypes(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry) {
  const Json::Value* section = FindNonNullMember(root, key);
  if (section == nullptr) return true;
  if (!section->isArray()) {
    QNLOG_ERROR("%s is not an array", key.c_str());
    return false;
  }
  QNLOG_VERBOSE("processing %s", key.c_str());
  for (Json::ArrayIndex i = 0; i < section->size(); ++i) {
    const Json::Value& element = (*section)[i];
    if (!element.isObject()) {
      QNLOG_ERROR("%s[%u] is not an object", key.c_str(), i);
      return false;
    }
    auto arrayType = std::make_unique<qn::cfg::ArrayType>();
    if (!ParseArrayType(key, element, registry, *arrayType)) return false;
    const std::string name = arrayType->name();
    if (registry.GetArrayTypeRegistry().Find(name) != nullptr) {
      QNLOG_ERROR("Redefined %s %s", key.c_str(), name.c_str());
      return false;
    }
    registry.Adopt(name, std::move(arrayType));
  }
  return true;
}

bool ParseArrayType(const std::string& key, const Json::Value& object, const PropertyTypeRegistry& registry,
                    qn::cfg::ArrayType& arrayType) {
  if (!object.isObject()) {
    QNLOG_ERROR("%s entry is not an object", key.c_str());
    return false;
  }
  std::string name;
  if (!TryGetStringField(key, object, kNameKey, &name, false, "")) return false;
  arrayType.set_name(name);
  const std::string label = key + "[" + name + "]";
  QNLOG_VERBOSE("processing %s...", label.c_str());

  std::string text;
  // The same text buffer is reused for Label, Description and ElementType. Each call sets it
  // before it is read.
  if (!TryGetStringField(label, object, kLabelKey, &text, true, "")) return false;
  arrayType.set_label(text.empty() ? MakeLabelFromName(name) : text);
  if (!TryGetStringField(label, object, kDescriptionKey, &text, true, "")) return false;
  arrayType.set_description(text);
  if (!TryGetStringField(label, object, kElementTypeKey, &text, false, "")) return false;
  arrayType.set_element_type(text);

  // A missing or null count leaves element_count unset, which is the same outcome as "resizable".
  const Json::Value* count = FindNonNullMember(object, kElementCountKey);
  if (count == nullptr) return true;
  qn::cfg::Variant elementCount;
  if (!ConvertJsonToVariant(label, *count, elementCount)) return false;
  // Only integers and strings are accepted. A JSON number such as 4.0 converts to a float and
  // lands in the default case.
  switch (elementCount.value_case()) {
    case qn::cfg::Variant::kIntegerValue:
      *arrayType.mutable_element_count() = elementCount;
      return true;
    case qn::cfg::Variant::kStringValue:
      if (elementCount.string_value() == kResizableWord) return true;
      // The constant must already be registered, either by the Constants section of this document
      // or by what the registry held before. It is stored by name and not replaced by its value.
      if (registry.GetConstantRegistry().Find(elementCount.string_value()) == nullptr) {
        QNLOG_ERROR("expected integer or Constants name for %s.Size, got %s", label.c_str(),
                    elementCount.string_value().c_str());
        return false;
      }
      *arrayType.mutable_element_count() = elementCount;
      return true;
    default:
      QNLOG_ERROR("expected integer or constant name for %s.Size", label.c_str());
      return false;
  }
}

// An element without a text Path or Label fails the section: a half-read catalogue would
// register categories that the document did not mean.
bool ParseCategories(const Json::Value& root, const std::string& key, PropertyTypeRegistry& registry) {
  const Json::Value* section = FindNonNullMember(root, key);
  if (section == nullptr) return true;
  if (!section->isArray()) {
    QNLOG_ERROR("%s should be an array", key.c_str());
    return false;
  }
  for (const Json::Value& element : *section) {
    auto category = std::make_unique<qn::cfg::PropertyCategory>();
    if (!ParsePropertyCategory(key, element, *category)) return false;
    // The path is copied before the move and becomes the name the category is registered under. No
    // redefinition check is made here.
    const std::string path = category->path();
    registry.Adopt(path, std::move(category));
  }
  return true;
}

bool ParsePropertyCategory(const std::string& key, const Json::Value& object, qn::cfg::PropertyCategory& category) {
  // Errors name only the section key, not the element's position in it.
  const Json::Value* path = FindMember(object, kPathKey);
  if (path == nullptr || !path->isString()) {
    QNLOG_ERROR("%s does not have a string Path field", key.c_str());
    return false;
  }
  const Json::Value* label = FindMember(object, kLabelKey);
  if (label == nullptr || !label->isString()) {
    QNLOG_ERROR("%s does not have a string Label field", key.c_str());
    return false;
  }
  category.set_path(path->asString());
  category.set_label(label->asString());
  return true;
}

std::string MakeLabelFromName(const std::string& name) {
  std::string label;
  // Set while the last character was a capital or a separator. Capitals that follow it are copied
  // with their case.
  bool inCapitalRun = false;
  // Clears at the first capital, which is copied as is. No space or lowering is applied to it.
  bool firstCapitalPending = true;
  // Set by '-' or '_' and cleared only by a capital, so it also spans lowercase letters and digits
  // in between. For example, "Ab_cD" gives "Ab cd" with no second space.
  bool afterSeparator = false;
  for (char c : name) {
    // Bytes above 127 go to the character classes as unsigned; a negative char is undefined there.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isupper(byte)) {
      if (inCapitalRun) {
        label += c;
      } else if (firstCapitalPending) {
        label += c;
        firstCapitalPending = false;
      } else {
        // The space marks a new word inside the name. For example, the R in "GPUFrameRate" follows
        // lowercase letters, so it becomes " r".
        if (!afterSeparator) label += ' ';
        label += static_cast<char>(std::tolower(byte));
      }
      inCapitalRun = true;
      afterSeparator = false;
    } else if (c == '-' || c == '_') {
      label += ' ';
      inCapitalRun = true;
      afterSeparator = true;
    } else {
      // Digits and lowercase letters end a capital run, so a capital after "Max2" starts a new
      // word.
      label += c;
      inCapitalRun = false;
    }
  }
  return label;
}

std::string ResolveRelativePathPropertyValue(const std::string& root, const std::string& value) {
  // Root names are compared case-sensitively, so "none" reaches the warning below.
  if (root == "NONE" || IsAbsolutePath(value)) return value;
  if (root == "QNSDK") {
    // An empty variable names no folder; joining to it would resolve against the current one.
    const char* sdk = std::getenv("QNSDK");
    if (sdk == nullptr || *sdk == '\0') return value;
    // Only the SDK folder is normalized before the value is appended. The other roots are joined
    // to their folder text as returned.
    return GetFullPath(NormalizeDirectoryPath(sdk) + value);
  }
  if (root == "QN_ZRP_DATA") return GetFullPath(GetDataDirectory() + value);
  if (root == "USER_HOME") return GetFullPath(GetHomeDirectory() + value);
  if (root == "USER_TEMP") return GetFullPath(GetUserConfigDirectory() + value);
  // The value is returned unchanged, as for "NONE", so a caller sees no failure beyond the log
  // record.
  QNLOG_WARNING("Unhandled RelativePathRoot '%s'", root.c_str());
  return value;
}
