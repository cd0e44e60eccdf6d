#include "logger.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "fileloghandler.h"
#include "loghandler.h"
#include "standardoutput.h"
#include "stdiologhandler.h"
#include "win32loghandler.h"

namespace {

constexpr size_t kThreadBufferSize = 4096;
// A formatting call that keeps reporting an error stops doubling here; the record then carries
// its format.
constexpr size_t kMaxFormatBufferSize = size_t{64} << 20;
// Handlers copied for one delivery without a heap allocation.
constexpr size_t kInlineHandlerCount = 8;

// A closed pipe and a write past the file-size limit must be write errors the writer sees, not a
// dead process: a log file at the limit would end every run at its first record. The logger is
// the first thing every program builds, so its first use is where this happens; a handler that
// the program installed itself, or a signal it was started with ignored, is left alone. Returns
// the signals switched here.
std::vector<int> IgnoreSignalsOfFailedWrites() {
  std::vector<int> ignored;
  for (const int signal : {SIGPIPE, SIGXFSZ}) {
    struct sigaction current = {};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (sigaction(signal, &ignore, nullptr) == 0) ignored.push_back(signal);
  }
  return ignored;
}

// Before any static object of the program is built, so that no file of ours (a log, a lock, a
// registry block) can open first and take a closed standard descriptor's number.
__attribute__((constructor(101))) void EnsureStandardDescriptorsAtStart() { EnsureStandardDescriptors(); }

struct ProcessLogger {
  bool standardDescriptorsEnsured = (EnsureStandardDescriptors(), true);
  const std::vector<int> signalsIgnored = IgnoreSignalsOfFailedWrites();
  Logger logger{true};
};

ProcessLogger& TheProcessLogger() {
  static ProcessLogger instance;
  return instance;
}

// Formats into the thread's buffer, falling back to a heap buffer of exactly the needed size.
void FormatMessage(std::string& out, const char* format, va_list args) {
  thread_local char threadBuffer[kThreadBufferSize];
  va_list copy;
  va_copy(copy, args);
  int result = vsnprintf(threadBuffer, sizeof threadBuffer, format, copy);
  va_end(copy);
  if (result >= 0 && static_cast<size_t>(result) < sizeof threadBuffer) {
    out.assign(threadBuffer, static_cast<size_t>(result));
    return;
  }
  char* heap = nullptr;
  size_t size = sizeof threadBuffer;
  for (;;) {
    if (result < 0) {
      // Only an error result is bounded: a message that reported its length is formatted whole.
      size *= 2;
      if (size > kMaxFormatBufferSize) break;
    } else {
      size = static_cast<size_t>(result) + 1;
    }
    char* grown = static_cast<char*>(realloc(heap, size));
    if (grown == nullptr) {
      fputs("*** out of memory allocating log buffer", stderr);
      break;
    }
    heap = grown;
    va_copy(copy, args);
    result = vsnprintf(heap, size, format, copy);
    va_end(copy);
    if (result >= 0 && static_cast<size_t>(result) < size) {
      out.assign(heap, static_cast<size_t>(result));
      free(heap);
      return;
    }
  }
  free(heap);
  out.assign(format);
}

}  // namespace

void EnsureStandardDescriptors() {
  // In order, so that with every lower descriptor open the next open takes the wanted number.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Whatever goes to it from now on is lost: neither the end of the run nor a save to it may
    // call that success.
    logdetail::NoteStandardDescriptorClosed(fd);
    const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0 || null == fd) continue;
    dup2(null, fd);
    close(null);
  }
}

int64_t CurrentLogTime() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 10000000 + now.tv_nsec / 100;
}

Logger::Logger(bool addDefaults) { Reset(addDefaults); }

Logger::~Logger() { Reset(false); }

int Logger::SetLevel(int level) { return level_.exchange(level); }

Logger::Filter Logger::SetFilter(Filter filter) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::swap(filter_, filter);
  return filter;
}

Logger::Filter Logger::GetFilter() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return filter_;
}

