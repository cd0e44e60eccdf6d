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

// Inside a body run by RunInChild: whether an assertion failed in the child. Failures the test
// recorded before the fork are the parent's, which reports them itself; counting them would
// fail every later child of the same test whatever happened in it.
bool ChildHasFailed();

// Runs a whole test case in a child of its own, as CTest runs each case, so that a case run
// after others in one process (by hand, shuffled) starts from the same state as alone: the
// home folder and user folder read once per process, the registry mapped from it, the message
// manager's contexts and once-per-run warnings all stay in the child. Everything process-wide
// the case makes must be made inside `body`, and everything it starts must end there (the
// child leaves through _exit: no destructor of a fixture member runs in it). A failure inside
// fails the calling test, with what the child wrote.
void RunCaseInChild(const std::function<void()>& body, int timeoutSeconds = 120);

}  // namespace testsupport
