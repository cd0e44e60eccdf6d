#pragma once

#include <string>

namespace testsupport {

// Redirects one standard stream (STDOUT_FILENO or STDERR_FILENO) of this process into a
// temporary file for the life of the object. Text() flushes stdio and returns what was
// written so far; the stream is restored on destruction.
class CapturedOutput {
 public:
  explicit CapturedOutput(int fd);
  ~CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  std::string Text() const;

 private:
  int fd_;
  int savedFd_ = -1;
  int fileFd_ = -1;
};

}  // namespace testsupport
