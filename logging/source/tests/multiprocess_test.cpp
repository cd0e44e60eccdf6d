// Several processes share one log file: every record must be found exactly once across the log
// and its backups, with no line torn, while the file rotates under them.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>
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

// A forked child, killed and reaped when its owner goes, so that a failed check cannot leave it
// running (a lock holder waits forever).
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess() { Kill(); }

  pid_t pid() const { return pid_; }
  // Whether it has not ended yet; an ended child is left to Wait.
  bool Running() const {
    siginfo_t info = {};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }
  // Waits at most `seconds`, then kills it; its exit code, or -1.
  int Wait(int seconds) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      Kill();
      return -1;
    }
    pid_ = -1;
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// Forks a child that runs `body` once the gate pipe is closed by the parent, with its console
// on /dev/null; the child's exit code is the body's result.
ChildProcess ForkWriter(const int gate[2], const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid != 0) return ChildProcess(pid);
  close(gate[1]);
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  dup2(devNull, STDOUT_FILENO);
  dup2(devNull, STDERR_FILENO);
  char byte = 0;
  while (read(gate[0], &byte, 1) > 0) {
  }
  _exit(body());
}

// Whether the process has the file at `path` (a resolved path) open.
bool HasOpen(pid_t pid, const std::string& path) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd/";
  for (const std::string& name : ListDirectory(folder)) {
    char target[PATH_MAX];
    const ssize_t length = readlink((folder + name).c_str(), target, sizeof target);
    if (length > 0 && path.compare(0, std::string::npos, target, static_cast<size_t>(length)) == 0) return true;
  }
  return false;
}

// Leaves the process-wide logger with a trouble counter and a file handler on `path` alone.
FileLogHandler* LogOnlyTo(const std::string& path, bool buffering, uint64_t maxSize, TroubleCounter*& trouble) {
  Logger& logger = GetLogger();
  logger.Reset(false);
  trouble = new TroubleCounter(logger);
  logger.AddHandler(trouble);
  FileLogHandler* file = logger.GetOrCreateFileHandler();
  file->SetFileName(path);
  file->SetBuffering(buffering);
  file->SetMaxSize(maxSize);
  return file;
}

// One writer process: its threads log through the process-wide logger into the shared file.
int WriteRecords(const std::string& path, int process, bool buffering) {
  TroubleCounter* trouble = nullptr;
  LogOnlyTo(path, buffering, kSmallMaxSize, trouble);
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
  GetLogger().Reset(false);
  return troubleRecords == 0 ? 0 : 10 + troubleRecords;
}

TEST(LogFileSharingTest, ConcurrentWritersLoseAndTearNothingWhileTheFileRotates) {
  testsupport::ScopedTempHome home;
  const std::string folder = home.path() + "/";
  const std::string path = folder + "shared.log";
  int gate[2];
  ASSERT_EQ(0, pipe2(gate, O_CLOEXEC));
  std::vector<ChildProcess> writers;
  for (int process = 0; process < kProcesses; ++process) {
    // Half the writers buffer, half write every record at once.
    writers.push_back(ForkWriter(gate, [&path, process] { return WriteRecords(path, process, process % 2 == 0); }));
  }
  close(gate[0]);
  close(gate[1]);
  for (ChildProcess& writer : writers) EXPECT_EQ(0, writer.Wait(240)) << "writer " << writer.pid();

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
// dead holder's flock. The rotation lock is killed while the writer waits for it, which must
// then end well within the rotation's first wait (ten seconds; the kill follows the writer's
// opening of the lock file at once). The writer waits only one second for the log file itself,
// too short to place a kill inside on a loaded machine, so that holder dies before the writer
// starts, and the writer must then get the lock at once: no fallback name, no error record.
TEST(LogFileSharingTest, KilledLockHolderDoesNotBlockTheOthers) {
  struct HolderCase {
    const char* name;
    const char* lockedFile;
    bool killWhileTheWriterWaits;
  };
  const HolderCase cases[] = {{"rotation lock", ".held.lock", true}, {"log file lock", "held.log", false}};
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
    ChildProcess holder(fork());
    if (holder.pid() == 0) {
      const int fd = open(lockedPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
      if (write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);
    if (!c.killWhileTheWriterWaits) holder.Kill();

    int gate[2];
    ASSERT_EQ(0, pipe2(gate, O_CLOEXEC));
    ChildProcess writer = ForkWriter(gate, [&path] {
      const auto start = std::chrono::steady_clock::now();
      TroubleCounter* trouble = nullptr;
      FileLogHandler* file = LogOnlyTo(path, false, 1000, trouble);
      QNLOG_INFO("written after the holder died");
      const bool sameFile = file->GetFileName() == path;
      const int troubleRecords = trouble->count();
      GetLogger().Reset(false);
      const auto waited = std::chrono::steady_clock::now() - start;
      if (!sameFile) return 3;
      if (troubleRecords != 0) return 10 + troubleRecords;
      return waited < std::chrono::seconds(FileLogHandler::kDefaultRotateLockWaitSeconds) ? 0 : 2;
    });
    close(gate[0]);
    close(gate[1]);
    if (c.killWhileTheWriterWaits) {
      char resolved[PATH_MAX];
      ASSERT_NE(nullptr, realpath(lockedPath.c_str(), resolved));
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (writer.Running() && !HasOpen(writer.pid(), resolved) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      // The writer goes from opening the lock file straight into its wait for the lock.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      holder.Kill();
    }
    EXPECT_EQ(0, writer.Wait(120));

    std::string all;
    for (const std::string& name : ListDirectory(folder)) {
      if (name.rfind("held", 0) == 0) all += testsupport::ReadFileText(folder + name);
    }
    EXPECT_NE(std::string::npos, all.find(old));
    EXPECT_NE(std::string::npos, all.find("written after the holder died"));
  }
}

}  // namespace
