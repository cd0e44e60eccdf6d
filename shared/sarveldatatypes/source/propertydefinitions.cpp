/*
 * Reads the property objects of a JSON definition document into CommonProperty records and hands
 * each record to a caller's callback. ParseProperties opens a registry transaction and runs
 * ParseCommonProperty on each member. It commits only when every member parses and every callback
 * returns true; any early false leaves the transaction uncommitted, so its destructor rolls the
 * registry back. ParseCommonProperty reads the optional keys and, when range keys appear,
 * registers a synthetic simple type in the registry. It then finishes through CompleteProperty,
 * which fills in missing fields and checks the default against the type.
 */
#include "propertydefinitions.h"

#include <memory>

#include "logger.h"
#include "propertyjson.h"
#include "propertyutils.h"
#include "shownrecord.h"
#include "variantutils.h"

namespace {

// The synthetic type of a property with range keys is its name plus this suffix, so property
// "Speed" gets type "SpeedSimpleType".
const char kSyntheticTypeSuffix[] = "SimpleType";

}  // namespace

bool ParseProperties(const std::string& context, const Json::Value& object, const std::string& key,
                     PropertyTypeRegistry& registry, const PropertyCallback& callback) {
  // An empty callback is refused before anything is read or registered.
  if (!callback) {
    QNLOG_ERROR("%s: no callback for the properties", context.c_str());
    return false;
  }
  const Json::Value* properties = FindNonNullMember(object, key);
  // An absent or JSON-null properties member succeeds without calling the callback.
  if (properties == nullptr) {
    QNLOG_VERBOSE("%s: no %s found", context.c_str(), key.c_str());
    return true;
  }
  if (!properties->isObject()) {
    QNLOG_ERROR("%s: %s is expected to be an object", context.c_str(), key.c_str());
    return false;
  }
  // Until Commit runs, each return below rolls the registry back when this transaction is
  // destroyed. If the caller already holds an open transaction, this one is not outermost and
  // leaves the decision to the caller's.
  PropertyTypeRegistry::Transaction transaction(registry);
  for (auto member = properties->begin(); member != properties->end(); ++member) {
    const std::string name = member.name();
    const std::string label = context + " '" + name + "'";
    QNLOG_VERBOSE("processing %s...", label.c_str());
    if (!member->isObject()) {
      QNLOG_ERROR("%s is not an object", label.c_str());
      return false;
    }
    qn::cfg::CommonProperty property;
    if (!ParseCommonProperty(label, name, *member, registry, property)) return false;
    // The caller may keep the record whatever the rest of the document does, so the
    // synthetic type it names outlives a roll-back.
    if (HasRangeInfo(*member)) registry.KeepThroughRollBack(property.type());
    if (!callback(*member, property)) return false;
  }
  // Commit() with its default argument keeps the registrations and returns true.
  return transaction.Commit();
}

bool ParseCommonProperty(const std::string& label, const std::string& name, const Json::Value& object,
                         PropertyTypeRegistry& registry, qn::cfg::CommonProperty& property) {
  // Keys are read with the library's conversions; a kind it cannot convert ends the parse.
  auto readText = [&object](const char* key, std::string& text, bool& present) {
    const Json::Value* member = FindMember(object, key);
    present = member != nullptr;
    // An absent key counts as success with present false, and text is left as it was.
    return member == nullptr || ReadAsText(*member, text);
  };
  property.set_name(name);
  // text is shared by every key below, but it is stored only when present is true, so a value left
  // over from an earlier key is never stored.
  std::string text;
  bool present = false;

  if (!readText(kLabelKey, text, present)) {
    QNLOG_ERROR("%s: Label cannot be read as text", label.c_str());
    return false;
  }
  if (present) property.set_label(text);
  if (!readText(kDescriptionKey, text, present)) {
    QNLOG_ERROR("%s: Description cannot be read as text", label.c_str());
    return false;
  }
  if (present) property.set_description(text);
  // FindMember does not skip JSON null, so a null Default is passed on to the conversion.
  if (const Json::Value* member = FindMember(object, kDefaultKey)) {
    qn::cfg::Variant defaultValue;
    if (!ConvertJsonToVariant(label, *member, defaultValue)) return false;
    *property.mutable_default_value() = std::move(defaultValue);
  }
  if (!readText(kTypeKey, text, present)) {
    QNLOG_ERROR("%s: Type cannot be read as text", label.c_str());
    return false;
  }
  if (present) {
    property.set_type(text);
    // An undefined type only warns here; CompleteProperty later decides whether a default can be
    // found for it.
    if (!registry.IsDefinedType(text)) SHOWN_WARNING("%s has undefined type '%s'", label.c_str(), text.c_str());
  }
  if (const Json::Value* userVisible = FindMember(object, kUserVisibleKey)) {
    // The initial true is never stored, because ReadAsBool either assigns visible or the parse
    // ends.
    bool visible = true;
    if (!ReadAsBool(*userVisible, visible)) {
      QNLOG_ERROR("%s: UserVisible cannot be read as a boolean", label.c_str());
      return false;
    }
    property.set_user_visible(visible);
  }
  if (!readText(kCategoryKey, text, present)) {
    QNLOG_ERROR("%s: Category cannot be read as text", label.c_str());
    return false;
  }
  if (present) {
    property.set_category(text);
    if (registry.GetCategoryRegistry().Find(text) == nullptr) {
      SHOWN_WARNING("%s has undefined category '%s'", label.c_str(), text.c_str());
    }
  }
  if (const Json::Value* priority = FindMember(object, kPriorityKey)) {
    int32_t value = 0;
    if (!ReadAsInt(*priority, value)) {
      QNLOG_ERROR("%s: Priority cannot be read as a 32-bit integer", label.c_str());
      return false;
    }
    property.set_priority(value);
  }
  // A null Metadata is skipped, as ParseNamedMap would also do.
  if (FindNonNullMember(object, kMetadataKey) != nullptr) {
    if (!ParseNamedMap(label, object, kMetadataKey, *property.mutable_metadata())) return false;
  }

  // Without range keys the declared type stands.
  if (!HasRangeInfo(object)) return CompleteProperty(label, registry, property);

  const std::string syntheticName = name + kSyntheticTypeSuffix;
  // Refused before anything is registered, so the earlier definition stays in force.
  if (registry.GetSimpleTypeRegistry().Find(syntheticName) != nullptr) {
    QNLOG_ERROR("%s unexpectedly overlaps another simple type (%s); make an explicit type or fix this bug",
                label.c_str(), syntheticName.c_str());
    return false;
  }
  auto syntheticType = std::make_unique<qn::cfg::SimpleType>();
  syntheticType->set_name(syntheticName);
  // The synthetic type narrows the declared type, so a later default check resolves back to it one
  // level down.
  syntheticType->set_base_type(property.type());
  // On failure the unique_ptr frees the unregistered type, so the registry is unchanged.
  if (!ParseRangeInfo(label, object, registry, *syntheticType)) return false;
  QNLOG_VERBOSE("Created synthetic SimpleType '%s' for '%s'", syntheticName.c_str(), name.c_str());
  registry.Adopt(syntheticName, std::move(syntheticType));
  // From here on the property's default is checked against the synthetic type's base, which is the
  // declared type.
  property.set_type(syntheticName);
  return CompleteProperty(label, registry, property);
}

