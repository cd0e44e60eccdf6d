#pragma once

#include <functional>
#include <string>

namespace testsupport {

// What a test body run in a forked child left behind.
struct ChildOutcome {
  bool exited = false;   // ended through exit; false when a signal ended it
  int exitCode = -1;     // valid when exited
  int signal = 0;        // valid when !exited
  std::string out;       // everything the child wrote to standard output
  std::string err;       // everything the child wrote to standard error
};

// Runs `body` in a forked child with its standard output and standard error captured,
// for code with per-process state (singletons, caches, the logger) or code that ends
// the process. The child exits with the body's result, or 1 when a GoogleTest assertion
// failed inside it, so `EXPECT_EQ(0, outcome.exitCode)` carries the child's checks over.
// The parent waits at most `timeoutSeconds`, then kills the child (SIGKILL).
ChildOutcome RunInChild(const std::function<int()>& body, int timeoutSeconds = 60);

}  // namespace testsupport
