// The pellix program as a user sees it: standard output, standard error and the exit status.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "osutils.h"
#include "pellixapplication.h"
#include "programrunner.h"
#include "temphome.h"

namespace {

using testsupport::ProgramOptions;
using testsupport::ProgramResult;

const char kBanner[] = "Sarvel Command Line Interface\n";
constexpr int kFailureStatus = 255;  // main's -1

const std::string& HelpText() {
  static const std::string text = testsupport::ReadFileText(PELLIX_HELP_GOLDEN);
  return text;
}

// Runs pellix with a private home: its log file and registry land there, and no server of
// the machine's user is ever seen.
ProgramResult RunPellix(const std::string& home, const std::vector<std::string>& args, bool posixlyCorrect = false) {
  ProgramOptions options;
  options.env["HOME"] = home;
  options.env["USERPROFILE"] = std::nullopt;
  options.env["QN_ZRP_ADDRESS"] = std::nullopt;
  options.env["ZRP_TEST_DIR"] = std::nullopt;
  options.env["QNLOG_COLOR"] = std::nullopt;
  options.env["POSIXLY_CORRECT"] = posixlyCorrect ? std::optional<std::string>("1") : std::nullopt;
  ProgramResult result = testsupport::RunProgram(testsupport::PellixBinaryPath(), args, options);
  EXPECT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.err;
  EXPECT_FALSE(result.timedOut);
  return result;
}

std::string LogFile(const std::string& home) { return home + "/.config/qnzrp/logfile.txt"; }

// What the first run in a home writes on standard error once it sets up its log file.
std::string LoggingTo(const std::string& home) { return "Logging to " + LogFile(home) + "\n"; }

class PellixProgramTest : public testing::Test {
 protected:
  ProgramResult RunPellix(const std::vector<std::string>& args) { return ::RunPellix(home.path(), args); }
  std::string LogFile() const { return ::LogFile(home.path()); }

  testsupport::ScopedTempDir home;
};

TEST_F(PellixProgramTest, NoCommandShowsTheHelpAndFails) {
  const ProgramResult run = RunPellix({});
  EXPECT_EQ(run.exitCode, kFailureStatus);
  EXPECT_EQ(run.out, kBanner + HelpText());
  EXPECT_EQ(run.err, "error: expected a command\n");
}

// A refusal ends the run before the log file is set up; an accepted command line gets that far.
TEST(PellixProgramTableTest, CommandLinesAndWhatTheyShow) {
  const struct {
    std::vector<std::string> args;
    int status;
    bool help;
    const char* err;  // nullptr: getopt_long's own diagnostic
    bool posixlyCorrect = false;
  } cases[] = {
      {{"-h"}, 0, true, ""},
      {{"-n", "d1", "-o", "d2"}, kFailureStatus, false,
       "error: -o/--unmap-device must be specified before -n/--map-device\n"},
      {{"-M", "c1"}, kFailureStatus, true, "error: Invalid channel --> device mapping pair count\n"},
      {{"--connect", "0", "-c"}, kFailureStatus, false, "error: Invalid port, expected a positive integer\n"},
      {{"-cx"}, kFailureStatus, true, ""},
      {{"--list-dev"}, kFailureStatus, true, nullptr},
      {{"--nonsense"}, kFailureStatus, true, nullptr},
      // The refusal after the plain word is never read when parsing stops at that word.
      {{"word", "-M", "c1"}, 0, false, "", true},
      {{"word", "-M", "c1"}, kFailureStatus, true, "error: Invalid channel --> device mapping pair count\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.posixlyCorrect ? " with POSIXLY_CORRECT" : ""));
    const testsupport::ScopedTempDir home;
    const ProgramResult run = RunPellix(home.path(), c.args, c.posixlyCorrect);
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_EQ(run.out, kBanner + (c.help ? HelpText() : std::string()));
    if (c.err == nullptr) {
      EXPECT_EQ(run.err.rfind(testsupport::PellixBinaryPath() + ": ", 0), 0u) << run.err;
    } else if (c.status == 0) {
      EXPECT_EQ(run.err, c.err + LoggingTo(home.path()));
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(FileExists(LogFile(home.path())), c.status == 0);
  }
}

TEST_F(PellixProgramTest, ListingLogsEndsTheRunBeforeTheLogFileIsSetUp) {
  const ProgramResult listing = RunPellix({"--list-logs"});
  EXPECT_EQ(listing.exitCode, 0) << listing.err;
  EXPECT_EQ(listing.out.rfind(kBanner, 0), 0u);
  EXPECT_FALSE(FileExists(LogFile()));

  // Any other run sets up the file log.
  const ProgramResult other = RunPellix({"-P"});
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(other.out, kBanner);
  EXPECT_EQ(other.err, LoggingTo(home.path()));
  EXPECT_TRUE(FileExists(LogFile()));
}

// The command line is logged as text, never used as a format. With parsable output the record
// goes to standard error, as every ordinary record does.
TEST_F(PellixProgramTest, VerboseRunLogsTheCommandLineAsGiven) {
  const ProgramResult run = RunPellix({"-V4", "-P", "--device", "%s%n%s%x"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string invocation = "Invoked as: " + testsupport::PellixBinaryPath() + " -V4 -P --device %s%n%s%x\n";
  EXPECT_NE(run.err.find(invocation), std::string::npos) << run.err;
  EXPECT_EQ(run.out, kBanner);
  EXPECT_NE(testsupport::ReadFileText(LogFile()).find("Invoked as: "), std::string::npos);
}

TEST(PellixApplicationTest, VersionStringNamesTheBuildDate) {
  const std::string version = PellixApplication::GetVersionString();
  // The compiler's date: month abbreviation, day padded with a blank, four-digit year.
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(2\.0 \(built [A-Z][a-z]{2} [ 123][0-9] [0-9]{4}\))")))
      << version;
}

}  // namespace
