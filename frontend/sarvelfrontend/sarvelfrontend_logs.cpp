#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "fileloghandler.h"
#include "logger.h"
#include "osutils.h"
#include "sarvelfrontend.h"

namespace {

constexpr size_t kTimeTextSize = 256;
constexpr int32_t kLogListColumnWidth = 118;

// A file handler made for one visit: registered with the logger while it lives, so that the
// visit's own records reach the log file, then taken back and destroyed on every way out.
class TemporaryFileHandler {
 public:
  explicit TemporaryFileHandler(Logger& logger) : logger_(logger), handler_(logger.CreateHandler(LOG_TARGET_FILE)) {
    registered_ = dynamic_cast<FileLogHandler*>(handler_.get()) != nullptr && logger_.AddHandler(handler_.get());
  }
  ~TemporaryFileHandler() {
    if (registered_) logger_.RemoveHandler(handler_.get());
  }
  TemporaryFileHandler(const TemporaryFileHandler&) = delete;
  TemporaryFileHandler& operator=(const TemporaryFileHandler&) = delete;

  FileLogHandler* get() const { return registered_ ? static_cast<FileLogHandler*>(handler_.get()) : nullptr; }

 private:
  Logger& logger_;
  std::unique_ptr<LogHandler> handler_;
  bool registered_ = false;
};

// The C library's "%c" form of a modification time, in UTC.
std::string FormatModificationTime(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  tm utc = {};
  char text[kTimeTextSize] = "";
  if (gmtime_r(&when, &utc) == nullptr || strftime(text, sizeof text, "%c", &utc) == 0) text[0] = '\0';
  return text;
}

}  // namespace

bool SarvelFrontend::RunOnFileLogHandler(const std::function<bool(FileLogHandler*)>& visitor) {
  if (!visitor) {
    QNLOG_ERROR("no visitor given");
    return false;
  }
  Logger& logger = GetLogger();
  if (LogHandler* existing = logger.GetFileHandler()) {
    auto* handler = dynamic_cast<FileLogHandler*>(existing);
    if (handler == nullptr) {
      QNLOG_ERROR("the logger's file handler is not a file log handler");
      return false;
    }
    return visitor(handler);
  }
  const TemporaryFileHandler temporary(logger);
  if (temporary.get() == nullptr) {
    QNLOG_ERROR("could not set up a file log handler");
    return false;
  }
  return visitor(temporary.get());
}

bool SarvelFrontend::PurgeOldLogs() {
  return RunOnFileLogHandler([](FileLogHandler* handler) {
    QNLOG_RAW(LOG_INFO, "Purging old log files named after %s...", handler->GetFileName().c_str());
    const std::vector<LogFileInfo> logs = handler->GetOldLogs();
    if (logs.empty()) QNLOG_RAW(LOG_INFO, "%s", "(no log files older than today)");
    for (const LogFileInfo& log : logs) {
      QNLOG_RAW(LOG_INFO, "... deleting old log file: %s (%s)", GetBaseName(log.path).c_str(),
                FormatModificationTime(log.modificationTime).c_str());
      // A file that cannot be deleted is passed over; only a verbose record says why.
      if (!RemoveFile(log.path)) QNLOG_VERBOSE("could not delete %s: %s", log.path.c_str(), strerror(errno));
    }
    return true;
  });
}

bool SarvelFrontend::PurgeAllLogs() {
  return RunOnFileLogHandler([](FileLogHandler* handler) {
    QNLOG_RAW(LOG_INFO, "Purging all log files named after %s...", handler->GetFileName().c_str());
    const std::vector<LogFileInfo> logs = handler->GetLogs();
    if (logs.empty()) QNLOG_RAW(LOG_INFO, "%s", "(no log files found)");
    for (const LogFileInfo& log : logs) {
      QNLOG_RAW(LOG_INFO, "... deleting log file: %s", GetBaseName(log.path).c_str());
      if (!RemoveFile(log.path)) QNLOG_VERBOSE("could not delete %s: %s", log.path.c_str(), strerror(errno));
    }
    // The handler's open file was just deleted with the others: closed now, the next record
    // makes a fresh file at the same path instead of vanishing into the deleted one.
    handler->Close();
    return true;
  });
}

bool SarvelFrontend::ListLogs() {
  return RunOnFileLogHandler([this](FileLogHandler* handler) {
    TablePrinter printer(kTableWidth);
    printer.SetBordered(tablePrinter.IsBordered());
    printer.SetColumnWidths({kLogListColumnWidth});
    printer.PrintTopRule();
    if (printer.IsBordered()) printer.PrintText("Log files named after " + handler->GetFileName());
    const std::vector<LogFileInfo> logs = handler->GetLogs();
    if (!logs.empty()) {
      printer.PrintSeparator();
      for (const LogFileInfo& log : logs) printer.PrintRow({log.path});
    } else if (printer.IsBordered()) {
      printer.PrintText("(no log files found)");
    }
    printer.PrintBottomRule();
    return true;
  });
}
