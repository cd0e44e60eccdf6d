/*
 * Console handler for a terminal stream on POSIX. The constructor prepares the target's standard
 * stream and settles colour. Log drops the records ConsoleHandlerTakes refuses, formats the line,
 * and sends the prefix and the rest through separate WriteToConsole calls. WriteToConsole looks
 * the stream up again on each call, writes in bounded pieces, flushes, and reports any shortfall
 * on stderr.
 */
#include "win32loghandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "osutils.h"
#include "standardoutput.h"
#include "stdiologhandler.h"

namespace {

constexpr size_t kConsoleWriteChunk = 32768;

}  // namespace

Win32LogHandler::Win32LogHandler(Logger& logger, int target) : LogHandler(logger, target) {
  logdetail::PrepareConsoleStream(logdetail::ConsoleStream(target));
  // When ApplyLogColorEnvironment returns false, colour is turned on.
  if (!ApplyLogColorEnvironment(*this)) SetColor(true);
}

Win32LogHandler::~Win32LogHandler() = default;

size_t Win32LogHandler::WriteToConsole(std::string& text) {
  std::string pending;
  pending.swap(text);
  // The stream is looked up for every write, like a console handle would be.
  FILE* out = logdetail::ConsoleStream(target());
  const int fd = fileno(out);
  // fcntl fails on a closed descriptor, so a closed console stream writes nothing and returns 0.
  if (fd < 0 || fcntl(fd, F_GETFD) < 0) {
    fputs("Invalid console handle! Unable to flush stream.\n", stderr);
    return 0;
  }
  size_t written = 0;
  while (written < pending.size()) {
    const size_t piece = std::min(kConsoleWriteChunk, pending.size() - written);
    const size_t count = fwrite(pending.data() + written, 1, piece, out);
    written += count;
    // A short fwrite means an error, so the remaining pieces are skipped.
    if (count < piece) break;
  }
  const bool flushed = fflush(out) == 0 && !ferror(out);
  if (written < pending.size() || !flushed) {
    // errno is saved before NoteStreamFailure and fprintf can change it.
    const int error = errno;
    NoteStreamFailure(out, error);
    // Clearing the error flag keeps a stale failure from making the next call's ferror check
    // report again.
    clearerr(out);
    fprintf(stderr, "Not all data written to console. Last OS error: %s\n", FormatSystemError(error).c_str());
  }
  return written;
}

void Win32LogHandler::Log(const LogRecord& record) {
  if (!ConsoleHandlerTakes(target(), record)) return;
  size_t prefixEnd = 0;
  std::string line = FormatConsoleLine(*this, record, &prefixEnd);
  if (prefixEnd > 0) {
    std::string prefix = line.substr(0, prefixEnd);
    WriteToConsole(prefix);
    line.erase(0, prefixEnd);
  }
  WriteToConsole(line);
}
