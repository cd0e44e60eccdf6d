/*
 * Tests the frontend's log-file commands (listing, purging old backups and purging every log file)
 * as direct library calls. Each test runs in a forked child with its own temporary HOME, so the
 * configuration folder that is cached per process starts fresh. DatedBackups lays out backups
 * whose modification times are chosen, and the expected text is compared against captured standard
 * output. Several tests also check which file handler the logger holds after a command, and where
 * later records land.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "earlierlogfile.h"
#include "fileloghandler.h"
#include "forkedchild.h"
#include "logger.h"
#include "osutils.h"
#include "sarvelfrontend.h"
#include "temphome.h"

namespace {

// 2024-01-01 00:00:00 and 2024-01-02 12:00:00 UTC.
constexpr time_t kFirstOfJanuary = 1704067200;
// This is the numbered backup's time. Its name carries only a date, but the deletion line shows
// 12:00:00, so the reported time is the file's modification time.
constexpr time_t kSecondOfJanuaryNoon = 1704196800;

// The subclass exists only to switch the table printer between bordered and plain output. Plain
// output prints one path per line.
class LogCommands : public SarvelFrontend {
 public:
  void SetBordered(bool bordered) { GetTablePrinter().SetBordered(bordered); }
};

// The folder holding two dated backups, today's log and a file of another name.
struct DatedBackups {
  // Members are initialized in declaration order, so folder must stay declared first. Otherwise
  // the paths below would be built from an empty string.
  std::string folder = GetUserConfigDirectory();
  std::string first = folder + "logfile-20240101.txt";
  std::string second = folder + "logfile-20240102-0001.txt";
  std::string current = folder + "logfile.txt";
  std::string unrelated = folder + "logfile.txt.bak";

  // The current log gets the present time, so it counts as today's and survives the old-file
  // purge. The unrelated file is old but must survive both purges because its name is not a
  // rotation name.
  void Create() const {
    WriteLogFile(first, kFirstOfJanuary);
    WriteLogFile(second, kSecondOfJanuaryNoon);
    WriteLogFile(current, time(nullptr));
    WriteLogFile(unrelated, kFirstOfJanuary);
  }
};

// Rule is 122 characters wide, and Line pads the text to 120 columns between bars. For example,
// Line("ab") gives "|ab", then 118 spaces, then "|\n". The text must be at most 120 characters.
std::string Rule(char corner) { return corner + std::string(120, '-') + corner + "\n"; }
std::string Line(const std::string& text) { return "|" + text + std::string(120 - text.size(), ' ') + "|\n"; }

// Runs the body in a child with a private HOME, since the configuration folder is cached
// per process; the child's checks carry over.
void InPrivateHome(const std::function<void()>& body) {
  // HOME is replaced inside the child, so the parent's HOME is never touched. The child exits with
  // 1 if any check failed there, and the parent's exit-code check carries that failure back
  // together with the child's output.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([&] {
    testsupport::ScopedTempHome home;
    body();
    return testsupport::ChildHasFailed() ? 1 : 0;
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(LogCommandsTest, ListsPurgesOldThenAllAndListsAgain) {
  InPrivateHome([] {
    const DatedBackups files;
    files.Create();
    LogCommands frontend;
    // Each command must return true and write nothing to standard error; only standard output is
    // returned for comparison.
    const auto capture = [](const std::function<bool()>& command) {
      testsupport::CapturedOutput out(STDOUT_FILENO);
      testsupport::CapturedOutput err(STDERR_FILENO);
      EXPECT_TRUE(command());
      EXPECT_EQ(err.Text(), "");
      return out.Text();
    };

    // The listing shows the backups in date order, with the current log last.
    EXPECT_EQ(capture([&] { return frontend.ListLogs(); }),
              Rule('.') + Line("Log files named after " + files.current) + Rule('+') + Line(files.first) +
                  Line(files.second) + Line(files.current) + Rule('`'));
    frontend.SetBordered(false);
    EXPECT_EQ(capture([&] { return frontend.ListLogs(); }), files.first + "\n" + files.second + "\n" + files.current + "\n");

    // Only the two old backups go. The current log has today's time, and the .bak file has another
    // name.
    EXPECT_EQ(capture([&] { return frontend.PurgeOldLogs(); }),
              "Purging old log files named after " + files.current + "...\n"
              "... deleting old log file: logfile-20240101.txt (Mon Jan  1 00:00:00 2024)\n"
              "... deleting old log file: logfile-20240102-0001.txt (Tue Jan  2 12:00:00 2024)\n");
    EXPECT_EQ(capture([&] { return frontend.ListLogs(); }), files.current + "\n");
    EXPECT_EQ(capture([&] { return frontend.PurgeOldLogs(); }),
              "Purging old log files named after " + files.current + "...\n(no log files older than today)\n");

    EXPECT_EQ(capture([&] { return frontend.PurgeAllLogs(); }),
              "Purging all log files named after " + files.current + "...\n... deleting log file: logfile.txt\n");
    EXPECT_EQ(capture([&] { return frontend.ListLogs(); }), "");
    frontend.SetBordered(true);
    EXPECT_EQ(capture([&] { return frontend.ListLogs(); }),
              Rule('.') + Line("Log files named after " + files.current) + Line("(no log files found)") + Rule('`'));
    // No log file exists when this purge starts, so the purge's own records create it: the
    // "Logging to" line appears, and that same file is then deleted.
    EXPECT_EQ(capture([&] { return frontend.PurgeAllLogs(); }),
              "Purging all log files named after " + files.current + "...\n"
              "Logging to " + files.current + "\n"
              "... deleting log file: logfile.txt\n");

    // Only the log's own files went; the temporary handler is gone and left no log behind.
    EXPECT_TRUE(FileExists(files.unrelated));
    EXPECT_FALSE(FileExists(files.current));
    // The commands leave no file handler registered on the logger.
    EXPECT_EQ(GetLogger().GetFileHandler(), nullptr);
  });
}

// A listing alone must not create today's log file.
TEST(LogCommandsTest, ListingCreatesNoLogFile) {
  InPrivateHome([] {
    const std::string current = GetUserConfigDirectory() + "logfile.txt";
    LogCommands frontend;
    testsupport::CapturedOutput out(STDOUT_FILENO);
    EXPECT_TRUE(frontend.ListLogs());
    EXPECT_EQ(out.Text(), Rule('.') + Line("Log files named after " + current) + Line("(no log files found)") + Rule('`'));
    EXPECT_FALSE(FileExists(current));
  });
}

// A handler set up before the command (another log path on the command line) is the one
// visited, and it stays registered with its path.
TEST(LogCommandsTest, UseTheFileHandlerAlreadySetUp) {
  InPrivateHome([] {
    const DatedBackups defaults;
    defaults.Create();
    const std::string folder = defaults.folder + "elsewhere/";
    ASSERT_TRUE(CreateDirectoryIfMissing(folder));
    const std::string current = folder + "app.log";
    const std::string backup = folder + "app-20240101.log";
    WriteLogFile(backup, kFirstOfJanuary);
    // The handler is given another path before its first record, which opens the log there. The
    // commands should then work from that path instead of the default one.
    auto* handler = dynamic_cast<FileLogHandler*>(GetLogger().GetOrCreateHandler(LOG_TARGET_FILE));
    ASSERT_NE(handler, nullptr);
    handler->SetFileName(current);
    QNLOG_RAW(LOG_INFO, "%s", "opens the log");
    LogCommands frontend;
    frontend.SetBordered(false);
    {
      testsupport::CapturedOutput out(STDOUT_FILENO);
      EXPECT_TRUE(frontend.ListLogs());
      EXPECT_TRUE(frontend.PurgeOldLogs());
      EXPECT_EQ(out.Text(), backup + "\n" + current + "\n" + "Purging old log files named after " + current +
                                "...\n... deleting old log file: app-20240101.log (Mon Jan  1 00:00:00 2024)\n");
    }
    // The backup beside the other path is deleted, the default folder's backups stay, and the same
    // handler remains registered with its path unchanged.
    EXPECT_FALSE(FileExists(backup));
    EXPECT_TRUE(FileExists(defaults.first));
    EXPECT_EQ(GetLogger().GetFileHandler(), handler);
    EXPECT_EQ(handler->GetFileName(), current);
  });
}

// Purging every file deletes the log the running handler writes to; what the run logs after
// the purge must land in a fresh file at the same path, not in the deleted one.
TEST(LogCommandsTest, RecordsAfterPurgingAllReachAFreshLogFile) {
  InPrivateHome([] {
    const std::string current = GetUserConfigDirectory() + "logfile.txt";
    // The first record goes into the default log file, which the purge deletes. The record after
    // the purge must appear in the file read back, while the earlier one must not.
    auto* handler = dynamic_cast<FileLogHandler*>(GetLogger().GetOrCreateHandler(LOG_TARGET_FILE));
    ASSERT_NE(handler, nullptr);
    QNLOG_RAW(LOG_INFO, "%s", "before the purge");
    LogCommands frontend;
    EXPECT_TRUE(frontend.PurgeAllLogs());
    EXPECT_FALSE(FileExists(current));
    QNLOG_RAW(LOG_INFO, "%s", "after the purge");
    handler->Close();
    const std::string text = testsupport::ReadFileText(current);
    EXPECT_NE(text.find("after the purge"), std::string::npos) << text;
    EXPECT_EQ(text.find("before the purge"), std::string::npos) << text;
  });
}

// A null visitor makes the call fail with a message on standard error, and it must not leave a
// handler registered.
TEST(LogCommandsTest, AnEmptyVisitorIsRefused) {
  InPrivateHome([] {
    LogCommands frontend;
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_FALSE(frontend.RunOnFileLogHandler(nullptr));
    EXPECT_NE(err.Text().find("no visitor given"), std::string::npos);
    EXPECT_EQ(GetLogger().GetFileHandler(), nullptr);
  });
}

}  // namespace
