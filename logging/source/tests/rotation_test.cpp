/*
 * Tests size-based and date-based rotation of FileLogHandler. Covered cases are dated backups with
 * numbered fallbacks, moving a previous day's file aside when the log is opened, passing over
 * names held by links, running out of backup names, listing the log with its backups and old logs,
 * and keeping the log when a backup copy fails. Each test runs its body through RunWithPrivateHome
 * under a ScopedBareLogger, so only the recorder and file handler the test adds receive records.
 * The recorder's messages are checked for the progress and error reports the handler emits while
 * rotating.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "fileloghandler.h"
#include "logfiletestutil.h"
#include "osutils.h"
#include "recordinghandler.h"
#include "temphome.h"

namespace {

// stat follows links, so a link to nothing counts as absent; the link test relies on this to check
// that no file appeared at the link's target.
bool Exists(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0;
}

time_t ModificationTime(const std::string& path) {
  struct stat status = {};
  // When stat fails, the zeroed struct makes the result 0.
  stat(path.c_str(), &status);
  return status.st_mtime;
}

// Noon yesterday, local time: safely before today's midnight.
time_t YesterdayNoon() {
  const time_t now = time(nullptr);
  tm local = {};
  localtime_r(&now, &local);
  local.tm_hour = 12;
  local.tm_min = 0;
  local.tm_sec = 0;
  // On the first of a month tm_mday becomes 0, which mktime normalises to the last day of the
  // month before.
  local.tm_mday -= 1;
  // -1 lets mktime work out daylight saving for that day instead of carrying over today's flag.
  local.tm_isdst = -1;
  return mktime(&local);
}

TEST(LogRotationTest, RotatesBySizeIntoTodaysBackup) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string folder = GetHomeDirectory();
    const std::string path = folder + "app.log";
    FileLogHandler* handler = AddFileHandler(path, false);
    handler->Log(TestRecord("first"));
    // The size of the file holding exactly one record, used as the rotation threshold below.
    const uint64_t size = handler->GetCurrentFileSize();
    ASSERT_GT(size, 0u);
    const std::string before = testsupport::ReadFileText(path);
    const std::string backup = folder + "app" + DateSuffix(time(nullptr)) + ".log";

    // Below the size nothing moves; a file of exactly the size rotates at once.
    handler->SetMaxSize(size + 1);
    EXPECT_FALSE(Exists(backup));
    // No record is logged between this call and the checks, so changing the limit alone runs the
    // size check and rotates.
    handler->SetMaxSize(size);
    EXPECT_EQ(before, testsupport::ReadFileText(backup));
    // After rotation the log restarts empty at the same path.
    EXPECT_EQ("", testsupport::ReadFileText(path));
    EXPECT_TRUE(Contains(console->messages(), "Log file is " + std::to_string(size) + " bytes, rotating..."));
    EXPECT_TRUE(Contains(console->messages(), "Rotating log into " + backup + "..."));
    EXPECT_TRUE(Contains(console->messages(), "... done!"));

    // An empty file never rotates by size, however long the pending text.
    const std::string longText(static_cast<size_t>(size) * 3, 'l');
    handler->Log(TestRecord(longText));
    // The long record, three times the limit, lands whole in the empty file.
    EXPECT_EQ((std::vector<std::string>{longText}), LoggedMessages(testsupport::ReadFileText(path)));
    // The next write would pass the size: the file moves to the next numbered backup first.
    handler->Log(TestRecord("second"));
    // The first rotation already took the plain dated name, so this one gets the -0001 suffix.
    const std::string numbered = folder + "app" + DateSuffix(time(nullptr)) + "-0001.log";
    EXPECT_EQ((std::vector<std::string>{longText}), LoggedMessages(testsupport::ReadFileText(numbered)));
    EXPECT_EQ((std::vector<std::string>{"second"}), LoggedMessages(testsupport::ReadFileText(path)));
  });
}

TEST(LogRotationTest, OldFileMovesToYesterdaysBackupWhenOpened) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string folder = GetHomeDirectory();
    const std::string path = folder + "app.log";
    const time_t yesterday = YesterdayNoon();
    testsupport::WriteFileText(path, "yesterday's line\n");
    // Dating the file at yesterday noon puts it before today's midnight, which is what makes
    // opening move it aside.
    ASSERT_TRUE(SetFileTime(path, yesterday));

    FileLogHandler* handler = AddFileHandler(path, true);
    handler->Log(TestRecord("today's line"));
    // Closing before reading lets any text the buffering handler held back reach the file.
    handler->Close();

    const std::string backup = folder + "app" + DateSuffix(yesterday) + ".log";
    EXPECT_EQ("yesterday's line\n", testsupport::ReadFileText(backup));
    // The backup keeps yesterday's modification time, and its name carries yesterday's date rather
    // than today's.
    EXPECT_EQ(yesterday, ModificationTime(backup));
    const std::string today = testsupport::ReadFileText(path);
    // A fresh log begins with a header line starting "*** ".
    EXPECT_EQ("*** ", today.substr(0, 4));
    EXPECT_EQ((std::vector<std::string>{"today's line"}), LoggedMessages(today));
    const std::vector<std::string> messages = console->messages();
    EXPECT_TRUE(Contains(messages, "Moving old log file out of the way..."));
    EXPECT_TRUE(Contains(messages, "Logging to " + path));
  });
}

// A link under the backup's name, even one to nothing, holds that name: the backup goes to the
// next one, and nothing is made at the link's target.
TEST(LogRotationTest, LinkUnderTheBackupsNameIsPassedOver) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    const std::string folder = GetHomeDirectory();
    const std::string path = folder + "app.log";
    const std::string dated = folder + "app" + DateSuffix(time(nullptr));
    const std::string target = folder + "someone-elses.txt";
    // The link dangles: someone-elses.txt does not exist yet, and the check below confirms
    // rotation did not create it.
    ASSERT_EQ(0, symlink(target.c_str(), (dated + ".log").c_str()));
    FileLogHandler* handler = AddFileHandler(path, false);
    handler->Log(TestRecord("rotated"));
    // A limit of 1 byte rotates any non-empty file at once.
    handler->SetMaxSize(1);
    EXPECT_EQ((std::vector<std::string>{"rotated"}), LoggedMessages(testsupport::ReadFileText(dated + "-0001.log")));
    EXPECT_FALSE(Exists(target));
  });
}

TEST(LogRotationTest, NumberedBackupsRunOutAfterOneHundredNames) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string folder = GetHomeDirectory();
    const std::string path = folder + "app.log";
    const std::string dated = folder + "app" + DateSuffix(time(nullptr));
    // Ninety-nine names are taken here (the plain dated one and -0001 to -0098), leaving -0099 as
    // the hundredth and last free name.
    testsupport::WriteFileText(dated + ".log", "taken\n");
    for (int counter = 1; counter <= 98; ++counter) {
      char name[16];
      snprintf(name, sizeof name, "-%04d.log", counter);
      testsupport::WriteFileText(dated + name, "taken\n");
    }
    FileLogHandler* handler = AddFileHandler(path, false);
    handler->Log(TestRecord("fills the last name"));
    handler->SetMaxSize(1);
    EXPECT_EQ((std::vector<std::string>{"fills the last name"}),
              LoggedMessages(testsupport::ReadFileText(dated + "-0099.log")));

    handler->Log(TestRecord("has nowhere to go"));
    // Raising the limit to 2 still leaves the file over it, so rotation is tried again with every
    // name taken; it fails and the record stays in the log.
    handler->SetMaxSize(2);
    EXPECT_TRUE(Contains(console->messages(), "All 100 existing files at " + dated + ".log exist, cannot rotate"));
    EXPECT_EQ((std::vector<std::string>{"has nowhere to go"}), LoggedMessages(testsupport::ReadFileText(path)));
  });
}

TEST(LogRotationTest, ListsTheLogAndItsBackupsOldestFirst) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    // A subfolder keeps the listing apart from anything else in the private home.
    const std::string folder = GetHomeDirectory() + "logs/";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const time_t now = time(nullptr);
    const time_t yesterday = YesterdayNoon();
    struct NamedFile {
      const char* name;
      time_t modified;
    };
    // Only the log and its dated or dated-and-numbered backups should be listed; the .bak,
    // prefixed, non-date suffix, extra-extension, lock and unrelated files must be passed over.
    const NamedFile files[] = {
        {"logfile.txt", now},
        {"logfile-20240101.txt", yesterday - 300},
        {"logfile-20240101-0001.txt", yesterday - 200},
        {"logfile-20240102.txt", yesterday},
        {"logfile.txt.bak", yesterday},
        {"xlogfile.txt", yesterday},
        {"logfile-abc.txt", yesterday},
        {"logfile.old.txt", yesterday},
        {".logfile.lock", yesterday},
        {"other.txt", yesterday},
    };
    for (const NamedFile& file : files) {
      testsupport::WriteFileText(folder + file.name, "x\n");
      ASSERT_TRUE(SetFileTime(folder + file.name, file.modified));
    }
    // A standalone logger and a handler on the stack are enough here, since only the listing is
    // tested and no record is written.
    Logger logger(false);
    FileLogHandler handler(logger);
    handler.SetFileName(folder + "logfile.txt");

    std::vector<std::string> listed;
    for (const LogFileInfo& info : handler.GetLogs()) listed.push_back(info.path);
    // Oldest first by modification time: yesterday-300, yesterday-200, yesterday, then the current
    // log at now.
    EXPECT_EQ((std::vector<std::string>{folder + "logfile-20240101.txt", folder + "logfile-20240101-0001.txt",
                                        folder + "logfile-20240102.txt", folder + "logfile.txt"}),
              listed);

    std::vector<std::string> old;
    // Old logs are those modified before today's midnight, so the current log, written at now, is
    // left out.
    for (const LogFileInfo& info : handler.GetOldLogs()) {
      old.push_back(info.path);
      EXPECT_LT(info.modificationTime, now);
    }
    EXPECT_EQ((std::vector<std::string>{folder + "logfile-20240101.txt", folder + "logfile-20240101-0001.txt",
                                        folder + "logfile-20240102.txt"}),
              old);
  });
}

// Callers delete what the old-log listing returns: without a known midnight it must be empty.
// The handler is one of the logger's, so the record about the clock reaches it while it lists:
// it must pass that record by instead of waiting for its own lock (a child that hangs is killed).
TEST(LogRotationTest, UnknownMidnightListsNoOldLogs) {
  RunWithPrivateHome(
      [] {
        ScopedBareLogger bare;
        RecordingHandler* console = bare.AddRecorder();
        const std::string path = GetHomeDirectory() + "logfile.txt";
        testsupport::WriteFileText(path, "x\n");
        ASSERT_TRUE(SetFileTime(path, YesterdayNoon()));
        FileLogHandler* handler = AddFileHandler(path, true);
        // With a working clock the one file from yesterday counts as old.
        EXPECT_EQ(1u, handler->GetOldLogs().size());
        // No midnight can be worked out from LLONG_MAX, so the listing must be empty instead of
        // treating every file as old.
        EXPECT_TRUE(handler->GetOldLogs(LLONG_MAX).empty());
        EXPECT_TRUE(Contains(console->messages(), "The clock is broken.  I have no idea what today is."));
        int64_t midnight = 0;
        EXPECT_FALSE(FileLogHandler::GetMidnightTime(LLONG_MAX, &midnight));
      },
      60);
}

TEST(LogRotationTest, NameWithoutExtension) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    const std::string folder = GetHomeDirectory();
    FileLogHandler* handler = AddFileHandler(folder + "plain", false);
    handler->Log(TestRecord("before"));
    // The lock file is the log's name with a leading dot and ".lock" in place of any extension:
    // logfile.txt gives .logfile.lock, and plain gives .plain.lock.
    EXPECT_TRUE(Exists(folder + ".plain.lock"));
    handler->SetMaxSize(1);
    // The rotation already happened on SetMaxSize, so this record starts the new file.
    handler->Log(TestRecord("after"));
    // With no extension in the name, the date suffix is simply appended.
    const std::string backup = folder + "plain" + DateSuffix(time(nullptr));
    EXPECT_EQ((std::vector<std::string>{"before"}), LoggedMessages(testsupport::ReadFileText(backup)));
    std::vector<std::string> listed;
    for (const LogFileInfo& info : handler->GetLogs()) listed.push_back(info.path);
    // The listing has the backup and the log, but not the lock file.
    ASSERT_EQ(2u, listed.size());
    EXPECT_TRUE(Contains(listed, backup));
    EXPECT_TRUE(Contains(listed, folder + "plain"));
  });
}

// A backup that could not be written completely must not cost the log its lines: here the
// process may not write files past 8 KiB, so the copy of a 20 KB log fails when it is flushed.
TEST(LogRotationTest, IncompleteBackupLeavesTheLogAlone) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string folder = GetHomeDirectory();
    const std::string path = folder + "app.log";
    std::string old;
    for (int i = 0; old.size() < 20000; ++i) old += "old line " + std::to_string(i) + "\n";
    testsupport::WriteFileText(path, old);
    FileLogHandler* handler = AddFileHandler(path, false);
    handler->Log(TestRecord("opens"));

    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // killing the test process.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {8192, 8192};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    // The roughly 20 KB file is over 1000 bytes, so this rotates, and copying it into the backup
    // runs past the 8192-byte limit.
    handler->SetMaxSize(1000);

    const std::string backup = folder + "app" + DateSuffix(time(nullptr)) + ".log";
    // The log must still begin with all the old lines; the records logged after them are not
    // compared.
    EXPECT_EQ(old, testsupport::ReadFileText(path).substr(0, old.size()));
    // The incomplete backup must not be left behind.
    EXPECT_FALSE(Exists(backup));
    EXPECT_TRUE(Contains(console->messages(), "Log file backup to " + backup + " failed: File too large"));
  });
}

}  // namespace
