#include "channelmapprocessor.h"

#include <json/value.h>
#include <json/writer.h>

#include "jsonutils.h"
#include "logger.h"
#include "savefile.h"
#include "stringutils.h"

namespace {

constexpr char kManifestTypeKey[] = "ManifestType";
constexpr char kChannelMapKey[] = "ChannelMap";
constexpr char kChannelMapType[] = "ChannelMap";
constexpr char kChannelKey[] = "Channel";
constexpr char kDeviceKey[] = "Device";

// A scalar as text the way the JSON library converts it (null is empty, true is "true",
// numbers in decimal); an array or object has no text form.
bool ScalarText(const Json::Value& value, std::string& text) {
  if (value.isArray() || value.isObject()) return false;
  text = value.asString();
  return true;
}

std::string CompactText(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

}  // namespace

bool ChannelMapProcessor::LoadChannelMap(const std::string& path, MappingList& pairs) {
  QNLOG_RAW(LOG_INFO, "Loading Channel Map File %s", path.c_str());
  Json::Value root;
  // A file that does not parse is still searched for its type, which then says more.
  const bool parsed = GetJsonRootOfFile(path, root);
  if (!parsed) QNLOG_RAW(LOG_ERROR, "Failed to parse channel map file");
  if (!root.isObject() || !root.isMember(kManifestTypeKey)) {
    QNLOG_RAW(LOG_ERROR, "Channel map file does not contain a ManifestType field which is required");
    pairs.clear();
    return false;
  }
  if (!parsed) {
    pairs.clear();
    return false;
  }
  std::string manifestType;
  if (!ScalarText(root[kManifestTypeKey], manifestType)) manifestType = CompactText(root[kManifestTypeKey]);
  if (manifestType != kChannelMapType) {
    QNLOG_RAW(LOG_ERROR, "Invalid Manifest type for channel map %s", manifestType.c_str());
    pairs.clear();
    return false;
  }
  if (!root.isMember(kChannelMapKey)) {
    QNLOG_RAW(LOG_ERROR, "Channel map file does not contain a ChannelMap array which is required");
    pairs.clear();
    return false;
  }
  const Json::Value& entries = root[kChannelMapKey];
  if (!entries.isArray()) return true;
  bool ok = true;
  for (const Json::Value& entry : entries) {
    std::string channel;
    std::string device;
    // An element that is no object, lacks a member, or holds an array or object where a name
    // belongs cannot be read as a pair.
    if (!entry.isObject() || !entry.isMember(kChannelKey) || !entry.isMember(kDeviceKey) ||
        !ScalarText(entry[kChannelKey], channel) || !ScalarText(entry[kDeviceKey], device)) {
      QNLOG_RAW(LOG_ERROR, "Invalid channel map format");
      ok = false;
      continue;
    }
    pairs.emplace_back(channel, device);
  }
  if (!ok) pairs.clear();
  return ok;
}

std::string ChannelMapProcessor::RenderChannelMap(const MappingList& pairs) {
  Json::Value root(Json::objectValue);
  root[kManifestTypeKey] = kChannelMapType;
  Json::Value& entries = root[kChannelMapKey] = Json::Value(Json::arrayValue);
  for (const auto& [channel, device] : pairs) {
    Json::Value entry(Json::objectValue);
    entry[kChannelKey] = channel;
    entry[kDeviceKey] = device;
    entries.append(entry);
  }
  // The file's layout is the styled writer's, which the library keeps but marks deprecated.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  return Json::StyledWriter().write(root);
#pragma GCC diagnostic pop
}

bool ChannelMapProcessor::SaveChannelMap(const std::string& path, const MappingList& pairs) {
  QNLOG_RAW(LOG_INFO, "Saving Channel Map File %s", path.c_str());
  std::string error;
  for (const auto& [channel, device] : pairs) {
    for (const std::string* name : {&channel, &device}) {
      if (!IsUtf8(*name) && error.empty()) {
        error = "'" + *name + "' is not UTF-8 text, which the file cannot hold unchanged";
      }
    }
  }
  if (!error.empty() || !SaveFile(path, RenderChannelMap(pairs), error)) {
    QNLOG_RAW(LOG_ERROR, "Failed to create channel map file");
    QNLOG_RAW(LOG_ERROR, "%s", error.c_str());
    return false;
  }
  return true;
}
