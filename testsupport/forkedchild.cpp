/*
 * Runs a test body in a forked child with its standard output and error piped back, so whatever
 * state the body changes stays in the child. The parent reads both pipes until they close and
 * kills the child with SIGKILL once the time-out passes. It then reaps the child and records its
 * exit code or signal. In the child, partsBeforeFork marks where the child's own gtest results
 * begin, so ChildHasFailed counts only failures made after the fork.
 */
#include "forkedchild.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "signalguard.h"

namespace testsupport {
namespace {

// In a forked child: how many results the current test had when the child began. The child
// inherits every failure the test recorded before the fork; only those after it are its own.
int partsBeforeFork = 0;

const ::testing::TestResult* CurrentTestResult() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test != nullptr ? test->result() : nullptr;
}

// A descriptor set to -1 drops out of polling. EINTR and EAGAIN leave it open for the next poll.
void Drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    into.append(buffer, static_cast<size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(fd);
    fd = -1;
  }
}

}  // namespace

bool ChildHasFailed() {
  const ::testing::TestResult* result = CurrentTestResult();
  // Outside a running test there are no part results to scan, so gtest's overall failure flag is
  // used instead.
  if (result == nullptr) return ::testing::Test::HasFailure();
  for (int part = partsBeforeFork; part < result->total_part_count(); ++part) {
    if (result->GetTestPartResult(part).failed()) return true;
  }
  return false;
}

ChildOutcome RunInChild(const std::function<int()>& body, int timeoutSeconds) {
  ChildOutcome outcome;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2 failed";
    return outcome;
  }
  // Flushing before fork keeps buffered text from being written twice, once by each process.
  fflush(stdout);
  fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    close(outPipe[0]);
    close(errPipe[0]);
    const ::testing::TestResult* result = CurrentTestResult();
    partsBeforeFork = result != nullptr ? result->total_part_count() : 0;
    int code = body();
    if (code == 0 && ChildHasFailed()) code = 1;
    fflush(stdout);
    fflush(stderr);
    // _exit: the parent's atexit handlers and static destructors are not the child's to run,
    // but a body that wants them (a logger flushing its file) calls exit() itself.
    _exit(code);
  }
  // The parent closes its write ends so its reads see end of file once every holder of the child's
  // ends closes them.
  close(outPipe[1]);
  close(errPipe[1]);
  int outFd = outPipe[0];
  int errFd = errPipe[0];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool killed = false;
  while (outFd >= 0 || errFd >= 0) {
    // poll ignores a descriptor of -1, so a closed pipe drops out while the other is still read.
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    const int ready = poll(fds, 2, 100);
    if (ready > 0) {
      if (outFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) Drain(outFd, outcome.out);
      if (errFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) Drain(errFd, outcome.err);
    }
    // After SIGKILL the loop keeps reading until both pipes close, and killed keeps the failure
    // from being reported more than once.
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "child " << pid << " timed out after " << timeoutSeconds << " s";
      SignalOwnProcess(pid, SIGKILL);
      killed = true;
    }
  }
  int status = 0;
  // The wait is retried only when interrupted by a signal.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    outcome.exited = true;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

void RunCaseInChild(const std::function<void()>& body, int timeoutSeconds) {
  const ChildOutcome outcome = RunInChild(
      [&] {
        body();
        return 0;
      },
      timeoutSeconds);
  // On failure it shows the exit code or the signal, followed by the child's captured output.
  EXPECT_TRUE(outcome.exited && outcome.exitCode == 0)
      << (outcome.exited ? "exit code " + std::to_string(outcome.exitCode) : "signal " + std::to_string(outcome.signal))
      << "\n" << outcome.out << outcome.err;
}

}  // namespace testsupport
