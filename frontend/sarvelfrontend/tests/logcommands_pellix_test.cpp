// The log-file commands as a user sees them: the real pellix program in a private HOME.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "earlierlogfile.h"
#include "programrunner.h"
#include "standin.h"
#include "temphome.h"

namespace {

const std::string kBanner = "Sarvel Command Line Interface\n";
// 2024-01-01 00:00:00, 2024-01-02 00:00:00 and 2024-01-02 12:00:00 UTC.
constexpr time_t kFirst = 1704067200;
constexpr time_t kSecond = 1704153600;
constexpr time_t kSecondNoon = 1704196800;

bool MakeFolder(const std::string& path) { return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST; }

bool Exists(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

std::string Rule(char corner) { return corner + std::string(120, '-') + corner + "\n"; }
std::string Line(const std::string& text) { return "|" + text + std::string(120 - text.size(), ' ') + "|\n"; }

struct Step {
  std::vector<std::string> args;
  std::string out;
  std::string err;
};

class LogCommandsPellixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MakeFolder(home.path() + "/.config"));
    ASSERT_TRUE(MakeFolder(folder));
    WriteLogFile(first, kFirst);
    WriteLogFile(second, kSecond);
    WriteLogFile(numbered, kSecondNoon);
    WriteLogFile(unrelated, kFirst);
  }

  // Runs the steps in order; each must end with status 0 and exactly the given output.
  void RunSteps(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      std::string command;
      for (const std::string& arg : step.args) command += " " + arg;
      SCOPED_TRACE("pellix" + command);
      const testsupport::ProgramResult run = testsupport::RunProgram(testsupport::PellixBinaryPath(), step.args);
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.out, step.out);
      EXPECT_EQ(run.err, step.err);
    }
  }

  testsupport::ScopedTempHome home;
  const std::string folder = home.ConfigDirectory() + "/";
  const std::string current = folder + "logfile.txt";
  const std::string first = folder + "logfile-20240101.txt";
  const std::string second = folder + "logfile-20240102.txt";
  const std::string numbered = folder + "logfile-20240102-0001.txt";
  const std::string unrelated = folder + "logfile.txt.bak";
};

TEST_F(LogCommandsPellixTest, ListThenPurgeOldThenAll) {
  const std::string title = Rule('.') + Line("Log files named after " + current);
  RunSteps({
      {{"--list-logs"},
       kBanner + title + Rule('+') + Line(first) + Line(second) + Line(numbered) + Rule('`'), ""},
      {{"--list-logs", "-P"}, kBanner + first + "\n" + second + "\n" + numbered + "\n", ""},
  });
  // A listing ends the run before the run's own log file is made, and before the registry of
  // servers is opened.
  EXPECT_FALSE(Exists(current));
  EXPECT_FALSE(Exists(folder + "QNYVRegistry.mutex"));
  EXPECT_FALSE(Exists(folder + "QNYVRegistry.memory_4096"));

  RunSteps({
      // The purge's own records start today's log file.
      {{"--purge-old-logs"},
       kBanner + "Purging old log files named after " + current + "...\n" + "Logging to " + current + "\n" +
           "... deleting old log file: logfile-20240101.txt (Mon Jan  1 00:00:00 2024)\n"
           "... deleting old log file: logfile-20240102.txt (Tue Jan  2 00:00:00 2024)\n"
           "... deleting old log file: logfile-20240102-0001.txt (Tue Jan  2 12:00:00 2024)\n",
       ""},
      {{"--parsable-output", "--list-logs"}, kBanner + current + "\n", ""},
      {{"--purge-old-logs"},
       kBanner + "Purging old log files named after " + current + "...\n(no log files older than today)\n", ""},
      // The old files go first whatever the order on the command line; the run's own log
      // then starts a fresh file.
      {{"--purge-all-logs", "--purge-old-logs"},
       kBanner + "Purging old log files named after " + current + "...\n(no log files older than today)\n" +
           "Purging all log files named after " + current + "...\n... deleting log file: logfile.txt\n",
       "Logging to " + current + "\n"},
      {{"--purge-all-logs", "--list-logs"},
       kBanner + "Purging all log files named after " + current + "...\n... deleting log file: logfile.txt\n" +
           title + Line("(no log files found)") + Rule('`'),
       ""},
      {{"--list-logs", "-P"}, kBanner, ""},
  });
  EXPECT_FALSE(Exists(current));
  EXPECT_TRUE(Exists(unrelated));
}

TEST_F(LogCommandsPellixTest, AnotherLogFileNamedOnTheCommandLine) {
  const std::string other = home.path() + "/other/";
  ASSERT_TRUE(MakeFolder(other));
  const std::string log = other + "app.log";
  const std::string backup = other + "app-20240101.log";
  WriteLogFile(log, time(nullptr));
  WriteLogFile(backup, kFirst);
  RunSteps({
      {{"-Vf", log, "--list-logs", "-P"}, kBanner + backup + "\n" + log + "\n", ""},
      {{"-Vf", log, "--purge-all-logs"},
       kBanner + "Purging all log files named after " + log + "...\n... deleting log file: app-20240101.log\n" +
           "... deleting log file: app.log\n",
       "Logging to " + log + "\n"},
  });
  // The run's own records went on into a fresh file at that path, not into the deleted one.
  EXPECT_TRUE(Exists(log));
  // The default log's backups are not touched.
  EXPECT_TRUE(Exists(first));
  EXPECT_TRUE(Exists(numbered));
}

// A listing is a local matter: a registered, running server hears nothing of it.
TEST(LogCommandsStandInTest, ListingContactsNoServer) {
  testsupport::StandIn server;
  ASSERT_TRUE(server.Start());
  const std::string current = server.Home() + "/.config/qnzrp/logfile.txt";
  const testsupport::ProgramResult run = server.RunPellix({"--list-logs", "-P"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(server.Requests(), std::vector<std::string>{});
  EXPECT_FALSE(Exists(current));
  // The same server does hear a run that goes on past the log-file commands.
  const testsupport::ProgramResult purge = server.RunPellix({"--purge-old-logs"});
  EXPECT_EQ(purge.exitCode, 0) << purge.err;
  EXPECT_TRUE(server.WaitForAnswers("qn.zrp.GetServerEventAddress", 1, 5000));
}

}  // namespace
