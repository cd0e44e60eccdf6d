#pragma once

// Reading the scenario's JSON without trusting its shape: a missing member, or one of another
// kind, reads as null, an empty text, zero or the given fallback.
#include <json/value.h>

#include <cstdint>
#include <string>

namespace standin {

inline const Json::Value& Member(const Json::Value& object, const char* key) {
  static const Json::Value kNull;
  return object.isObject() && object.isMember(key) ? object[key] : kNull;
}

inline std::string Text(const Json::Value& object, const char* key, const std::string& fallback = "") {
  const Json::Value& value = Member(object, key);
  return value.isString() ? value.asString() : fallback;
}

inline bool Flag(const Json::Value& object, const char* key, bool fallback) {
  const Json::Value& value = Member(object, key);
  return value.isBool() ? value.asBool() : fallback;
}

inline int64_t Number(const Json::Value& object, const char* key) {
  const Json::Value& value = Member(object, key);
  return value.isInt64() ? value.asInt64() : 0;
}

}  // namespace standin
