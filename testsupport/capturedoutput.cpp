/*
 * Captures one standard descriptor into an unlinked temporary file. The constructor saves a
 * duplicate of the descriptor and points the descriptor at the file. Text rereads the file from
 * offset zero, and the destructor puts the saved descriptor back.
 */
#include "capturedoutput.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace testsupport {

CapturedOutput::CapturedOutput(int fd) : fd_(fd) {
  char path[] = "/tmp/pellix-capture-XXXXXX";
  fileFd_ = mkostemp(path, O_CLOEXEC);
  if (fileFd_ < 0) throw std::runtime_error("mkostemp failed");
  // Once unlinked, the file is reachable only through fileFd_ and disappears when the last
  // descriptor closes.
  unlink(path);
  // Flushing first keeps text buffered before the capture out of the file.
  fflush(stdout);
  fflush(stderr);
  savedFd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  dup2(fileFd_, fd_);
}

CapturedOutput::~CapturedOutput() {
  fflush(stdout);
  fflush(stderr);
  if (savedFd_ >= 0) {
    dup2(savedFd_, fd_);
    close(savedFd_);
  }
  if (fileFd_ >= 0) close(fileFd_);
}

std::string CapturedOutput::Text() const {
  fflush(stdout);
  fflush(stderr);
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    // pread leaves the shared file offset alone, so later writes still append after what was read.
    const ssize_t count = pread(fileFd_, buffer, sizeof buffer, offset);
    if (count <= 0) break;
    text.append(buffer, static_cast<size_t>(count));
    offset += count;
  }
  return text;
}

}  // namespace testsupport
