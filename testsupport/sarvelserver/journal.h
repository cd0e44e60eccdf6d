#pragma once

#include <json/value.h>

#include <string>

namespace standin {

// The stand-in's record of what happened to it, for tests to read: one JSON object per line,
// each with "event" and "pid", written with one append so that a reader never sees half a
// line and several stand-ins can share one file. No file named: nothing is written.
class Journal {
 public:
  Journal() = default;
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  bool Open(const std::string& path);
  void Write(const std::string& event, Json::Value fields = Json::Value(Json::objectValue));

 private:
  int fd_ = -1;
};

// Bytes as lower-case hex, two digits each, no separators.
std::string ToHex(const std::string& bytes);
// The bytes of a hex text; false for an odd length or a character that is not a hex digit.
bool FromHex(const std::string& hex, std::string& bytes);

}  // namespace standin
