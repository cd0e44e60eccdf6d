// The log-file commands as a user sees them: the real pellix program in a private HOME.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <sstream>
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

// Whether anything, a dangling link included, bears the name.
bool Present(const std::string& path) {
  struct stat status = {};
  return lstat(path.c_str(), &status) == 0;
}

// Standard output without the notice of the log's first line: where that goes is the
// console's business, not these tests'.
std::string WithoutLogNotice(const std::string& out) {
  std::string kept;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Logging to ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// The lines of standard output that report a deletion, in order.
std::vector<std::string> DeletionLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) {
    if (line.rfind("... deleting ", 0) == 0) lines.push_back(line);
  }
  return lines;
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

// The times of the deleted files are UTC whatever the local zone: here 5:45 east and 9:30 west
// of UTC, given as POSIX rules that need no zone files.
TEST_F(LogCommandsPellixTest, PurgedFilesTimesAreUtcInAnyZone) {
  for (const char* zone : {"XYZ-5:45", "ABC+9:30"}) {
    SCOPED_TRACE(zone);
    WriteLogFile(first, kFirst);
    WriteLogFile(second, kSecond);
    WriteLogFile(numbered, kSecondNoon);
    testsupport::ProgramOptions options;
    options.env["TZ"] = zone;
    const testsupport::ProgramResult run =
        testsupport::RunProgram(testsupport::PellixBinaryPath(), {"--purge-old-logs"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ((std::vector<std::string>{
                  "... deleting old log file: logfile-20240101.txt (Mon Jan  1 00:00:00 2024)",
                  "... deleting old log file: logfile-20240102.txt (Tue Jan  2 00:00:00 2024)",
                  "... deleting old log file: logfile-20240102-0001.txt (Tue Jan  2 12:00:00 2024)"}),
              DeletionLines(run.out));
  }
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

// The purges delete what rotation made and nothing else: regular files named exactly as the
// log, its dated backups or its numbered ones. Names that only start alike, and a link, FIFO or
// folder under a backup's name, were put there by someone else and stay, however old.
TEST_F(LogCommandsPellixTest, PurgesTakeOnlyTheNamesRotationMakes) {
  struct Case {
    std::string log;
    std::string stem;
    std::string extension;
    std::vector<std::string> foreign;
  };
  const Case cases[] = {
      {"report.txt", "report", ".txt",
       {"report2.txt", "report2024.txt", "report-1.txt", "report--.txt", "report-2024010.txt",
        "report-202401011.txt", "report-20240101-1.txt", "report-20240101-00001.txt",
        "report-20240101-0001-0001.txt", "report-20240101.txt.txt", "report-20240101.old.txt"}},
      {"notes", "notes", "", {"notes2", "notes-2023", "notes-", "notes-20240101-", "notes-20240101.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::string dir = home.path() + "/" + c.stem + "/";
    ASSERT_TRUE(MakeFolder(dir));
    const std::string victim = home.path() + "/" + c.stem + "-victim";
    WriteLogFile(victim, kFirst);
    for (const std::string& name : c.foreign) WriteLogFile(dir + name, kFirst);
    WriteLogFile(dir + c.stem + "-20240101" + c.extension, kFirst);
    WriteLogFile(dir + c.stem + "-20240101-0001" + c.extension, kSecond);
    // Old entries of other kinds under backup names.
    const std::string fifo = dir + c.stem + "-20240102-0002" + c.extension;
    const std::string link = dir + c.stem + "-20240103" + c.extension;
    const std::string folderEntry = dir + c.stem + "-20240104" + c.extension;
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    ASSERT_EQ(0, symlink(victim.c_str(), link.c_str()));
    ASSERT_TRUE(MakeFolder(folderEntry));
    const timespec old[2] = {{kFirst, 0}, {kFirst, 0}};
    for (const std::string& entry : {fifo, link, folderEntry}) {
      ASSERT_EQ(0, utimensat(AT_FDCWD, entry.c_str(), old, AT_SYMLINK_NOFOLLOW)) << entry;
    }

    const testsupport::ProgramResult run = testsupport::RunProgram(
        testsupport::PellixBinaryPath(), {"-Vf", dir + c.log, "--purge-old-logs", "--purge-all-logs"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ((std::vector<std::string>{
                  "... deleting old log file: " + c.stem + "-20240101" + c.extension + " (Mon Jan  1 00:00:00 2024)",
                  "... deleting old log file: " + c.stem + "-20240101-0001" + c.extension +
                      " (Tue Jan  2 00:00:00 2024)",
                  "... deleting log file: " + c.log}),
              DeletionLines(run.out));
    for (const std::string& name : c.foreign) EXPECT_TRUE(Present(dir + name)) << name;
    for (const std::string& entry : {fifo, link, folderEntry}) EXPECT_TRUE(Present(entry)) << entry;
    EXPECT_EQ("*** earlier run\n", testsupport::ReadFileText(victim));
  }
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
  EXPECT_TRUE(server.WaitForAnswers("qn.zrp.GetServerEventAddress", 1, 60000));
}

// A FIFO named as the log is written as a stream: the reader gets the run's lines, and there
// is no lock file beside it and nothing to list or purge.
TEST_F(LogCommandsPellixTest, FifoNamedAsTheLogIsWrittenAsAStream) {
  const std::string pipe = folder + "pipe";
  ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
  const int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const testsupport::ProgramResult run =
      testsupport::RunProgram(testsupport::PellixBinaryPath(), {"-Vf", pipe, "--purge-all-logs"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(kBanner + "Purging all log files named after " + pipe + "...\n(no log files found)\n",
            WithoutLogNotice(run.out));
  char buffer[4096];
  const ssize_t count = read(reader, buffer, sizeof buffer);
  close(reader);
  ASSERT_GT(count, 0);
  EXPECT_EQ("*** pellix pid ", std::string(buffer, 15));
  struct stat status = {};
  ASSERT_EQ(0, lstat(pipe.c_str(), &status));
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_FALSE(Present(folder + ".pipe.lock"));
}

constexpr char kUnshare[] = "/usr/bin/unshare";
const std::vector<std::string> kPrivateNamespaces = {"--user", "--map-root-user", "--mount", "--pid", "--fork",
                                                     "--mount-proc"};

bool PrivateNamespacesAvailable() {
  std::vector<std::string> args = kPrivateNamespaces;
  args.push_back("true");
  return access(kUnshare, X_OK) == 0 && testsupport::RunProgram(kUnshare, args).exitCode == 0;
}

// As root, a log path that names a device: written as a stream, with no lock file beside it,
// nothing listed and nothing purged; a device under a backup's name is not listed either. Root
// and the devices are those of private namespaces: a private tmpfs over the folder, with the
// null device bound onto two names in it.
TEST(LogCommandsNamespaceTest, DeviceNamedAsTheLogIsWrittenAsAStream) {
  if (!PrivateNamespacesAvailable()) GTEST_SKIP() << "no private user and mount namespaces here";
  const testsupport::ScopedTempHome home;
  const testsupport::ScopedTempDir dir;
  const std::string script = R"(set -e
mount -t tmpfs tmpfs "$1"
cd "$1"
touch null null-20240101
mount --bind /dev/null null
mount --bind /dev/null null-20240101
"$2" -Vf "$1/null" --purge-all-logs -S
"$2" -Vf "$1/null" --list-logs -P
echo "-- after"
ls -A
stat -c %F null
)";
  std::vector<std::string> args = kPrivateNamespaces;
  for (const std::string& arg : {std::string("/bin/sh"), std::string("-c"), script, std::string("sh"), dir.path(),
                                 testsupport::PellixBinaryPath()}) {
    args.push_back(arg);
  }
  const testsupport::ProgramResult run = testsupport::RunProgram(kUnshare, args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(kBanner + "Purging all log files named after " + dir.path() + "/null...\n(no log files found)\n" +
                "Sarvel Server is Off\n" + kBanner + "-- after\nnull\nnull-20240101\ncharacter special file\n",
            WithoutLogNotice(run.out));
}

}  // namespace
