#pragma once

#include <string>
#include <vector>

#include "logger.h"

// One record the code under test wrote.
struct CapturedRecord {
  bool raw = false;
  int level = LOG_INFO;
  std::string function;
  std::string message;
};

// Collects the records of the process-wide logger instead of printing them, at the given
// level, for the life of the object; the previous level and filter come back afterwards.
class LogCapture {
 public:
  explicit LogCapture(int level = LOG_VERBOSE);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<CapturedRecord>& records() const { return records_; }
  // Records at error or warning level (raw or not), in order: what a user or a log shows as a problem.
  std::vector<CapturedRecord> Problems() const;
  // The messages of Problems(), one per line.
  std::string ProblemText() const;
  bool Has(const std::string& message) const;
  void Clear() { records_.clear(); }

 private:
  std::vector<CapturedRecord> records_;
  int oldLevel_;
  Logger::Filter oldFilter_;
};