bool Logger::AddHandler(LogHandler* handler) {
  if (handler == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (std::find(handlers_.begin(), handlers_.end(), handler) != handlers_.end()) return false;
  handlers_.push_back(handler);
  return true;
}

bool Logger::RemoveHandler(LogHandler* handler) {
  if (handler == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = std::find(handlers_.begin(), handlers_.end(), handler);
  if (found == handlers_.end()) return false;
  handlers_.erase(found);
  return true;
}

LogHandler* Logger::FindHandler(int target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (LogHandler* handler : handlers_) {
    if (handler->target() == target) return handler;
  }
  return nullptr;
}

LogHandler* Logger::GetFileHandler() const { return FindHandler(LOG_TARGET_FILE); }

LogHandler* Logger::GetOrCreateHandler(int target) {
  LogHandler* handler = FindHandler(target);
  if (handler != nullptr) return handler;
  handler = CreateHandler(target);
  if (!AddHandler(handler)) {
    delete handler;
    return nullptr;
  }
  return handler;
}

FileLogHandler* Logger::GetOrCreateFileHandler() {
  return dynamic_cast<FileLogHandler*>(GetOrCreateHandler(LOG_TARGET_FILE));
}

std::vector<LogHandler*> Logger::GetHandlers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handlers_;
}

void Logger::Reset(bool addDefaults) {
  SetLevel(kDefaultLogLevel);
  SetOrdinaryRecordsToStderr(false);
  SetFilter(Filter());
  std::vector<LogHandler*> old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    old.swap(handlers_);
  }
  for (LogHandler* handler : old) delete handler;
  if (addDefaults) AddDefaultHandlers();
}

void Logger::AddDefaultHandlers() {
  for (int target : {LOG_TARGET_STDOUT, LOG_TARGET_STDERR}) {
    if (FindHandler(target) == nullptr) AddHandler(CreateHandler(target));
  }
}

LogHandler* Logger::CreateHandler(int target) {
  switch (target) {
    case LOG_TARGET_STDOUT:
    case LOG_TARGET_STDERR:
      if (isatty(fileno(logdetail::ConsoleStream(target)))) return new Win32LogHandler(*this, target);
      return new StdioLogHandler(*this, target);
    case LOG_TARGET_FILE:
      return new FileLogHandler(*this);
    default:
      fprintf(stderr, "Unknown log target %d\n", target);
      fflush(stderr);
      return nullptr;
  }
}

Logger& GetLogger() { return TheProcessLogger().logger; }

std::vector<int> SignalsIgnoredAtStart() { return TheProcessLogger().signalsIgnored; }

namespace logdetail {

void DeliverRecord(Logger& logger, const LogRecord& record) {
  Logger::Filter filter;
  LogHandler* inlineHandlers[kInlineHandlerCount];
  std::vector<LogHandler*> manyHandlers;
  LogHandler** handlers = inlineHandlers;
  size_t count = 0;
  {
    std::lock_guard<std::mutex> lock(logger.mutex_);
    if (logger.filter_) filter = logger.filter_;
    count = logger.handlers_.size();
    if (count <= kInlineHandlerCount) {
      std::copy(logger.handlers_.begin(), logger.handlers_.end(), inlineHandlers);
    } else {
      manyHandlers = logger.handlers_;
      handlers = manyHandlers.data();
    }
  }
  // The copy of the filter is called, so a filter may replace the logger's filter while it runs.
  if (!filter || filter(record)) {
    for (size_t i = 0; i < count; ++i) {
      if (record.raw || !handlers[i]->disabled()) handlers[i]->Log(record);
    }
  }
  if (record.level == LOG_FATAL) {
    // Deleting the handlers flushes and closes the log file before the process ends.
    for (LogHandler* handler : logger.GetHandlers()) {
      if (logger.RemoveHandler(handler)) delete handler;
    }
    abort();
  }
}

}  // namespace logdetail

void LogMessage(bool raw, const char* tag, const char* file, int line, const char* function, int level,
                const char* format, ...) {
  if (format == nullptr) return;
  LogRecord record;
  record.time = CurrentLogTime();
  record.tag = (tag == nullptr || *tag == '\0') ? nullptr : tag;
  record.file = file != nullptr ? file : "";
  record.line = line;
  record.function = function != nullptr ? function : "";
  record.level = level;
  record.raw = raw;
  record.toStderr = level <= LOG_WARNING || (!raw && GetLogger().OrdinaryRecordsToStderr());
  va_list args;
  va_start(args, format);
  if (strcmp(format, "%s") == 0) {
    const char* text = va_arg(args, const char*);
    record.message = text != nullptr ? text : "(null)";
  } else {
    FormatMessage(record.message, format, args);
  }
  va_end(args);
  logdetail::DeliverRecord(GetLogger(), record);
}
