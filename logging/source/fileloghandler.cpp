/*
 * Writes formatted records to a log file shared with other processes. Log formats the line outside
 * the mutex, opens the file on demand, folds repeats into one counting line and adds the line to a
 * batch buffer, which is flushed by size, by age or at once when buffering is off. Every flush
 * takes the file's whole-file lock, may rotate the file first, and writes only whole records
 * within the size limit. ScopedInsideHandler marks the thread, so that records this code logs
 * while it holds the mutex skip this handler.
 */
#include "fileloghandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "osutils.h"

namespace {

// Log times count ticks of 100 ns: 10,000,000 a second and 10,000 a millisecond.
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMillisecond = 10000;

// "HHMMSS.mmm" in local time; the seconds part is kept per thread, since local time
// conversion costs more than the rest of a line.
void AppendLogTime(std::string& out, int64_t ticks) {
  thread_local time_t cachedSecond = -1;
  // Eight bytes hold the six digits "HHMMSS" and the terminator.
  thread_local char cachedText[8] = "";
  const time_t second = static_cast<time_t>(ticks / kTicksPerSecond);
  if (second != cachedSecond) {
    tm local = {};
    localtime_r(&second, &local);
    strftime(cachedText, sizeof cachedText, "%H%M%S", &local);
    cachedSecond = second;
  }
  // Example: 12,345,678,901 ticks give 1,234,567 ms, and 567 after the modulo, so ".567" follows
  // the cached seconds text.
  const int millis = static_cast<int>((ticks / kTicksPerMillisecond) % 1000);
  const char fraction[] = {'.', static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                           static_cast<char>('0' + millis % 10)};
  out += cachedText;
  out.append(fraction, sizeof fraction);
}

std::string ComposePath(const std::string& directory, const std::string& stem, const std::string& extension) {
  // A file in the current folder loses its "./" prefix, so "./app.log" becomes "app.log".
  if (directory == "./" || directory == ".\\") return stem + extension;
  return directory + stem + extension;
}

}  // namespace

thread_local bool FileLogHandler::ScopedInsideHandler::inside_ = false;

FileLogHandler::FileLogHandler(Logger& logger)
    : BaseStdioLogHandler(logger, LOG_TARGET_FILE), executableName_(GetExecutableName()) {
  // Only names the file; the first record opens it through EnsureFileLocked.
  SetFileName(GetDefaultFileName());
  lastFlushTime_ = CurrentLogTime();
}

FileLogHandler::~FileLogHandler() {
  Close();
  std::lock_guard<std::mutex> lock(mutex_);
  CloseLockFileLocked();
}

std::string FileLogHandler::GetDefaultFileName() { return GetUserConfigDirectory() + "logfile.txt"; }

void FileLogHandler::SetFileName(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // What was logged before the switch belongs in the file it was logged to; left buffered, it
  // would be lost when no record opens the new file before the handler closes.
  ScopedInsideHandler inside;
  // Pending repeats and buffered lines reach the old file before it closes; the lock file belongs
  // to the old name, so it closes too.
  FlushRepeatsLocked();
  ForgetLastRecordLocked();
  CloseFileLocked();
  CloseLockFileLocked();
  directory_ = GetDirectoryName(path);
  const std::string base = GetBaseName(path);
  // Example: "logs/app.tar.gz" gives stem "app.tar" and extension ".gz"; a name without a dot
  // stays whole as the stem, with an empty extension.
  const size_t dot = base.rfind('.');
  stem_ = base.substr(0, dot);
  extension_ = dot == std::string::npos ? std::string() : base.substr(dot);
  path_ = ComposePath(directory_, stem_, extension_);
}

std::string FileLogHandler::GetFileName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void FileLogHandler::SetMaxSize(uint64_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  maxSize_ = bytes;
  FILE* file = stream();
  if (file == nullptr) return;
  ScopedInsideHandler inside;
  bool timedOut = false;
  // Waits as long as a rotation may take, since the size check can rotate under this lock; when
  // the lock cannot be had, the check is skipped.
  if (!LockFileExclusive(file, rotateLockWaitSeconds_, &timedOut)) return;
  // With no pending bytes, this rotates only a non-empty file that already reaches the new
  // maximum.
  CheckLogFileSizeLocked(0);
  UnlockFileExclusive(file);
}

