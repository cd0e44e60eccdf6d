/*
 * Tests the start-up of file logging. Each test runs the set-up in a child process with a private
 * home, then checks what the child printed on standard output and standard error and what its log
 * file holds. RunSetUp calls the test's `prepare` step first, then InitializeFileLogging. It
 * passes the chosen log path back to the parent through a file, logs one record and resets the
 * logger. The parent then reads the log and any dated backups beside it. The cases cover the
 * default path, moving an older day's log aside, the test-folder variable, a file named on the
 * command line, a removed handler, folders or a home that cannot be written, and a scope that
 * sends records to standard error only.
 */
#include "filelogging.h"

#include <unistd.h>

#include <ctime>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "fileloghandler.h"
#include "forkedchild.h"
#include "logfiletestutil.h"
#include "loggingoptions.h"
#include "osutils.h"
#include "recordinghandler.h"
#include "temphome.h"

namespace {

// A run of the set-up in a child with a private home: what it printed and what its log holds.
struct SetUpRun {
  std::string out;
  std::string err;
  std::string logPath;
  std::string logText;
  std::string backups;  // the dated backups beside the log, one after the other
};

// `prepare` runs first (options, files); the set-up follows, then one ordinary record.
SetUpRun RunSetUp(const std::function<void()>& prepare) {
  testsupport::ScopedTempHome home;
  const std::string resultFile = home.path() + "/result-path";
  // The lambda's return value becomes the child's exit code, which the check after it expects to
  // be 0, so the early return of 1 turns a missing file handler into a failed test.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([&] {
    prepare();
    InitializeFileLogging();
    auto* file = dynamic_cast<FileLogHandler*>(GetLogger().GetFileHandler());
    EXPECT_NE(nullptr, file);
    if (file == nullptr) return 1;
    EXPECT_NE(nullptr, file->stream());
    // The child's memory is not visible to the parent, so the path travels through a file in the
    // temporary home and is read back after the child ends.
    testsupport::WriteFileText(resultFile, file->GetFileName());
    QNLOG_INFO("after the set-up");
    // Resetting before the child returns lets the buffered record reach the file that the parent
    // reads.
    GetLogger().Reset(false);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  SetUpRun run;
  run.out = outcome.out;
  run.err = outcome.err;
  run.logPath = testsupport::ReadFileText(resultFile);
  run.logText = testsupport::ReadFileText(run.logPath);
  // `folder + name` below relies on the directory name ending in a separator.
  const std::string folder = GetDirectoryName(run.logPath);
  for (const std::string& name : ListDirectory(folder)) {
    // A starts-with test on the base name without its extension plus a dash. For "logfile.txt" the
    // prefix is "logfile-", which matches the dated backups but not the live log. Matches are
    // joined in listing order.
    if (name.rfind(StripExtension(GetBaseName(run.logPath)) + "-", 0) == 0) {
      run.backups += testsupport::ReadFileText(folder + name);
    }
  }
  return run;
}

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(FileLoggingTest, FirstRunAnnouncesTheLogOnStandardErrorOnly) {
  const SetUpRun run = RunSetUp([] {});
  EXPECT_EQ(GetBaseName(run.logPath), "logfile.txt");
  EXPECT_TRUE(Has(run.logPath, "/.config/qnzrp/"));
  EXPECT_TRUE(Has(run.err, "Logging to " + run.logPath + "\n")) << run.err;
  // Records of the set-up reach neither standard output nor the file.
  EXPECT_EQ("I [RunSetUp] after the set-up\n", run.out);
  // A fresh log opens with the "*** " header line, not with the announcement that went to standard
  // error.
  EXPECT_EQ("*** ", run.logText.substr(0, 4));
  EXPECT_FALSE(Has(run.logText, "Logging to"));
  EXPECT_EQ((std::vector<std::string>{"after the set-up"}), LoggedMessages(run.logText));
}

TEST(FileLoggingTest, LaterDayMovesTheOldLogAsideFirst) {
  const SetUpRun run = RunSetUp([] {
    const std::string path = FileLogHandler::GetDefaultFileName();
    testsupport::WriteFileText(path, "from an earlier day\n");
    // The file time is set three days back so the set-up sees a log from an earlier day and
    // rotates it before opening a new one.
    SetFileTime(path, time(nullptr) - 3 * 24 * 60 * 60);
  });
  EXPECT_TRUE(Has(run.err, "Moving old log file out of the way...\n")) << run.err;
  EXPECT_TRUE(Has(run.err, "Rotating log into ")) << run.err;
  EXPECT_TRUE(Has(run.err, "Logging to " + run.logPath + "\n")) << run.err;
  EXPECT_FALSE(Has(run.out, "Rotating")) << run.out;
  EXPECT_EQ("*** ", run.logText.substr(0, 4));
  EXPECT_FALSE(Has(run.logText, "from an earlier day"));
  // The old text turns up only in the backups, whole.
  EXPECT_EQ("from an earlier day\n", run.backups);
}

TEST(FileLoggingTest, TestFolderVariableMovesTheDefaultLog) {
  testsupport::ScopedTempDir dir;
  testsupport::ScopedEnv testDir("ZRP_TEST_DIR", dir.path());
  const SetUpRun run = RunSetUp([] {});
  // With the variable set, the default log is ZRPTests.log in that folder instead of the one under
  // the home.
  EXPECT_EQ(dir.path() + "/ZRPTests.log", run.logPath);
  EXPECT_EQ((std::vector<std::string>{"after the set-up"}), LoggedMessages(run.logText));
}

TEST(FileLoggingTest, FileNamedOnTheCommandLineWinsOverTheTestFolder) {
  testsupport::ScopedTempDir dir;
  testsupport::ScopedEnv testDir("ZRP_TEST_DIR", dir.path());
  const std::string chosen = dir.path() + "/chosen.log";
  const SetUpRun run = RunSetUp([&chosen] {
    char program[] = "pellix";
    char option[] = "-Vf";
    std::string name = chosen;
    char* argv[] = {program, option, name.data(), nullptr};
    // argv holds "-Vf" followed by the file name, so the next index getopt would read is 2, the
    // name taken as the option's argument; argc is 3.
    optind = 2;
    EXPECT_TRUE(HandleLoggingOption('V', "f", 3, argv, nullptr, GetLogger()));
  });
  EXPECT_EQ(chosen, run.logPath);
}

TEST(FileLoggingTest, RemovedFileHandlerComesBackWithDefaults) {
  const SetUpRun run = RunSetUp([] {
    Logger& logger = GetLogger();
    FileLogHandler* file = logger.GetOrCreateFileHandler();
    file->SetBuffering(false);
    file->SetMaxSize(1000);
    char program[] = "pellix";
    char* argv[] = {program, nullptr};
    // With no word after "-f", the option removes the file handler. The set-up must then build a
    // new one, with the default name rather than the settings made above.
    optind = 1;
    EXPECT_TRUE(HandleLoggingOption('V', "-f", 1, argv, nullptr, logger));
    EXPECT_EQ(nullptr, logger.GetFileHandler());
  });
  EXPECT_EQ("logfile.txt", GetBaseName(run.logPath));
  EXPECT_EQ((std::vector<std::string>{"after the set-up"}), LoggedMessages(run.logText));
}

TEST(FileLoggingTest, UnwritableTestFolderGivesAnErrorAndARunWithoutFileLog) {
  testsupport::ScopedTempDir dir;
  // A regular file stands where the folder should be, so opening anything inside it fails with
  // "Not a directory".
  const std::string notAFolder = dir.path() + "/file";
  testsupport::WriteFileText(notAFolder, "");
  testsupport::ScopedEnv testDir("ZRP_TEST_DIR", notAFolder);
  testsupport::ScopedTempHome home;
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    InitializeFileLogging();
    for (int i = 0; i < 5; ++i) QNLOG_INFO("still running %d", i);
    QNLOG_ERROR("and reporting");
    GetLogger().Reset(false);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode);
  // The set-up first tries ZRPTests.log, then a fallback logfile.log in the same folder; both
  // failures are reported.
  EXPECT_TRUE(Has(outcome.err, "error: *** failed to open log stream: " + notAFolder + "/ZRPTests.log (Not a directory)\n"))
      << outcome.err;
  EXPECT_TRUE(Has(outcome.err, "error: failed to open fallback " + notAFolder + "/logfile.log (Not a directory)\n"))
      << outcome.err;
  // Reported during the set-up only, not again with every record.
  EXPECT_EQ(outcome.err.find("failed to open log stream"), outcome.err.rfind("failed to open log stream"));
  EXPECT_TRUE(Has(outcome.out, "still running 4\n"));
  EXPECT_TRUE(Has(outcome.err, "and reporting\n"));
}

