#pragma once

#include <string>

#include "loghandler.h"

// The console handler for a standard stream that is a terminal: colour (on by default) through
// ANSI escape sequences; the prefix and the rest of the line go out as two writes.
class Win32LogHandler : public LogHandler {
 public:
  // target: LOG_TARGET_STDOUT or LOG_TARGET_STDERR; any other value aborts the process.
  Win32LogHandler(Logger& logger, int target);
  ~Win32LogHandler() override;

  void Log(const LogRecord& record) override;

  // Writes the text in pieces of at most 32768 bytes, stopping at the first failed piece;
  // returns the count written. The text is consumed.
  size_t WriteToConsole(std::string& text);
};
