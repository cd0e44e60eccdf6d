// Several processes share one log file: every record must be found exactly once across the log
// and its backups, with no line torn, while the file rotates under them.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fileloghandler.h"
#include "logfiletestutil.h"
#include "osutils.h"
#include "temphome.h"

namespace {

constexpr int kProcesses = 4;
constexpr int kThreadsPerProcess = 2;
constexpr int kRecordsPerThread = 2500;
constexpr uint64_t kSmallMaxSize = 64 * 1024;
constexpr int kPaddingCycle = 37;

// Counts the records in which the file handler gives up on its protocol: a write without the
// file's lock, a rotation skipped or failed. A mere wait is not trouble.
class TroubleCounter : public LogHandler {
 public:
  explicit TroubleCounter(Logger& logger) : LogHandler(logger, LOG_TARGET_STDERR) {}
  void Log(const LogRecord& record) override {
    if (record.level > LOG_WARNING) return;
    for (const char* sign : {"stuck", "Timed out", "failed", "Failed", "cannot rotate"}) {
      if (record.message.find(sign) != std::string::npos) {
        ++count_;
        return;
      }
    }
  }
  int count() const { return count_.load(); }

 private:
  std::atomic<int> count_{0};
};

// Forks a child that runs `body` once the gate pipe is closed by the parent, with its console
// on /dev/null; the child's exit code is the body's result.
pid_t ForkWriter(const int gate[2], const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  close(gate[1]);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  char byte = 0;
  while (read(gate[0], &byte, 1) > 0) {
  }
  _exit(body());
}

// Waits for a child at most `seconds`, then kills it; its exit code, or -1.
int WaitForChild(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One writer process: its threads log through the process-wide logger into the shared file.
int WriteRecords(const std::string& path, int process, bool buffering) {
  Logger& logger = GetLogger();
  logger.Reset(false);
  auto* trouble = new TroubleCounter(logger);
  logger.AddHandler(trouble);
  FileLogHandler* file = logger.GetOrCreateFileHandler();
  file->SetFileName(path);
  file->SetBuffering(buffering);
  file->SetMaxSize(kSmallMaxSize);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreadsPerProcess; ++t) {
    threads.emplace_back([process, t] {
      for (int i = 0; i < kRecordsPerThread; ++i) {
        const std::string padding(static_cast<size_t>(i % kPaddingCycle), 'p');
        QNLOG_INFO("proc %d thread %d record %d %s.", process, t, i, padding.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const int troubleRecords = trouble->count();
  logger.Reset(false);
  return troubleRecords == 0 ? 0 : 10 + troubleRecords;
}

TEST(LogFileSharingTest, ConcurrentWritersLoseAndTearNothingWhileTheFileRotates) {
  testsupport::ScopedTempHome home;
  const std::string folder = home.path() + "/";
  const std::string path = folder + "shared.log";
  int gate[2];
  ASSERT_EQ(0, pipe2(gate, O_CLOEXEC));
  std::vector<pid_t> writers;
  for (int process = 0; process < kProcesses; ++process) {
    // Half the writers buffer, half write every record at once.
    writers.push_back(ForkWriter(gate, [&path, process] { return WriteRecords(path, process, process % 2 == 0); }));
  }
  close(gate[0]);
  close(gate[1]);
  for (pid_t writer : writers) EXPECT_EQ(0, WaitForChild(writer, 240)) << "writer " << writer;

  constexpr int kTotal = kProcesses * kThreadsPerProcess * kRecordsPerThread;
  std::vector<int> seen(kTotal, 0);
  int files = 0;
  int headers = 0;
  for (const std::string& name : ListDirectory(folder)) {
    if (name.rfind("shared", 0) != 0) continue;
    ++files;
    const std::string text = testsupport::ReadFileText(folder + name);
    ASSERT_TRUE(text.empty() || text.back() == '\n') << name << " ends inside a line";
    for (const std::string& line : TextLines(text)) {
      if (line.rfind("*** ", 0) == 0) {
        ++headers;
        continue;
      }
      const size_t at = line.find("] proc ");
      ASSERT_NE(std::string::npos, at) << name << ": " << line;
      int process = -1;
      int thread = -1;
      int record = -1;
      int consumed = 0;
      ASSERT_EQ(3, sscanf(line.c_str() + at, "] proc %d thread %d record %d %n", &process, &thread, &record, &consumed))
          << line;
      ASSERT_TRUE(process >= 0 && process < kProcesses && thread >= 0 && thread < kThreadsPerProcess &&
                  record >= 0 && record < kRecordsPerThread)
          << line;
      const std::string expectedTail = std::string(static_cast<size_t>(record % kPaddingCycle), 'p') + ".";
      ASSERT_EQ(expectedTail, line.substr(at + static_cast<size_t>(consumed))) << name << ": " << line;
      ++seen[(process * kThreadsPerProcess + thread) * kRecordsPerThread + record];
    }
  }
  int missing = 0;
  int repeated = 0;
  for (int count : seen) {
    if (count == 0) ++missing;
    if (count > 1) ++repeated;
  }
  EXPECT_EQ(0, missing);
  EXPECT_EQ(0, repeated);
  EXPECT_EQ(kProcesses, headers);
  // The log and at least a few backups: rotation happened while the writers wrote.
  EXPECT_GE(files, 4);
}

// A process that holds a lock and is killed does not hold up the others: the kernel drops a
// dead holder's flock, and the writer waits no longer than the first wait it is in.
TEST(LogFileSharingTest, KilledLockHolderDoesNotBlockTheOthers) {
  struct HolderCase {
    const char* name;
    const char* lockedFile;
  };
  const HolderCase cases[] = {{"rotation lock", ".held.lock"}, {"log file lock", "held.log"}};
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ScopedTempHome home;
    const std::string folder = home.path() + "/";
    const std::string path = folder + "held.log";
    std::string old;
    while (old.size() < 4000) old += "an old line that makes the log rotate\n";
    ASSERT_TRUE(testsupport::WriteFileText(path, old));

    int ready[2];
    ASSERT_EQ(0, pipe2(ready, O_CLOEXEC));
    const std::string lockedPath = folder + c.lockedFile;
    const pid_t holder = fork();
    if (holder == 0) {
      const int fd = open(lockedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);

    int gate[2];
    ASSERT_EQ(0, pipe2(gate, O_CLOEXEC));
    const pid_t writer = ForkWriter(gate, [&path] {
      const auto start = std::chrono::steady_clock::now();
      Logger& logger = GetLogger();
      logger.Reset(false);
      FileLogHandler* file = logger.GetOrCreateFileHandler();
      file->SetFileName(path);
      file->SetBuffering(false);
      file->SetMaxSize(1000);
      QNLOG_INFO("written after the holder died");
      logger.Reset(false);
      const auto waited = std::chrono::steady_clock::now() - start;
      return waited < std::chrono::seconds(FileLogHandler::kDefaultRotateLockWaitSeconds) ? 0 : 2;
    });
    close(gate[0]);
    close(gate[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(0, WaitForChild(writer, 60));

    std::string all;
    for (const std::string& name : ListDirectory(folder)) {
      if (name.rfind("held", 0) == 0) all += testsupport::ReadFileText(folder + name);
    }
    EXPECT_NE(std::string::npos, all.find(old));
    EXPECT_NE(std::string::npos, all.find("written after the holder died"));
  }
}

}  // namespace
