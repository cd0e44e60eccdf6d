#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "logger.h"
#include "loghandler.h"

// Keeps the level, function name and text of every record logged while it lives; the
// console handlers go on writing as before.
class ScopedLogRecorder {
 public:
  struct Entry {
    int level;
    std::string function;
    std::string message;
  };

  ScopedLogRecorder() : handler_(new Handler(GetLogger())) { GetLogger().AddHandler(handler_); }
  ~ScopedLogRecorder() {
    GetLogger().RemoveHandler(handler_);
    delete handler_;
  }
  ScopedLogRecorder(const ScopedLogRecorder&) = delete;
  ScopedLogRecorder& operator=(const ScopedLogRecorder&) = delete;

  std::vector<Entry> Entries() const {
    std::lock_guard<std::mutex> lock(handler_->mutex);
    return handler_->entries;
  }

 private:
  struct Handler : LogHandler {
    explicit Handler(Logger& logger) : LogHandler(logger, LOG_TARGET_STDOUT) {}
    void Log(const LogRecord& record) override {
      std::lock_guard<std::mutex> lock(mutex);
      entries.push_back({record.level, record.function != nullptr ? record.function : "", record.message});
    }
    std::mutex mutex;
    std::vector<Entry> entries;
  };
  Handler* handler_;
};

// Writes the function name of every record to standard error as "function=<name>", so a
// death test can see which function a record that ends the process names.
inline void EchoRecordFunctions() {
  struct Echo : LogHandler {
    explicit Echo(Logger& logger) : LogHandler(logger, LOG_TARGET_STDERR) {}
    void Log(const LogRecord& record) override {
      std::fprintf(stderr, "function=%s\n", record.function != nullptr ? record.function : "");
    }
  };
  GetLogger().AddHandler(new Echo(GetLogger()));
}
