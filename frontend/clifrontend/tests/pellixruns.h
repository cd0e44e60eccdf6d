#pragma once

// What the tests of the real pellix program against the stand-in server share: the banner
// every run prints first, the exit status of a failed run, standard error without the log
// file's notice, a message's bytes as the stand-in journals them, and a scenario.
#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "recordtext.h"
#include "standin.h"

inline const std::string kBanner = "Sarvel Command Line Interface\n";
inline constexpr int kFailureStatus = 255;  // main's -1

// Standard error without the file log's notice of where it writes.
inline std::string Errors(const testsupport::ProgramResult& run) { return WithoutLogFileLine(run.err); }

// Lower-case hex of the message's serialized bytes.
inline std::string Hex(const google::protobuf::MessageLite& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializeToString(&bytes)) << message.GetTypeName();
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : bytes) hex += {kDigits[byte >> 4], kDigits[byte & 15]};
  return hex;
}

// A stand-in scenario of the given protocol level, data and overrides (both JSON texts).
inline Json::Value StandInScenario(const std::string& data, const std::string& overrides, int protocol) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["data"] = testsupport::ParseJson(data);
  scenario["overrides"] = testsupport::ParseJson(overrides);
  return scenario;
}
