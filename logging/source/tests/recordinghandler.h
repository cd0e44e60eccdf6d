#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "loghandler.h"

// A handler that keeps a copy of every record it is given.
class RecordingHandler : public LogHandler {
 public:
  RecordingHandler(Logger& logger, int target) : LogHandler(logger, target) {}

  void Log(const LogRecord& record) override {
    std::lock_guard<std::mutex> lock(mutex_);
    records_.push_back(record);
  }

  std::vector<LogRecord> records() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> texts;
    for (const LogRecord& record : records()) texts.push_back(record.message);
    return texts;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Gives the process-wide logger nothing but the handlers a test adds, and restores the default
// logger afterwards.
class ScopedBareLogger {
 public:
  ScopedBareLogger() { GetLogger().Reset(false); }
  ~ScopedBareLogger() { GetLogger().Reset(true); }
  ScopedBareLogger(const ScopedBareLogger&) = delete;
  ScopedBareLogger& operator=(const ScopedBareLogger&) = delete;

  // Added to the logger, which owns it.
  RecordingHandler* AddRecorder(int target = LOG_TARGET_STDOUT) {
    auto* handler = new RecordingHandler(GetLogger(), target);
    GetLogger().AddHandler(handler);
    return handler;
  }
};
