#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "logger.h"

// Colour indexes shared by the console and file line formats.
enum LogColor : int {
  LOG_COLOR_RESET = 0,
  LOG_COLOR_BRIGHT_WHITE = 1,
  LOG_COLOR_DIM = 2,
  LOG_COLOR_PREFIX = 3,
  LOG_COLOR_BRIGHT_BLUE = 4,
  LOG_COLOR_GREY = 5,
  LOG_COLOR_YELLOW = 6,
  LOG_COLOR_RED = 7,
};

// Width of the scope name in the short console location.
constexpr size_t kShortLocationWidth = 16;

// An output for log records. The logger owns its handlers and deletes them through this base.
class LogHandler {
 public:
  LogHandler(Logger& logger, int target) : logger_(logger), target_(target) {}
  virtual ~LogHandler() = default;
  LogHandler(const LogHandler&) = delete;
  LogHandler& operator=(const LogHandler&) = delete;

  // Writes the record when it is for this handler; never fails towards the caller.
  virtual void Log(const LogRecord& record) = 0;

  Logger& logger() const { return logger_; }
  int target() const { return target_; }
  bool color() const { return color_.load(std::memory_order_relaxed); }
  void SetColor(bool color) { color_.store(color, std::memory_order_relaxed); }
  bool disabled() const { return disabled_.load(std::memory_order_relaxed); }
  void SetDisabled(bool disabled) { disabled_.store(disabled, std::memory_order_relaxed); }

  // Appends the escape sequence of a colour index, when this handler writes colour.
  void WriteColor(std::string& out, int colorIndex) const;

 private:
  Logger& logger_;
  const int target_;
  std::atomic<bool> color_{false};
  std::atomic<bool> disabled_{false};
};

// A handler that writes to a C stdio stream; the stream is not closed by this class.
class BaseStdioLogHandler : public LogHandler {
 public:
  using LogHandler::LogHandler;

  FILE* stream() const { return stream_.load(std::memory_order_acquire); }

 protected:
  void SetStream(FILE* stream) { stream_.store(stream, std::memory_order_release); }

 private:
  std::atomic<FILE*> stream_{nullptr};
};

const char* LogLevelName(int level);
const char* LogLevelLetter(int level);
int LogLevelColor(int level);
// The ANSI parameters of a colour index ("" for the reset sequence and unknown indexes).
const char* LogColorParameters(int colorIndex);

// Reads QNLOG_COLOR into the handler's colour switch; false when the variable is unset.
bool ApplyLogColorEnvironment(LogHandler& handler);

// "[file:line] ", or "[function] " for a record without a source file.
void FormatLogLocation(std::string& out, const LogRecord& record);
// "[Scope] ": the scope before the last "::" of the function name.
void FormatLogLocationShort(std::string& out, const LogRecord& record);
// "[file:line function] ".
void FormatLogLocationLong(std::string& out, const LogRecord& record);
std::string ShortenFunctionName(const LogRecord& record, size_t width);

// The console line of a record, as both console handlers print it. `prefixEnd` receives the
// length of the prefix piece (escape sequences included), which the terminal handler writes
// on its own.
std::string FormatConsoleLine(const LogHandler& handler, const LogRecord& record, size_t* prefixEnd);

// Whether a console handler of the given target takes the record.
bool ConsoleHandlerTakes(int target, const LogRecord& record);