bool ParseNamedMap(const std::string& label, const Json::Value& object, const std::string& key,
                   qn::cfg::NamedMap& map) {
  const Json::Value* members = FindNonNullMember(object, key);
  if (members == nullptr) return true;
  if (!members->isObject()) {
    QNLOG_ERROR("%s is not an object", key.c_str());
    return false;
  }
  QNLOG_VERBOSE("processing %s", key.c_str());
  for (auto member = members->begin(); member != members->end(); ++member) {
    // The entry is added before its value converts, so a failed conversion leaves the entries
    // added so far in the map, including the failing one.
    qn::cfg::NamedMapFieldEntry* entry = map.add_entries();
    entry->set_key(member.name());
    if (!ConvertJsonToVariant(label, *member, *entry->mutable_value())) return false;
  }
  return true;
}

bool CompleteProperty(const std::string& label, const PropertyTypeRegistry& registry,
                      qn::cfg::CommonProperty& property) {
  // A missing label is made from the name, and missing description and visibility get "" and true.
  if (!property.has_label()) property.set_label(MakeLabelFromName(property.name()));
  if (!property.has_description()) property.set_description("");
  if (!property.has_user_visible()) property.set_user_visible(true);

  if (!property.has_type() && !property.has_default_value()) {
    SHOWN_ERROR("%s should have a Type or Default", label.c_str());
    return false;
  }
  if (!property.has_type()) {
    // The type is taken from the default's variant case.
    property.set_type(GetVariantTypeName(property.default_value().value_case()));
    return true;
  }
  const std::string& type = property.type();
  if (!property.has_default_value()) {
    qn::cfg::Variant defaultValue;
    // The property has no default here, so the registry tries the simple type's default, then an
    // enumeration's default or first enumerant, then the built-in default.
    if (registry.GetTypeDefault(property, defaultValue)) {
      *property.mutable_default_value() = std::move(defaultValue);
      return true;
    }
    // Array types and the built-in names without a default (keyOrButton, analogInput, any) are
    // accepted without a default; any other type is an error.
    if (registry.GetArrayTypeRegistry().Find(type) != nullptr || IsBuiltInTypeName(type)) return true;
    SHOWN_ERROR("%s should have a Default (I can't guess for type %s)", label.c_str(), type.c_str());
    return false;
  }

  if (const qn::cfg::Enumeration* enumeration = registry.GetEnumerationRegistry().Find(type)) {
    if (property.default_value().value_case() != qn::cfg::Variant::kStringValue) {
      SHOWN_ERROR("%s should have a string value for enumeration %s", label.c_str(), type.c_str());
      return false;
    }
    const std::string& given = property.default_value().string_value();
    // An empty given value falls back to the enumeration's own default. For example, Default ""
    // with enumeration default "Low" checks "Low", and both empty is accepted.
    const std::string& checked = given.empty() ? enumeration->default_value() : given;
    if (checked.empty()) return true;
    // Exact: a definition spells its default as the enumeration does.
    for (const qn::cfg::Enumerant& enumerant : enumeration->enumerants()) {
      if (enumerant.name() == checked) return true;
    }
    SHOWN_ERROR("%s has unknown value '%s' for enumeration %s", label.c_str(), checked.c_str(), type.c_str());
    return false;
  }

  const qn::cfg::SimpleType* simpleType = registry.GetSimpleTypeRegistry().Find(type);
  // Only one level of simple type is resolved, matching ResolveBaseType.
  const std::string baseType = simpleType != nullptr ? simpleType->base_type() : type;
  // Coercion may rewrite the stored default in place to fit the base type.
  if (!CoerceVariantToType(*property.mutable_default_value(), baseType, registry)) {
    SHOWN_ERROR("%s has mismatched Type %s and Default %s", label.c_str(), type.c_str(),
                ConvertVariantToString(property.default_value(), false).c_str());
    return false;
  }
  return true;
}

bool HasRangeInfo(const Json::Value& object) {
  return FindMember(object, kLowerLimitKey) != nullptr || FindMember(object, kUpperLimitKey) != nullptr ||
         FindMember(object, kOutOfRangeHandlingKey) != nullptr;
}
