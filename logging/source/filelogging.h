#pragma once

#include <memory>

#include "logger.h"

// While it lives, every record of the logger goes only to standard error, through a private
// handler that is not one of the logger's handlers.
class LogToStderrScope {
 public:
  explicit LogToStderrScope(Logger& logger);
  ~LogToStderrScope();
  LogToStderrScope(const LogToStderrScope&) = delete;
  LogToStderrScope& operator=(const LogToStderrScope&) = delete;

 private:
  Logger& logger_;
  std::shared_ptr<LogHandler> handler_;
  Logger::Filter previousFilter_;
};

// Makes sure the process logs to a file and opens it now, so that the header, a date rotation
// and any error in opening the log happen during set-up; the records of the set-up go to
// standard error only. ZRP_TEST_DIR, when set, moves the default log to "ZRPTests.log" there.
void InitializeFileLogging();
