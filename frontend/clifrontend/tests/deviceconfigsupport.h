#pragma once

// What the device-configuration and device-property tests of the real pellix program share:
// tables built by hand, standard error without the file log's announcement, and the
// requests the server and each stand-in device received.
#include <json/value.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "standin.h"

namespace deviceconfigtest {

using testsupport::ProgramResult;
using testsupport::StandIn;

inline const char kBanner[] = "Sarvel Command Line Interface\n";
inline constexpr int kFailureStatus = 255;  // main's -1

// The bordered text of a table of one width, built by hand so that the expectations do not
// come from the printer under test.
class Table {
 public:
  explicit Table(int width) : width_(width) {}
  Table& Top() { return Rule('.'); }
  Table& Bottom() { return Rule('`'); }
  Table& Separator() { return Rule('+'); }
  Table& Line(const std::string& content) {
    text_ += "|" + Padded(content, width_) + "|\n";
    return *this;
  }
  // The last column takes what the others and their bars leave.
  Table& Row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
    std::string line = "|";
    int used = 0;
    for (size_t index = 0; index < cells.size(); ++index) {
      const int width = index + 1 < cells.size() ? widths[index] : width_ - used;
      line += Padded(cells[index].substr(0, static_cast<size_t>(width)), width) + "|";
      used += widths[index] + 1;
    }
    text_ += line + "\n";
    return *this;
  }
  Table& Rows(const std::vector<std::vector<std::string>>& rows, const std::vector<int>& widths) {
    for (const auto& row : rows) Row(row, widths);
    return *this;
  }
  const std::string& Text() const { return text_; }

 private:
  Table& Rule(char corner) {
    text_ += corner + std::string(static_cast<size_t>(width_), '-') + corner + "\n";
    return *this;
  }
  static std::string Padded(const std::string& text, int width) {
    return text.size() >= static_cast<size_t>(width) ? text : text + std::string(width - text.size(), ' ');
  }

  int width_;
  std::string text_;
};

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
