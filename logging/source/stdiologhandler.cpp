#include "stdiologhandler.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "standardoutput.h"

namespace {

constexpr size_t kConsoleBufferSize = 512;

}  // namespace

namespace logdetail {

FILE* ConsoleStream(int target) {
  if (target == LOG_TARGET_STDOUT) return stdout;
  if (target == LOG_TARGET_STDERR) return stderr;
  fprintf(stderr, "Invalid console log target %d\n", target);
  abort();
}

void PrepareConsoleStream(FILE* stream) {
  // The buffers must outlive every use of the streams, so they live as long as the process.
  static char stdoutBuffer[kConsoleBufferSize];
  static char stderrBuffer[kConsoleBufferSize];
  static std::once_flag stdoutOnce;
  static std::once_flag stderrOnce;
  if (stream == stdout) {
    std::call_once(stdoutOnce, [] { setvbuf(stdout, stdoutBuffer, _IOLBF, sizeof stdoutBuffer); });
  } else if (stream == stderr) {
    std::call_once(stderrOnce, [] { setvbuf(stderr, stderrBuffer, _IOLBF, sizeof stderrBuffer); });
  }
}

}  // namespace logdetail

StdioLogHandler::StdioLogHandler(Logger& logger, int target) : BaseStdioLogHandler(logger, target) {
  FILE* stream = logdetail::ConsoleStream(target);
  logdetail::PrepareConsoleStream(stream);
  SetStream(stream);
  if (!ApplyLogColorEnvironment(*this)) SetColor(false);
}

StdioLogHandler::~StdioLogHandler() = default;

void StdioLogHandler::Log(const LogRecord& record) {
  FILE* out = stream();
  if (out == nullptr || !ConsoleHandlerTakes(target(), record)) return;
  const std::string line = FormatConsoleLine(*this, record, nullptr);
  // A failed write (a closed pipe: SIGPIPE is ignored, so it is EPIPE here) silences the
  // handler for the rest of the run instead of failing on every record.
  if (!WriteConsoleStream(out, line)) SetStream(nullptr);
}
