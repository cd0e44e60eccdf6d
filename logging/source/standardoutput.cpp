#include "standardoutput.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "logger.h"
#include "osutils.h"

namespace {

// A failure seen only through the stream's error flag, by a writer that did not note it.
constexpr int kUnknownError = -1;

// Constant-initialised, so EnsureStandardDescriptors may set them before any static object of
// the program is built.
std::atomic<unsigned> closedAtStart{0};  // bit n: descriptor n
std::atomic<int> standardOutputError{0};

bool IsStandardDescriptor(int fd) { return fd >= STDIN_FILENO && fd <= STDERR_FILENO; }

}  // namespace

namespace logdetail {

void NoteStandardDescriptorClosed(int fd) {
  if (IsStandardDescriptor(fd)) closedAtStart.fetch_or(1u << fd);
}

}  // namespace logdetail

bool StandardDescriptorClosedAtStart(int fd) {
  return IsStandardDescriptor(fd) && (closedAtStart.load() & (1u << fd)) != 0;
}

void NoteStreamFailure(FILE* stream, int error) {
  if (stream != stdout) return;
  int none = 0;
  standardOutputError.compare_exchange_strong(none, error != 0 ? error : kUnknownError);
}

bool WriteConsoleStream(FILE* stream, std::string_view text) {
  if (stream == stdout && StandardDescriptorClosedAtStart(STDOUT_FILENO)) {
    NoteStreamFailure(stream, EBADF);
    return false;
  }
  errno = 0;
  // The C library may report a failed line-buffered write only through the error flag.
  bool failed = fwrite(text.data(), 1, text.size(), stream) != text.size();
  if (!failed) failed = fflush(stream) == EOF;
  const int error = errno;
  if (!failed && !ferror(stream)) return true;
  NoteStreamFailure(stream, error);
  return false;
}

bool FinishStandardOutput() {
  errno = 0;
  if (fflush(stdout) == EOF || ferror(stdout)) NoteStreamFailure(stdout, errno);
  const int error = standardOutputError.load();
  if (error == 0) return true;
  if (error == EPIPE) return false;
  if (error == kUnknownError) {
    QNLOG_RAW(LOG_ERROR, "Failed to write to standard output");
  } else {
    QNLOG_RAW(LOG_ERROR, "Failed to write to standard output: %s", FormatSystemError(error).c_str());
  }
  return false;
}
