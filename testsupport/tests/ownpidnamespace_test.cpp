// The PID namespace that the tests of pellix -k and -r take wherever they are run, and what
// becomes of them where none can be had.
#include "ownpidnamespace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "programrunner.h"

namespace {

using testsupport::ProgramResult;

TEST(OwnPidNamespaceTest, MayStopServersTellsAStopFromTheRest) {
  const struct {
    std::vector<std::string> args;
    bool stops;
  } cases[] = {
      {{"-k"}, true},
      {{"-S", "-r"}, true},
      {{"-sk"}, true},
      {{"--kill-server"}, true},
      {{"--restart"}, true},
      {{"-S", "-t", "--parsable-output"}, false},
      {{"--start-server", "-A", "/tmp/map.json"}, false},
      {{"--kill-device-application", "app"}, false},
      {{"--", "-k"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(c.stops, testsupport::MayStopServers(c.args));
  }
}

// Every process this test sees descends from it: none has a parent outside the namespace,
// which only the namespace's first process has.
TEST(OwnPidNamespaceTest, EveryProcessInSightIsItsOwn) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  EXPECT_EQ(1, getpid());
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == "1") continue;
    std::ifstream status(process.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) {
        EXPECT_NE("PPid:\t0", line) << "process " << name;
      }
    }
  }
  EXPECT_FALSE(error) << error.message();
}

// A test program started by a process that is not the first of a namespace, as by hand, takes
// a namespace of its own where it may; where it may not (no user namespace may be made below
// the one it runs in), the tests that would run pellix -k or -r skip, and a run of pellix -k
// from a test that does not skip is refused, so that nothing is ended. The program runs as the
// second process of a fresh PID namespace, so that a run of pellix -k that got through after
// all would see nothing of this machine.
TEST(OwnPidNamespaceTest, AProgramStartedByHandTakesANamespaceOrItsStopTestsSkip) {
  const std::vector<std::string> isolation{"--user", "--map-root-user", "--pid", "--fork", "--mount-proc"};
  if (const std::string refusal = testsupport::UnshareRefusal(isolation); !refusal.empty()) {
    GTEST_SKIP() << "no PID namespace here: " << refusal;
  }
  const struct {
    bool allowed;
    std::vector<std::string> has;
  } cases[] = {
      {true, {"pid 1: \n", "not skipped\n", "[  PASSED  ] 1 test."}},
      {false,
       {"has no PID namespace of its own to keep them to the processes it started (unshare: unshare failed: No space "
        "left on device)",
        "[  SKIPPED ] StopRunProbe.SaysWhereItRuns",
        "Not run: a test that runs pellix -k or -r must begin with PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE()",
        "exit 127: \n", "[  FAILED  ] StopRunProbe.AStopRunIsNotRun"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.allowed ? "namespaces allowed" : "no namespace allowed");
    std::vector<std::string> words = isolation;
    // The shell stays the namespace's first process: the program is started, not run in its place.
    words.insert(words.end(), {"/bin/sh", "-c",
                               std::string(c.allowed ? "" : "echo 0 > /proc/sys/user/max_user_namespaces && ") +
                                   "\"$@\"; exit $?",
                               "sh", PELLIX_STOP_RUN_PROBE,
                               c.allowed ? "--gtest_filter=*SaysWhereItRuns" : "--gtest_filter=*"});
    const ProgramResult run = testsupport::RunProgram("/usr/bin/unshare", words);
    EXPECT_EQ(c.allowed ? 0 : 1, run.exitCode) << run.err;
    for (const std::string& part : c.has) EXPECT_NE(std::string::npos, run.out.find(part)) << part << "\n" << run.out;
  }
}

}  // namespace