// A home that cannot be written (a system user's, a container's): the failure to make the
// configuration folder is told once, as a line of its own, and the run goes on without a file log.
TEST(FileLoggingTest, HomeThatCannotBeWrittenIsToldOnceAsALine) {
  testsupport::ScopedTempDir dir;
  const std::string notAFolder = dir.path() + "/home";
  testsupport::WriteFileText(notAFolder, "");
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([&notAFolder] {
    testsupport::ScopedEnv home("HOME", notAFolder);
    // Unsetting USERPROFILE leaves HOME, which names a regular file, as the only home the set-up
    // can use.
    testsupport::ScopedEnv profile("USERPROFILE", std::nullopt);
    InitializeFileLogging();
    QNLOG_ERROR("first");
    QNLOG_INFO("second");
    QNLOG_ERROR("third");
    GetLogger().Reset(false);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  const std::string failure = "Failed to create directory '" + notAFolder + "/.config' (Not a directory)\n";
  EXPECT_TRUE(Has(outcome.err, failure)) << outcome.err;
  EXPECT_EQ(outcome.err.find("Failed to create directory"), outcome.err.rfind("Failed to create directory"))
      << outcome.err;
  // Every record starts a line of its own, on standard error as on standard output.
  for (const std::string& line : TextLines(outcome.err)) {
    // Each line on standard error must begin with the failure or a record prefix, so no record is
    // glued onto the failure message.
    EXPECT_TRUE(line.rfind("Failed to create directory '", 0) == 0 || line.rfind("error: ", 0) == 0 ||
                line.rfind("E [", 0) == 0)
        << line;
  }
  EXPECT_TRUE(Has(outcome.err, "] first\n")) << outcome.err;
  EXPECT_TRUE(Has(outcome.err, "] third\n")) << outcome.err;
  // The one info record is the whole of standard output; the error records went to standard error.
  EXPECT_EQ(1u, TextLines(outcome.out).size()) << outcome.out;
  EXPECT_EQ(0u, outcome.out.rfind("I [", 0)) << outcome.out;
  EXPECT_TRUE(Has(outcome.out, "] second\n")) << outcome.out;
}

TEST(FileLoggingTest, ScopeSendsEveryRecordToStandardErrorOnly) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    testsupport::ScopedTempHome home;
    ScopedBareLogger bare;
    RecordingHandler* recorder = bare.AddRecorder();
    // A filter set before the scope must still be in place after it, as the check below confirms.
    Logger::Filter before = [](const LogRecord&) { return true; };
    GetLogger().SetFilter(before);
    {
      // While the scope lives, records bypass the recorder and go to standard error only; once it
      // ends, normal routing resumes.
      LogToStderrScope scope(GetLogger());
      QNLOG_INFO("inside the scope");
      QNLOG_RAW(LOG_INFO, "raw inside");
    }
    QNLOG_INFO("after the scope");
    EXPECT_EQ((std::vector<std::string>{"after the scope"}), recorder->messages());
    EXPECT_TRUE(static_cast<bool>(GetLogger().GetFilter()));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_EQ("", outcome.out);
  // The raw record is written bare, without a level or origin prefix.
  EXPECT_EQ("I [FileLoggingTest_] inside the scope\nraw inside\n", outcome.err);
}

}  // namespace
