#pragma once

// What the device-configuration and device-property tests of the real pellix program share
// besides the common run helpers: tables built by hand, standard error without the file log's
// announcement, and the requests the server and each stand-in device received.
#include <json/value.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "pellixruns.h"
#include "standin.h"
#include "tabletext.h"

namespace deviceconfigtest {

using testsupport::ProgramResult;
using testsupport::StandIn;

// Tables built by hand, of the width each command prints.
using Table = TableText;

// Standard error without the file log's announcement, which only a first run writes.
inline std::string Err(const ProgramResult& run) {
  std::istringstream lines(run.err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Logging to ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// The requests one device (or, with an empty name, the server) received, in order.
inline std::vector<Json::Value> Received(const StandIn& world, const std::string& device) {
  std::vector<Json::Value> requests;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"].asString() == "request" && entry.get("device", "").asString() == device) {
      requests.push_back(entry);
    }
  }
  return requests;
}

inline std::vector<std::string> Types(const std::vector<Json::Value>& requests) {
  std::vector<std::string> types;
  for (const Json::Value& request : requests) types.push_back(request["type"].asString());
  return types;
}

inline size_t Count(const std::vector<std::string>& types, const std::string& type) {
  return static_cast<size_t>(std::count(types.begin(), types.end(), type));
}

// The payload of the last request of `type` the device received.
inline Json::Value LastPayload(const StandIn& world, const std::string& device, const std::string& type) {
  Json::Value payload;
  for (const Json::Value& request : Received(world, device)) {
    if (request["type"].asString() == type) payload = request["payload"];
  }
  return payload;
}

}  // namespace deviceconfigtest