uint64_t FileLogHandler::maxSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return maxSize_;
}

void FileLogHandler::SetBuffering(bool buffering) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (buffering == buffering_) return;
  ScopedInsideHandler inside;
  // What was buffered under the old setting is written first, so lines stay in order.
  if (stream() != nullptr && !buffer_.empty()) FlushBufferLocked();
  buffering_ = buffering;
}

bool FileLogHandler::buffering() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return buffering_;
}

void FileLogHandler::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  ScopedInsideHandler inside;
  FlushRepeatsLocked();
  CloseFileLocked();
}

uint64_t FileLogHandler::GetCurrentFileSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  ScopedInsideHandler inside;
  return CurrentFileSizeLocked();
}

uint64_t FileLogHandler::CurrentFileSizeLocked() {
  FILE* file = stream();
  if (file == nullptr) return 0;
  struct stat status = {};
  // When fstat fails, the size comes from seeking to the end, which moves the stream's position; a
  // failed seek counts as size 0.
  if (fstat(fileno(file), &status) == 0) return static_cast<uint64_t>(status.st_size);
  const int error = errno;
  QNLOG_RAW(LOG_ERROR, "Failed to query log file %s size: %s", path_.c_str(), strerror(error));
  if (fseeko(file, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file);
  return end < 0 ? 0 : static_cast<uint64_t>(end);
}

void FileLogHandler::Log(const LogRecord& record) {
  // Records that this handler's own code logs reach the other handlers only.
  if (ScopedInsideHandler::active()) return;
  ScopedInsideHandler inside;
  // An empty record only opens the file; no line is formatted or written.
  const bool empty = record.IsEmpty();
  std::string line;
  // Formatting runs before the mutex is taken, so it holds no other thread back.
  if (!empty) FormatLine(line, record);
  std::lock_guard<std::mutex> lock(mutex_);
  EnsureFileLocked();
  if (stream() == nullptr || empty) return;
  // Only buffered mode folds repeats. Example: a record logged three times in a row is written
  // once, then a pending line rewritten to "(repeated 1 time)" and then "(repeated 2 times)",
  // which is written when another record arrives or on a flush or close.
  if (buffering_ && IsRepeatLocked(record)) {
    ++repeatCount_;
    // Drops the line's newline, so the count goes on the same line.
    pendingRepeatLine_.assign(line, 0, line.size() - 1);
    pendingRepeatLine_ += " (repeated ";
    pendingRepeatLine_ += std::to_string(repeatCount_);
    pendingRepeatLine_ += repeatCount_ > 1 ? " times)\n" : " time)\n";
    return;
  }
  // Ending a run writes the counting line and forgets the last record, so the record that broke
  // the run is not remembered and cannot start a new run at once.
  if (repeatCount_ != 0) {
    FlushRepeatsLocked();
  } else {
    RememberLocked(record);
  }
  // A buffer that still holds lines after buffering was turned off takes this line too, keeping
  // order, and is flushed at once.
  if (buffering_ || !buffer_.empty()) {
    buffer_ += line;
    bufferRecordEnds_.push_back(buffer_.size());
    // The age check runs only when a record arrives; no timer flushes an idle buffer.
    if (!buffering_ || buffer_.size() >= flushSize_ ||
        CurrentLogTime() >= lastFlushTime_ + flushIntervalMs_ * kTicksPerMillisecond) {
      FlushBufferLocked();
    }
  } else {
    // Written under the mutex too: threads of one process share the descriptor, and a whole-file
    // lock on a shared descriptor does not keep them apart.
    FlushStreamLocked(line);
  }
}

void FileLogHandler::FormatLine(std::string& line, const LogRecord& record) const {
  line.reserve(record.message.size() + 96);
  WriteColor(line, LOG_COLOR_DIM);
  AppendLogTime(line, record.time);
  line += " <";
  line += executableName_;
  line += '~';
  line += GetThreadName();
  line += "> ";
  WriteColor(line, LOG_COLOR_PREFIX);
  if (record.tag != nullptr) line += record.tag;
  line += LogLevelLetter(record.level);
  line += ' ';
  FormatLogLocation(line, record);
  WriteColor(line, LogLevelColor(record.level));
  line += record.message;
  WriteColor(line, LOG_COLOR_RESET);
  line += '\n';
}

bool FileLogHandler::IsRepeatLocked(const LogRecord& record) const {
  // Tag, file and function compare as pointers, not as text.
  return haveLastRecord_ && record.tag == lastTag_ && record.file == lastFile_ &&
         record.function == lastFunction_ && record.line == lastLine_ && record.level == lastLevel_ &&
         record.message == lastMessage_;
}

void FileLogHandler::RememberLocked(const LogRecord& record) {
  haveLastRecord_ = true;
  lastTag_ = record.tag;
  lastFile_ = record.file;
  lastFunction_ = record.function;
  lastLine_ = record.line;
  lastLevel_ = record.level;
  lastMessage_ = record.message;
}

void FileLogHandler::ForgetLastRecordLocked() {
  haveLastRecord_ = false;
  lastMessage_.clear();
}

void FileLogHandler::FlushRepeatsLocked() {
  // With no file open, the buffer and the pending repeat line are kept for later.
  if (stream() == nullptr) return;
  // Buffered lines go first, since they came before the repeats.
  if (!buffer_.empty()) FlushBufferLocked();
  if (repeatCount_ != 0) {
    repeatCount_ = 0;
    ForgetLastRecordLocked();
    FlushStreamLocked(pendingRepeatLine_);
    pendingRepeatLine_.clear();
  }
}

void FileLogHandler::FlushBufferLocked() {
  FlushStreamLocked(buffer_, bufferRecordEnds_);
  buffer_.clear();
  bufferRecordEnds_.clear();
}

void FileLogHandler::FlushStreamLocked(const std::string& text, std::span<const size_t> recordEnds) {
  FILE* file = stream();
  // Once the limit is reached, nothing more is written until a new file opens, which clears the
  // flag.
  if (file == nullptr || fileSizeLimitReached_) return;
  ScopedInsideHandler inside;
  bool timedOut = false;
  bool locked = LockFileExclusive(file, lockWaitSeconds_, &timedOut);
  // A lock that failed without a timeout is an error, not contention: the size check and the write
  // go ahead without the lock.
  if (locked || !timedOut) {
    CheckLogFileSizeLocked(text.size());
  } else {
    // Another process holds the file, most likely while it rotates it.
    if (lockFile_ != nullptr) {
      bool rotationTimedOut = false;
      // A one-second try on the lock file shows whether a rotation is running; if one is, this
      // waits up to the rotation wait for it to end, then tries the log again.
      if (LockFileExclusive(lockFile_, 1, &rotationTimedOut)) {
        UnlockFileExclusive(lockFile_);
      } else {
        QNLOG_RAW(LOG_ERROR, "waiting for log rotation on %s", path_.c_str());
        if (LockFileExclusive(lockFile_, rotateLockWaitSeconds_, &rotationTimedOut)) UnlockFileExclusive(lockFile_);
      }
    }
    locked = LockFileExclusive(file, lockWaitSeconds_, &timedOut);
    // Still unlocked after a timeout, the text is written anyway rather than dropped.
    if (!locked && timedOut) QNLOG_RAW(LOG_ERROR, "log stream %s is stuck, writing anyway", path_.c_str());
  }
  WriteWithinFileSizeLimitLocked(file, text, recordEnds);
  if (locked) UnlockFileExclusive(file);
  lastFlushTime_ = CurrentLogTime();
}

bool FileLogHandler::WriteWithinFileSizeLimitLocked(FILE* file, const std::string& text,
                                                    std::span<const size_t> recordEnds) {
  if (fileSizeLimitReached_) return false;
  size_t length = text.size();
  const uint64_t room = RoomBeforeFileSizeLimit(fileno(file));
  if (length > room) {
    length = 0;
    // Example: records ending at 40, 90 and 150 bytes with 100 bytes of room give a length of 90,
    // so the first two records are written.
    for (const size_t end : recordEnds) {
      if (end > room) break;
      length = end;
    }
    // Later records are not written even where one would fit: the log keeps no gap that a
    // reader would take for a quiet stretch of the run.
    fileSizeLimitReached_ = true;
    QNLOG_RAW(LOG_WARNING,
              "log file %s has reached the file-size limit; the rest of this run's records are not written to it",
              path_.c_str());
  }
  fwrite(text.data(), 1, length, file);
  fflush(file);
  return !fileSizeLimitReached_;
}

void FileLogHandler::EnsureFileLocked() {
  if (stream() != nullptr) return;
  ScopedInsideHandler inside;
  // From here on the path names its folder, "./" included, as the listing of its files does.
  path_ = ListedPathLocked();
  if (TryEnsureFileLocked()) {
    openFailureReported_ = false;
    return;
  }
  // Reports only the first failure of a run of failures; a later successful open clears the flag.
  const bool report = !openFailureReported_;
  openFailureReported_ = true;
  if (report) QNLOG_RAW(LOG_ERROR, "*** failed to open log stream: %s (%s)", path_.c_str(), strerror(errno));
  // The fallback keeps the folder and extension and changes only the stem, so "/tmp/x/app.log"
  // falls back to "/tmp/x/logfile.log"; the default log in the user configuration folder has no
  // fallback.
  if (directory_ == GetUserConfigDirectory() && stem_ == "logfile") return;
  stem_ = "logfile";
  path_ = ListedPathLocked();
  if (TryEnsureFileLocked()) {
    openFailureReported_ = false;
    return;
  }
  if (report) QNLOG_RAW(LOG_ERROR, "failed to open fallback %s (%s)", path_.c_str(), strerror(errno));
  // With both attempts failed, no stream is set, so the next record tries to open the file again.
  path_.clear();
}

bool FileLogHandler::TryEnsureFileLocked() {
  // A device or FIFO gets no lock file; a regular file gets one and is first rotated if it dates
  // from an earlier day, but only when the lock file can be had.
  if (NamesStreamLocked()) {
    CloseLockFileLocked();
  } else if (TryEnsureLogRotateLockFileLocked()) {
    CheckLogFileDateLocked();
  }
  // Opened to append and to read, since rotation copies the file through this stream.
  FILE* file = OpenSharedFile(path_, "a+");
  if (file == nullptr) {
    // The fallback name has a lock file of its own.
    const int error = errno;
    CloseLockFileLocked();
    errno = error;
    return false;
  }
  bool timedOut = false;
  if (!LockFileExclusive(file, lockWaitSeconds_, &timedOut)) {
    fclose(file);
    CloseLockFileLocked();
    // EDEADLK stands as errno, so the caller's report names a lock failure.
    errno = EDEADLK;
    return false;
  }
  SetStream(file);
  fileSizeLimitReached_ = false;
  const uint64_t sizeBefore = CurrentFileSizeLocked();
  const time_t now = time(nullptr);
  tm local = {};
  char started[128] = "";
  if (localtime_r(&now, &local) != nullptr) strftime(started, sizeof started, "%c", &local);
  const std::string header = "*** " + executableName_ + " pid " + std::to_string(getpid()) +
                             " started logging at " + started + "\n";
  const bool headerWritten = WriteWithinFileSizeLimitLocked(file, header, {});
  // "Logging to" is announced only for a file that was empty and took the header; this record
  // skips this handler.
  if (sizeBefore == 0 && headerWritten) QNLOG_RAW(LOG_INFO, "Logging to %s", path_.c_str());
  UnlockFileExclusive(file);
  return true;
}

void FileLogHandler::CloseFileLocked() {
  FILE* file = stream();
  if (file == nullptr) return;
  SetStream(nullptr);
  fclose(file);
}

void FileLogHandler::CloseLockFileLocked() {
  if (lockFile_ == nullptr) return;
  fclose(lockFile_);
  lockFile_ = nullptr;
}
