#include "filelogging.h"

#include <cstdlib>

#include "fileloghandler.h"
#include "loghandler.h"

namespace {

constexpr char kTestLogName[] = "/ZRPTests.log";

}  // namespace

LogToStderrScope::LogToStderrScope(Logger& logger)
    : logger_(logger), handler_(logger.CreateHandler(LOG_TARGET_STDERR)) {
  std::weak_ptr<LogHandler> weakHandler = handler_;
  Logger* const target = &logger_;
  previousFilter_ = logger_.SetFilter([weakHandler, target](const LogRecord& record) {
    const std::shared_ptr<LogHandler> handler = weakHandler.lock();
    if (!handler) return true;
    // Set aside while the private handler writes, so that what it logs itself takes the
    // normal way instead of coming back here.
    Logger::Filter heldAside = target->SetFilter(Logger::Filter());
    LogRecord copy = record;
    copy.toStderr = true;
    handler->Log(copy);
    target->SetFilter(std::move(heldAside));
    return false;
  });
}

LogToStderrScope::~LogToStderrScope() {
  logger_.SetFilter(std::move(previousFilter_));
  handler_.reset();
}

void InitializeFileLogging() {
  Logger& logger = GetLogger();
  LogToStderrScope scope(logger);
  LogHandler* handler = logger.GetFileHandler();
  if (const char* testDirectory = getenv("ZRP_TEST_DIR")) {
    if (handler == nullptr) handler = logger.GetOrCreateFileHandler();
    auto* file = dynamic_cast<FileLogHandler*>(handler);
    if (file != nullptr && file->GetFileName() == FileLogHandler::GetDefaultFileName()) {
      file->SetFileName(std::string(testDirectory) + kTestLogName);
    }
  }
  if (handler == nullptr) handler = logger.GetOrCreateHandler(LOG_TARGET_FILE);
  auto* file = dynamic_cast<FileLogHandler*>(handler);
  if (file == nullptr) return;
  // An empty record opens the file without writing a line.
  file->Log(LogRecord());
}
