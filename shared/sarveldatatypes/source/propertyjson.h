#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>

// The keys of definition documents.
inline constexpr char kNameKey[] = "Name";
inline constexpr char kLabelKey[] = "Label";
inline constexpr char kDescriptionKey[] = "Description";
inline constexpr char kDefaultKey[] = "Default";
inline constexpr char kTypeKey[] = "Type";
inline constexpr char kBaseTypeKey[] = "BaseType";
inline constexpr char kUserVisibleKey[] = "UserVisible";
inline constexpr char kValuesKey[] = "Values";
inline constexpr char kEnumsKey[] = "Enums";
inline constexpr char kLowerLimitKey[] = "LowerLimit";
inline constexpr char kUpperLimitKey[] = "UpperLimit";
inline constexpr char kOutOfRangeHandlingKey[] = "OutOfRangeHandling";
inline constexpr char kElementTypeKey[] = "ElementType";
inline constexpr char kElementCountKey[] = "ElementCount";
inline constexpr char kPathKey[] = "Path";
inline constexpr char kCategoryKey[] = "Category";
inline constexpr char kPriorityKey[] = "Priority";
inline constexpr char kMetadataKey[] = "Metadata";

// JsonCpp throws when a member is looked up in a value that is not an object, or when a value
// is read as a kind it cannot convert to. The definition parsers test first through these, so
// a malformed document ends in a false result and a message, never in an exception.

// The member `key` of `object`; null when `object` is not an object or has no such member.
inline const Json::Value* FindMember(const Json::Value& object, const std::string& key) {
  if (!object.isObject()) return nullptr;
  return object.find(key.data(), key.data() + key.size());
}

// A member that is there and not JSON null.
inline const Json::Value* FindNonNullMember(const Json::Value& object, const std::string& key) {
  const Json::Value* member = FindMember(object, key);
  return (member != nullptr && !member->isNull()) ? member : nullptr;
}

// The library's own conversions (a number read as text gives its text form), refused where
// the library would throw.
inline bool ReadAsText(const Json::Value& value, std::string& text) {
  if (!value.isConvertibleTo(Json::stringValue)) return false;
  text = value.asString();
  return true;
}

inline bool ReadAsBool(const Json::Value& value, bool& result) {
  if (!value.isConvertibleTo(Json::booleanValue)) return false;
  result = value.asBool();
  return true;
}

inline bool ReadAsInt(const Json::Value& value, int32_t& result) {
  if (!value.isConvertibleTo(Json::intValue)) return false;
  result = value.asInt();
  return true;
}
