// The PID namespace that a test program starting pellix takes wherever it is run, what becomes
// of it where none can be had, and how such a program is stopped.
#include "ownpidnamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "programrunner.h"
#include "signalguard.h"

namespace {

using testsupport::ProgramResult;

constexpr int kGuardMs = 60000;

// What the test support says when a program made without a namespace asks for pellix.
constexpr char kRefusal[] = "which it may do only in a PID namespace of its own";

// The pids of the processes in sight whose command line holds `part`.
std::vector<pid_t> ProcessesWith(const std::string& part) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream file(process.path() / "cmdline");
    const std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (commandLine.find(part) != std::string::npos) found.push_back(std::stoi(name));
  }
  return found;
}

// Every process this test sees descends from it: none has a parent outside the namespace,
// which only the namespace's first process has. A child and its own child are in sight.
TEST(OwnPidNamespaceTest, EveryProcessInSightIsItsOwn) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  EXPECT_EQ(1, getpid());
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", "sleep 2718 & wait", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(child, 0);
  const std::string grandchild("sleep\0002718", 10);
  for (int step = 0; step < kGuardMs / 10 && ProcessesWith(grandchild).empty(); ++step) usleep(10000);
  std::vector<std::string> looked;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == "1") continue;
    looked.push_back(name);
    std::ifstream status(process.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) {
        EXPECT_NE("PPid:\t0", line) << "process " << name;
      }
    }
  }
  EXPECT_FALSE(error) << error.message();
  const std::vector<pid_t> sleeping = ProcessesWith(grandchild);
  ASSERT_EQ(1u, sleeping.size());
  EXPECT_NE(looked.end(), std::find(looked.begin(), looked.end(), std::to_string(sleeping.front())));
  EXPECT_NE(looked.end(), std::find(looked.begin(), looked.end(), std::to_string(child)));
  testsupport::SignalOwnProcess(sleeping.front(), SIGKILL);
  testsupport::SignalOwnProcess(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// Where no namespace can be had, the program runs with the signals to processes closed: kill,
// sigqueue and a process handle reach no process, not even its own; a test reaches its own
// processes through their main threads, and a process still reaches its own threads.
TEST(OwnPidNamespaceTest, ClosedSignalsReachNoProcessButThroughItsThread) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([]() {
    std::string why;
    if (!testsupport::CloseSignalsToProcesses(why)) {
      ADD_FAILURE() << why;
      return 1;
    }
    const pid_t sleeper = fork();
    if (sleeper == 0) {
      // A group of its own: the group's signal must reach nothing else if it got through.
      setpgid(0, 0);
      execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(sleeper, sleeper);
    EXPECT_TRUE(testsupport::SignalsToProcessesClosed());
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, sleeper, 0));
    const sigval value{};
    const struct {
      const char* call;
      std::function<long()> send;
    } closed[] = {
        {"kill", [&]() { return kill(sleeper, SIGKILL); }},
        {"kill of a group", [&]() { return kill(-sleeper, SIGKILL); }},
        {"sigqueue", [&]() { return sigqueue(sleeper, SIGKILL, value); }},
        {"pidfd_send_signal", [&]() { return syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0); }},
    };
    for (const auto& c : closed) {
      errno = 0;
      EXPECT_EQ(-1, c.send()) << c.call;
      EXPECT_EQ(EPERM, errno) << c.call;
    }
    // Whether a process exists may still be asked.
    EXPECT_EQ(0, kill(sleeper, 0));
    static volatile sig_atomic_t raised = 0;
    signal(SIGUSR1, [](int) { raised = 1; });
    EXPECT_EQ(0, raise(SIGUSR1));
    EXPECT_EQ(1, raised);
    EXPECT_EQ(0, testsupport::SignalOwnProcess(sleeper, SIGKILL));
    int status = 0;
    EXPECT_EQ(sleeper, waitpid(sleeper, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    close(handle);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// The shell that runs the probe program as it would be run by hand, as the first process of a
// fresh PID namespace, beside a process named as the server (a copy of sleep), which it then
// reports on. Its arguments: the probe and the probe's own.
std::string ProbeScript(const std::string& before) {
  return "dir=$(mktemp -d) && cp /bin/sleep \"$dir/SarvelServer\" || exit 1\n"
         "\"$dir/SarvelServer\" 1000 &\n"
         "decoy=$!\n" +
         before +
         "\"$@\"\n"
         "status=$?\n"
         "state=$(sed -n 's/^State:.\\(.\\).*/\\1/p' /proc/$decoy/status)\n"
         "if [ -n \"$state\" ] && [ \"$state\" != Z ]; then echo decoy alive; kill $decoy; else echo decoy ended; fi\n"
         "wait $decoy\n"
         "rm -rf \"$dir\"\n"
         "exit $status\n";
}

// A test program started by hand takes a namespace of its own where it may; where it may not
// (no user namespace may be made, and no privilege allows a PID namespace without one), it runs
// with the signals to processes closed, and its tests that need a namespace skip, or fail where
// one is required. A program made without the namespace's main is given no pellix to run, and
// its test fails. In every case, pellix -k, however the test starts it, ends nothing it did
// not start; harmless runs are run where pellix is given.
TEST(OwnPidNamespaceTest, AProgramStartedByHandEndsNothingItDidNotStart) {
  const std::vector<std::string> isolation{"--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
  if (const std::string refusal = testsupport::UnshareRefusal(isolation); !refusal.empty()) {
    GTEST_SKIP() << "no PID namespace here: " << refusal;
  }
  // No user namespace below, and no privilege: the probe runs as root of its namespace
  // without capabilities.
  const std::string withoutNamespaces =
      "echo 0 > /proc/sys/user/max_user_namespaces || exit 1\n"
      "set -- setpriv --bounding-set=-all --inh-caps=-all -- \"$@\"\n";
  const std::string whyNot =
      "(cannot make a user namespace: No space left on device; nor, without one, a PID namespace: Operation not "
      "permitted)";
  const struct {
    const char* row;
    const char* probe;
    std::string before;
    bool required;
    int status;
    std::vector<std::string> has;
  } cases[] = {
      {"namespaces allowed", PELLIX_STOP_RUN_PROBE, "", false, 0, {"pid 1: \n", "not skipped\n"}},
      // The privilege makes a PID namespace without a user namespace of its own.
      {"no user namespace allowed, privileged", PELLIX_STOP_RUN_PROBE,
       "echo 0 > /proc/sys/user/max_user_namespaces || exit 1\n", true, 0, {"pid 1: \n", "not skipped\n"}},
      {"none allowed", PELLIX_STOP_RUN_PROBE, withoutNamespaces, false, 0,
       {whyNot, "[  SKIPPED ] StopRunProbe.SaysWhereItRuns"}},
      {"none allowed, one required", PELLIX_STOP_RUN_PROBE, withoutNamespaces, true, 1,
       {whyNot, "[  FAILED  ] StopRunProbe.SaysWhereItRuns"}},
      {"made without the namespace's main", PELLIX_PLAIN_MAIN_PROBE, "", false, 1,
       {"(the program was not started through EnterOwnPidNamespace)", "[  SKIPPED ] StopRunProbe.SaysWhereItRuns",
        kRefusal, "[  FAILED  ] StopRunProbe.RunsAStopInEveryForm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    std::vector<std::string> words = isolation;
    words.insert(words.end(), {"/bin/sh", "-c", ProbeScript(c.before), "sh", c.probe,
                               "--gtest_filter=*SaysWhereItRuns:*RunsAStopInEveryForm"});
    testsupport::ProgramOptions options;
    options.env["PELLIX_REQUIRE_OWN_PID_NAMESPACE"] =
        c.required ? std::optional<std::string>("1") : std::optional<std::string>();
    const ProgramResult run = testsupport::RunProgram("/usr/bin/unshare", words, options);
    EXPECT_EQ(c.status, run.exitCode) << run.out << run.err;
    std::vector<std::string> has = c.has;
    has.insert(has.end(), {"direct: exit ", "shell exec: exit ", "shell line: exit ", "after an option's argument: exit ",
                           "link: exit ", "dotted path: exit ", "own fork: exit ", "decoy alive\n"});
    const bool givenPellix = c.probe == std::string(PELLIX_STOP_RUN_PROBE);
    if (givenPellix) has.insert(has.end(), {"harmless trace listing: exit 0 banner\n", "harmless version: exit "});
    for (const std::string& part : has) EXPECT_NE(std::string::npos, run.out.find(part)) << part << "\n" << run.out;
    EXPECT_EQ(std::string::npos, run.out.find(givenPellix ? "harmless version: exit 127" : " banner")) << run.out;
  }
}

// The test support gives pellix and the stand-in only to a program made to keep them from the
// machine's processes; any other program's test fails at each, and what it is given cannot run.
TEST(OwnPidNamespaceTest, AProgramMadeWithoutANamespaceIsNotGivenPellix) {
  const struct {
    const char* probe;
    int status;
    size_t refusals;
    const char* runs;
  } cases[] = {{PELLIX_STOP_RUN_PROBE, 0, 0, " runs ("}, {PELLIX_PLAIN_MAIN_PROBE, 1, 2, " does not run ("}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.probe);
    const ProgramResult run = testsupport::RunProgram(c.probe, {"--gtest_filter=*FindsPellixAndTheStandIn"});
    EXPECT_EQ(c.status, run.exitCode) << run.out << run.err;
    size_t refusals = 0;
    for (size_t at = run.out.find(kRefusal); at != std::string::npos; at = run.out.find(kRefusal, at + 1)) ++refusals;
    EXPECT_EQ(c.refusals, refusals) << run.out;
    for (const char* what : {"\npellix", "\nstand-in"}) {
      EXPECT_NE(std::string::npos, run.out.find(what + std::string(c.runs))) << what << "\n" << run.out;
    }
  }
}

// Ctrl-C (SIGINT to the process group), kill and timeout (SIGTERM to the program, or to its
// group) end a test program run by hand, which then ends as by that signal, and nothing it
// started outlives it.
TEST(OwnPidNamespaceTest, AProgramRunByHandEndsOnTheSignalsThatEndAProgram) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  const std::string sleeper("sleep\0003141", 10);
  const struct {
    int signal;
    bool toGroup;
  } cases[] = {{SIGINT, true}, {SIGINT, false}, {SIGTERM, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to the program"));
    int out[2];
    ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
    const pid_t program = fork();
    if (program == 0) {
      setpgid(0, 0);
      dup2(out[1], STDOUT_FILENO);
      execl(PELLIX_STOP_RUN_PROBE, PELLIX_STOP_RUN_PROBE, "--gtest_filter=*WaitsToBeStopped", static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(program, program);
    close(out[1]);
    std::string said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuardMs);
    while (said.find("waiting\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd readable{out[0], POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t count = read(out[0], buffer, sizeof buffer);
      if (count <= 0) break;
      said.append(buffer, static_cast<size_t>(count));
    }
    close(out[0]);
    EXPECT_NE(std::string::npos, said.find("waiting\n")) << said;
    // The probe's child may not have reached its exec yet.
    while (ProcessesWith(sleeper).empty() && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_EQ(1u, ProcessesWith(sleeper).size());
    kill(c.toGroup ? -program : program, c.signal);
    int status = 0;
    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
      ended = waitpid(program, &status, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended != program) {
      ADD_FAILURE() << "the program did not end";
      kill(-program, SIGKILL);
      waitpid(program, &status, 0);
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_TRUE(ProcessesWith(sleeper).empty());
  }
}

}  // namespace
