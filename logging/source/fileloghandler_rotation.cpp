// FileLogHandler: rotation of the shared log file into dated backups, and the listing of the
// log's files. Rotation copies the file and empties it in place, so that every process that
// has it open keeps appending to the same file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>

#include "fileloghandler.h"
#include "osutils.h"

namespace {

constexpr auto kRotateLockGiveUp = std::chrono::seconds(60);
// A lock attempt that failed without timing out is an error, not contention: pause before
// the next one instead of spinning.
constexpr auto kLockErrorPause = std::chrono::milliseconds(100);
constexpr size_t kCopyPieceSize = 16384;
constexpr size_t kBackupBufferSize = size_t{1} << 20;
// The log's files are shared by every process of the user and as open as the umask allows.
constexpr unsigned kLockFileMode = 0666;
constexpr mode_t kBackupFileMode = 0666;

constexpr size_t kDateDigits = 8;
constexpr size_t kCounterDigits = 4;

// "-" and exactly `count` decimal digits at the start of `text`, which is then moved past them.
bool SkipDashAndDigits(std::string_view& text, size_t count) {
  if (text.size() < count + 1 || text[0] != '-') return false;
  for (size_t i = 1; i <= count; ++i) {
    if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  text.remove_prefix(count + 1);
  return true;
}

// Exactly the names rotation gives: the log's own, its dated backups ("-20240101") and the
// numbered ones ("-20240101-0001"). The purges delete what this takes, so nothing else may
// pass: not "report2024.txt", not "report-1.txt".
bool BelongsToLog(std::string_view name, std::string_view stem, std::string_view extension) {
  if (!name.starts_with(stem) || !name.ends_with(extension) || name.size() < stem.size() + extension.size()) {
    return false;
  }
  std::string_view rest = name.substr(stem.size(), name.size() - stem.size() - extension.size());
  if (rest.empty()) return true;
  if (!SkipDashAndDigits(rest, kDateDigits)) return false;
  return rest.empty() || (SkipDashAndDigits(rest, kCounterDigits) && rest.empty());
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Releases a whole-file lock that is held, also when the step under it throws.
struct ScopedUnlock {
  FILE* file;
  ~ScopedUnlock() { UnlockFileExclusive(file); }
};

bool ModificationTime(const std::string& path, int64_t* seconds) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return false;
  *seconds = static_cast<int64_t>(status.st_mtime);
  return true;
}

}  // namespace

std::string FileLogHandler::LockFilePathLocked() const { return directory_ + "." + stem_ + ".lock"; }

bool FileLogHandler::NamesStreamLocked() const {
  struct stat status = {};
  return stat(ListedPathLocked().c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

bool FileLogHandler::TryEnsureLogRotateLockFileLocked() {
  if (lockFile_ != nullptr) return true;
  const std::string lockPath = LockFilePathLocked();
  OwnFileFailure failure;
  const int fd = OpenOwnFile(lockPath, true, kLockFileMode, failure);
  if (fd >= 0) {
    lockFile_ = fdopen(fd, "r+");
    if (lockFile_ != nullptr) return true;
    failure = {lockPath, errno, strerror(errno), true};
    close(fd);
  }
  const int error = errno;
  if (!openFailureReported_) {
    // A lock file that is there but refused (another name, a link) was not to be made. The run
    // goes on without rotation, so this line is all the user hears of it: it says the way out.
    const std::string remedy = failure.Remedy();
    QNLOG_RAW(LOG_ERROR, "failed to %s lockfile %s, cannot rotate logs (%s)%s%s", failure.Step(), lockPath.c_str(),
              failure.reason.c_str(), remedy.empty() ? "" : "; ", remedy.c_str());
  }
  errno = error;
  return false;
}

bool FileLogHandler::RunUnderLogRotateLockFileLocked(const std::function<void()>& step) {
  ScopedInsideHandler inside;
  if (lockFile_ == nullptr) {
    step();
    return true;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    bool timedOut = false;
    if (LockFileExclusive(lockFile_, rotateLockWaitSeconds_, &timedOut)) break;
    if (std::chrono::steady_clock::now() - start >= kRotateLockGiveUp) {
      QNLOG_RAW(LOG_ERROR, "Timed out waiting for logfile directory lock... forging ahead...");
      return false;
    }
    QNLOG_RAW(LOG_VERBOSE, "Waiting for logfile directory lock...");
    if (!timedOut) std::this_thread::sleep_for(kLockErrorPause);
  }
  const ScopedUnlock unlock{lockFile_};
  step();
  return true;
}

void FileLogHandler::CheckLogFileSizeLocked(uint64_t pendingBytes) {
  FILE* log = stream();
  if (log == nullptr || lockFile_ == nullptr) return;
  const uint64_t size = CurrentFileSizeLocked();
  if (size == 0 || size + pendingBytes < maxSize_) return;
  QNLOG_RAW(LOG_VERBOSE, "Log file is %llu bytes, rotating...", static_cast<unsigned long long>(size));
  RunUnderLogRotateLockFileLocked([this, log] { RotateOpenLogLocked(log); });
  QNLOG_RAW(LOG_VERBOSE, "... done!");
}

void FileLogHandler::CheckLogFileDateLocked() {
  if (lockFile_ == nullptr) return;
  const std::string logPath = ListedPathLocked();
  for (const LogFileInfo& old : GetOldLogsLocked(time(nullptr))) {
    if (old.path != logPath) continue;
    QNLOG_RAW(LOG_VERBOSE, "Moving old log file out of the way...");
    RunUnderLogRotateLockFileLocked([this] { RotateExistingLogLocked(); });
    QNLOG_RAW(LOG_VERBOSE, "... done!");
    return;
  }
}

void FileLogHandler::RotateExistingLogLocked() {
  if (lockFile_ == nullptr) return;
  const std::string logPath = ListedPathLocked();
  const UniqueFile log(OpenSharedFile(logPath, "r+"));
  if (!log) {
    QNLOG_RAW(LOG_ERROR, "Failed to open log file %s (%s)", logPath.c_str(), strerror(errno));
    return;
  }
  bool timedOut = false;
  if (!LockFileExclusive(log.get(), lockWaitSeconds_, &timedOut)) {
    QNLOG_RAW(LOG_ERROR, "Failed to open log file %s (%s)", logPath.c_str(), strerror(errno));
    return;
  }
  const ScopedUnlock unlock{log.get()};
  // Another process may have moved the file out of the way between our listing and this lock;
  // the file it left is today's and stays.
  struct stat status = {};
  int64_t midnight = 0;
  const bool stillOld = fstat(fileno(log.get()), &status) == 0 && status.st_size > 0 &&
                        GetMidnightTime(time(nullptr), &midnight) && status.st_mtime < midnight;
  if (stillOld) RotateOpenLogLocked(log.get());
}

void FileLogHandler::RotateOpenLogLocked(FILE* log) {
  std::string backup;
  if (lockFile_ == nullptr || !MakeUniqueDatedLogFileLocked(&backup)) return;
  QNLOG_RAW(LOG_VERBOSE, "Rotating log into %s...", backup.c_str());
  struct stat logStatus = {};
  const bool haveTimes = fstat(fileno(log), &logStatus) == 0;
  // Declared first, so that the buffer outlives the stream that writes through it.
  const std::unique_ptr<char[]> outBuffer(new char[kBackupBufferSize]);
  // A new file only: whatever took the name since it was chosen is not written into, and a
  // link there is not followed.
  const int outFd = open(backup.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, kBackupFileMode);
  UniqueFile out(outFd < 0 ? nullptr : fdopen(outFd, "a"));
  if (!out) {
    const int error = errno;
    if (outFd >= 0) close(outFd);
    QNLOG_RAW(LOG_ERROR, "Failed to open backup log file %s: %s", backup.c_str(), strerror(error));
    return;
  }
  setvbuf(out.get(), outBuffer.get(), _IOFBF, kBackupBufferSize);
  // The log is emptied only when every byte reached the backup: a short write, a read error or
  // a failed flush or close leaves it as it is.
  bool complete = fflush(log) == 0 && fseeko(log, 0, SEEK_SET) == 0;
  int error = complete ? 0 : errno;
  char piece[kCopyPieceSize];
  while (complete) {
    const size_t count = fread(piece, 1, sizeof piece, log);
    if (count > 0 && fwrite(piece, 1, count, out.get()) != count) {
      complete = false;
      error = errno;
    } else if (count < sizeof piece) {
      if (ferror(log)) {
        complete = false;
        error = errno;
      }
      break;
    }
  }
  if (complete && fflush(out.get()) != 0) {
    complete = false;
    error = errno;
  }
  if (fclose(out.release()) != 0 && complete) {
    complete = false;
    error = errno;
  }
  clearerr(log);
  // Writes follow reads on this stream only after a positioning call.
  fseeko(log, 0, SEEK_END);
  if (!complete) {
    QNLOG_RAW(LOG_ERROR, "Log file backup to %s failed: %s", backup.c_str(), strerror(error));
    // The partial copy would only repeat lines that the next rotation copies again.
    unlink(backup.c_str());
    return;
  }
  if (haveTimes) {
    const timespec times[2] = {logStatus.st_atim, logStatus.st_mtim};
    if (utimensat(AT_FDCWD, backup.c_str(), times, 0) != 0) {
      QNLOG_RAW(LOG_WARNING, "Failed to restore timestamps on %s: %s", backup.c_str(), strerror(errno));
    }
  }
  TruncateFile(log, 0);
}

bool FileLogHandler::MakeUniqueDatedLogFileLocked(std::string* name) const {
  int64_t modified = 0;
  time_t day = ModificationTime(ListedPathLocked(), &modified) ? static_cast<time_t>(modified) : time(nullptr);
  tm local = {};
  char date[32] = "";
  if (localtime_r(&day, &local) != nullptr) strftime(date, sizeof date, "-%Y%m%d", &local);
  const std::string base = directory_ + stem_ + date;
  std::string candidate = base + extension_;
  for (int tried = 1; tried <= maxNumberedFiles_; ++tried) {
    if (tried > 1) {
      char counter[16];
      snprintf(counter, sizeof counter, "-%04d", tried - 1);
      candidate = base + counter + extension_;
    }
    struct stat status = {};
    // Any entry holds its name, a dangling link included.
    if (lstat(candidate.c_str(), &status) != 0) {
      *name = candidate;
      return true;
    }
  }
  QNLOG_RAW(LOG_WARNING, "All %d existing files at %s%s exist, cannot rotate", maxNumberedFiles_, base.c_str(),
            extension_.c_str());
  return false;
}

std::vector<LogFileInfo> FileLogHandler::DoGetLogsAtLocationLocked() const {
  std::vector<LogFileInfo> logs;
  // A log written as a stream has no files of its own.
  if (NamesStreamLocked()) return logs;
  for (const std::string& name : ListDirectory(directory_)) {
    if (!BelongsToLog(name, stem_, extension_)) continue;
    LogFileInfo info;
    info.path = directory_ + name;
    struct stat status = {};
    if (lstat(info.path.c_str(), &status) != 0) {
      if (logger().GetLevel() >= LOG_WARNING) {
        LogMessage(false, "", __FILE__, __LINE__, QN_FUNCTION_NAME, LOG_WARNING, "Failed to get file attributes for %s",
                   info.path.c_str());
      }
      continue;
    }
    // Rotation makes regular files; a link, FIFO, device or folder under such a name was put
    // there by someone else, and the purges delete what is listed.
    if (!S_ISREG(status.st_mode)) continue;
    info.modificationTime = static_cast<int64_t>(status.st_mtime);
    logs.push_back(std::move(info));
  }
  std::stable_sort(logs.begin(), logs.end(), [](const LogFileInfo& a, const LogFileInfo& b) {
    return a.modificationTime < b.modificationTime;
  });
  return logs;
}

std::vector<LogFileInfo> FileLogHandler::GetLogsLocked() {
  std::vector<LogFileInfo> logs;
  if (!RunUnderLogRotateLockFileLocked([this, &logs] { logs = DoGetLogsAtLocationLocked(); })) return {};
  return logs;
}

std::vector<LogFileInfo> FileLogHandler::GetOldLogsLocked(int64_t nowSeconds) {
  int64_t midnight = 0;
  if (!GetMidnightTime(nowSeconds, &midnight)) return {};
  std::vector<LogFileInfo> old;
  for (LogFileInfo& info : GetLogsLocked()) {
    if (info.modificationTime < midnight) old.push_back(std::move(info));
  }
  return old;
}

std::vector<LogFileInfo> FileLogHandler::GetLogs() {
  std::lock_guard<std::mutex> lock(mutex_);
  ScopedInsideHandler inside;
  return GetLogsLocked();
}

std::vector<LogFileInfo> FileLogHandler::GetOldLogs() { return GetOldLogs(time(nullptr)); }

std::vector<LogFileInfo> FileLogHandler::GetOldLogs(int64_t nowSeconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // What the listing logs (a broken clock) must not come back to this handler, whose lock is held.
  ScopedInsideHandler inside;
  return GetOldLogsLocked(nowSeconds);
}

bool FileLogHandler::GetMidnightTime(int64_t nowSeconds, int64_t* midnight) {
  const time_t now = static_cast<time_t>(nowSeconds);
  tm local = {};
  time_t result = -1;
  if (localtime_r(&now, &local) != nullptr) {
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    result = mktime(&local);
  }
  if (result == -1) {
    QNLOG_RAW(LOG_ERROR, "The clock is broken.  I have no idea what today is.");
    return false;
  }
  *midnight = static_cast<int64_t>(result);
  return true;
}
