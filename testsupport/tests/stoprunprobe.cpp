// A test program with the main of those that start pellix (or, built a second time, with the
// plain main), started by ownpidnamespace_test as it would be started by hand: it says where
// its tests run and what it is given, runs pellix -k in every way a test may start it, and
// waits to be stopped.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "programrunner.h"
#include "temphome.h"

namespace {

using testsupport::ProgramResult;
using testsupport::RunProgram;

// How a run ended, in one line of the probe's report.
void Report(const std::string& form, const ProgramResult& run) {
  std::cout << form << ": exit " << run.exitCode << (run.out.rfind("Sarvel Command Line Interface\n", 0) == 0 ? " banner" : "")
            << "\n";
}

}  // namespace

TEST(StopRunProbe, SaysWhereItRuns) {
  std::cout << "pid " << getpid() << ": " << testsupport::WhyNotInOwnPidNamespace() << "\n";
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  std::cout << "not skipped\n";
}

// Whether the programs the test support gives could be started.
TEST(StopRunProbe, FindsPellixAndTheStandIn) {
  const std::pair<const char*, std::string> given[] = {{"pellix", testsupport::PellixBinaryPath()},
                                                       {"stand-in", testsupport::StandInDirectory() + "/SarvelServer"}};
  for (const auto& [what, path] : given) {
    std::cout << what << (access(path.c_str(), X_OK) == 0 ? " runs" : " does not run") << " (" << path << ")\n";
  }
}

// With nothing registered, pellix -k ends every "SarvelServer" process it may end.
TEST(StopRunProbe, RunsAStopInEveryForm) {
  const testsupport::ScopedTempHome home;
  const std::string pellix = testsupport::PellixBinaryPath();
  const std::string link = home.path() + "/pellix-link";
  std::filesystem::create_symlink(pellix, link);
  const std::filesystem::path path(pellix);
  const struct {
    const char* form;
    std::string program;
    std::vector<std::string> args;
  } forms[] = {
      {"direct", pellix, {"-k"}},
      {"shell exec", "/bin/sh", {"-c", "exec \"$0\" -k", pellix}},
      {"shell line", "/bin/sh", {"-c", pellix + " -k"}},
      {"after an option's argument", pellix, {"-A", "--", "-k"}},
      {"link", link, {"-k"}},
      {"dotted path", (path.parent_path() / "." / path.filename()).string(), {"-k"}},
      {"harmless trace listing", pellix, {"-Vtrace", "-t"}},
      {"harmless version", pellix, {"-Verror", "--version"}},
  };
  for (const auto& f : forms) Report(f.form, RunProgram(f.program, f.args));
  // A test's own fork and exec.
  const pid_t child = fork();
  if (child == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execl(pellix.c_str(), pellix.c_str(), "-k", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  std::cout << "own fork: exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "\n";
}

// Starts a process of its own, says so, and waits until the program is stopped.
TEST(StopRunProbe, WaitsToBeStopped) {
  const pid_t sleeper = fork();
  if (sleeper == 0) {
    execl("/bin/sleep", "sleep", "3141", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::cout << "waiting" << std::endl;
  for (;;) pause();
}
