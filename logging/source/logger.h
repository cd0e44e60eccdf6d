#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

// Log levels: 0 to 2 go to standard error, 3 to 5 to standard output; FATAL aborts.
enum LogLevel : int {
  LOG_FATAL = 0,
  LOG_ERROR = 1,
  LOG_WARNING = 2,
  LOG_INFO = 3,
  LOG_VERBOSE = 4,
  LOG_TRACE = 5,
};

// The level a fresh logger lets through.
constexpr int kDefaultLogLevel = LOG_INFO;

enum LogTarget : int {
  LOG_TARGET_STDOUT = 0,
  LOG_TARGET_STDERR = 1,
  LOG_TARGET_FILE = 2,
};

class FileLogHandler;
class LogHandler;

// One log event. The three text pointers borrow the caller's text (literals in practice).
struct LogRecord {
  int64_t time = 0;  // 100-nanosecond ticks since 1970-01-01 00:00:00 UTC
  const char* tag = nullptr;
  const char* file = nullptr;
  int line = 0;
  const char* function = nullptr;
  int level = LOG_INFO;
  bool raw = false;
  bool toStderr = false;
  std::string message;

  // No message, no line, no source file: handlers skip it; it only makes the file handler
  // open its file.
  bool IsEmpty() const { return message.empty() && line == 0 && (file == nullptr || *file == '\0'); }
};

// Ticks of LogRecord::time for the current moment.
int64_t CurrentLogTime();

// The signals that the logger's first use switched from their default action to ignored
// (SIGPIPE, SIGXFSZ), so that a failed write is an error result: a child process gets their
// default action back.
std::vector<int> SignalsIgnoredAtStart();

// Puts /dev/null on each of the descriptors 0 to 2 that is closed. A program started with its
// standard output or error closed would otherwise hand those numbers to the first files it
// opens, and console records would land inside its log file. Every program that links the
// logger runs this before its static objects are built and again on the logger's first use;
// calling it again does nothing.
void EnsureStandardDescriptors();

class Logger;
namespace logdetail {
// Runs the filter and hands the record to the handlers; a FATAL record ends the process.
void DeliverRecord(Logger& logger, const LogRecord& record);
}  // namespace logdetail

class Logger {
 public:
  using Filter = std::function<bool(const LogRecord&)>;

  explicit Logger(bool addDefaults);
  ~Logger();
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  int GetLevel() const { return level_.load(std::memory_order_relaxed); }
  int SetLevel(int level);
  // Sends ordinary records of every level to standard error; always-shown records keep their
  // stream. With parsable output, standard output then carries only what a script reads.
  void SetOrdinaryRecordsToStderr(bool toStderr) { ordinaryToStderr_.store(toStderr, std::memory_order_relaxed); }
  bool OrdinaryRecordsToStderr() const { return ordinaryToStderr_.load(std::memory_order_relaxed); }
  Filter SetFilter(Filter filter);
  Filter GetFilter() const;

  // The logger owns what it holds; RemoveHandler hands ownership back to the caller.
  bool AddHandler(LogHandler* handler);
  bool RemoveHandler(LogHandler* handler);
  LogHandler* FindHandler(int target) const;
  LogHandler* GetFileHandler() const;
  LogHandler* GetOrCreateHandler(int target);
  FileLogHandler* GetOrCreateFileHandler();
  std::vector<LogHandler*> GetHandlers() const;
  void Reset(bool addDefaults);
  LogHandler* CreateHandler(int target);

 private:
  friend void logdetail::DeliverRecord(Logger& logger, const LogRecord& record);

  void AddDefaultHandlers();

  mutable std::mutex mutex_;
  std::atomic<int> level_{kDefaultLogLevel};
  std::atomic<bool> ordinaryToStderr_{false};
  Filter filter_;
  std::vector<LogHandler*> handlers_;
};

// The process-wide logger, built on first use with the console handlers.
Logger& GetLogger();

// The one logging entry point. Call sites test the level first (see the macros below);
// outside text is always passed as an argument of "%s", never as the format.
void LogMessage(bool raw, const char* tag, const char* file, int line, const char* function, int level,
                const char* format, ...) __attribute__((format(printf, 7, 8)));

namespace logdetail {
// "Class::Method" (or "ns::Function") out of __PRETTY_FUNCTION__, the form the log lines
// and the short console location expect. A lambda reports the function it is written in.
// Results are cached per call site, so the cost after the first call is a table lookup.
const char* QualifiedFunctionName(const char* prettyFunction, const char* plainFunction);
}  // namespace logdetail

#define QN_FUNCTION_NAME ::logdetail::QualifiedFunctionName(__PRETTY_FUNCTION__, __func__)

// Ordinary record: formatted only when the logger's level lets it through.
#define QNLOG(level, ...)                                                                       \
  do {                                                                                          \
    if (::GetLogger().GetLevel() >= (level))                                                    \
      ::LogMessage(false, "", __FILE__, __LINE__, QN_FUNCTION_NAME, (level), __VA_ARGS__);      \
  } while (0)

// User-facing record (a result, or with LOG_ERROR a refusal printed as "error: ..."). It is
// shown whatever the level: a result must not vanish because the user asked for fewer
// diagnostics, so there is no level test here.
#define QNLOG_RAW(level, ...)                                                              \
  do {                                                                                     \
    ::LogMessage(true, "", __FILE__, __LINE__, QN_FUNCTION_NAME, (level), __VA_ARGS__);    \
  } while (0)

#define QNLOG_ERROR(...) QNLOG(LOG_ERROR, __VA_ARGS__)
#define QNLOG_WARNING(...) QNLOG(LOG_WARNING, __VA_ARGS__)
#define QNLOG_INFO(...) QNLOG(LOG_INFO, __VA_ARGS__)
#define QNLOG_VERBOSE(...) QNLOG(LOG_VERBOSE, __VA_ARGS__)
#define QNLOG_TRACE(...) QNLOG(LOG_TRACE, __VA_ARGS__)
