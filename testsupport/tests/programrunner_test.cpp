/*
 * Checks RunProgram end to end by running real programs, mostly /bin/sh -c scripts, and comparing
 * the ProgramResult fields: exited and exitCode for a normal end, signal for a signal death or a
 * time-out kill, timedOut, and the collected out and err. Each test exercises one option: the
 * environment overlaid on the current one, the working folder, standard input text or the
 * time-out. ScopedEnv and ScopedTempDir keep each test's changes to itself.
 */
#include "programrunner.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>

#include <gtest/gtest.h>

#include "temphome.h"

namespace testsupport {
namespace {

const char kShell[] = "/bin/sh";

TEST(ProgramRunnerTest, CollectsStreamsAndExitCode) {
  const ProgramResult r = RunProgram(kShell, {"-c", "printf 'a b\\n'; printf oops >&2; exit 3"});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.out, "a b\n");
  EXPECT_EQ(r.err, "oops");
}

TEST(ProgramRunnerTest, PassesArgumentsVerbatimWithoutAShell) {
  // Shell metacharacters arrive unexpanded: "$HOME" stays literal and "*" is not globbed, which
  // holds only if no shell parses them.
  const ProgramResult r = RunProgram("/bin/echo", {"$HOME", "*", "a;b", "%s%n"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "$HOME * a;b %s%n\n");
}

TEST(ProgramRunnerTest, AppliesEnvironmentOverTheCurrentOne) {
  ScopedEnv kept("PELLIX_RUNNER_KEPT", "kept");
  ScopedEnv removed("PELLIX_RUNNER_REMOVED", "present");
  ProgramOptions options;
  options.env["PELLIX_RUNNER_SET"] = "new value";
  // nullopt removes an inherited variable; the script's ${VAR-unset} prints "unset" only when the
  // variable is absent, not when it is empty.
  options.env["PELLIX_RUNNER_REMOVED"] = std::nullopt;
  const ProgramResult r = RunProgram(
      kShell, {"-c", "echo \"$PELLIX_RUNNER_KEPT|$PELLIX_RUNNER_SET|${PELLIX_RUNNER_REMOVED-unset}\""}, options);
  EXPECT_EQ(r.out, "kept|new value|unset\n");
}

TEST(ProgramRunnerTest, RunsInTheWorkingFolderAndFeedsStandardInput) {
  ScopedTempDir folder;
  ProgramOptions options;
  options.workingDirectory = folder.path();
  // 200000 'x' plus the newline is 200001 bytes, the count wc -c must print after pwd's line.
  options.stdinText = std::string(200000, 'x') + "\n";  // larger than a pipe's buffer
  const ProgramResult r = RunProgram(kShell, {"-c", "pwd; wc -c"}, options);
  // pwd may print the folder with its links resolved, so the expectation uses realpath's form of
  // the path.
  char* real = realpath(folder.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(r.out, std::string(real) + "\n200001\n");
  free(real);
}

TEST(ProgramRunnerTest, StandardInputIsEmptyByDefault) {
  // Without stdinText, standard input gives end of file at once, so wc counts 0 bytes.
  const ProgramResult r = RunProgram(kShell, {"-c", "wc -c"});
  EXPECT_EQ(r.out, "0\n");
}

TEST(ProgramRunnerTest, KillsAProgramThatOutlivesItsTimeOut) {
  ProgramOptions options;
  // Time enough for the shell to start and say so on a busy machine; the sleep outlasts it.
  options.timeoutMs = 3000;
  const auto start = std::chrono::steady_clock::now();
  // exec makes sleep replace the shell, so the process killed is the one the result describes;
  // "started", written before the kill, must still be collected.
  const ProgramResult r = RunProgram(kShell, {"-c", "echo started; exec sleep 30"}, options);
  // Well under the 30 s sleep, so the end came from the time-out and not from the program
  // finishing.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_EQ(r.out, "started\n");
}

TEST(ProgramRunnerTest, ReportsSignalEnd) {
  // $$ is the shell itself, so it ends by its own SIGTERM and is reported as not exited.
  const ProgramResult r = RunProgram(kShell, {"-c", "kill -TERM $$"});
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.signal, SIGTERM);
}

TEST(ProgramRunnerTest, AProgramThatCannotStartExitsWith127) {
  const ProgramResult r = RunProgram("/nonexistent/program", {});
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exitCode, 127);
  EXPECT_NE(r.err.find("cannot start"), std::string::npos) << r.err;
  ProgramOptions options;
  options.workingDirectory = "/nonexistent/folder";
  // A missing working folder also yields 127, and the error names the working folder rather than
  // the program.
  const ProgramResult inMissingFolder = RunProgram(kShell, {"-c", "true"}, options);
  EXPECT_EQ(inMissingFolder.exitCode, 127);
  EXPECT_NE(inMissingFolder.err.find("working folder"), std::string::npos) << inMissingFolder.err;
}

TEST(ProgramRunnerTest, BinaryPathsNameTheBuiltPrograms) {
  EXPECT_NE(PellixBinaryPath().find("pellix"), std::string::npos);
  EXPECT_EQ(StandInDirectory().substr(StandInDirectory().rfind('/')), "/standin");
}

}  // namespace
}  // namespace testsupport
