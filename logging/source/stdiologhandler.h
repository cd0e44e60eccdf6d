#pragma once

#include "loghandler.h"

// The console handler for a standard stream redirected to a file or a pipe: one fputs per
// record, flushed at once; colour (off by default) through ANSI escape sequences.
class StdioLogHandler : public BaseStdioLogHandler {
 public:
  // target: LOG_TARGET_STDOUT or LOG_TARGET_STDERR; any other value aborts the process.
  StdioLogHandler(Logger& logger, int target);
  ~StdioLogHandler() override;

  void Log(const LogRecord& record) override;
};

namespace logdetail {
// The standard stream of a console target; aborts for any other target.
FILE* ConsoleStream(int target);
// Line buffering with a 512-byte buffer, set once per stream for the whole process: setvbuf
// is only allowed before the stream's first output, and later handlers on the same stream
// (the set-up's private standard-error handler, a reference logger) come after output.
void PrepareConsoleStream(FILE* stream);
}  // namespace logdetail
