#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "loghandler.h"

// One log file of a listing.
struct LogFileInfo {
  int64_t modificationTime = 0;  // seconds since 1970
  std::string path;
};

// Writes every record into a log file that several processes append to at once. Lines are
// buffered and written in batches, repeats collapse into one counting line, and each write
// holds the file's whole-file lock. The file rotates into dated backups when it would pass
// its maximum size or dates from an earlier day; rotation runs under a lock file beside it.
class FileLogHandler : public BaseStdioLogHandler {
 public:
  static constexpr int64_t kDefaultLockWaitSeconds = 1;
  static constexpr uint64_t kDefaultFlushSize = 65536;
  static constexpr int64_t kDefaultFlushIntervalMs = 100;
  static constexpr int64_t kDefaultRotateLockWaitSeconds = 10;
  static constexpr uint64_t kDefaultMaxSize = uint64_t{128} << 20;
  static constexpr int kDefaultMaxNumberedFiles = 100;

  explicit FileLogHandler(Logger& logger);
  ~FileLogHandler() override;

  void Log(const LogRecord& record) override;

  // Writes out the buffer and a pending repeat line to the file open so far, then closes it;
  // the new file is opened by the next record.
  void SetFileName(const std::string& path);
  std::string GetFileName() const;
  static std::string GetDefaultFileName();

  // May rotate the open file at once when it already passes the new size.
  void SetMaxSize(uint64_t bytes);
  uint64_t maxSize() const;
  void SetBuffering(bool buffering);
  bool buffering() const;

  // Writes out the buffer and a pending repeat line, then closes the file.
  void Close();
  uint64_t GetCurrentFileSize();

  // Every log file of this handler's name in its folder, oldest first, listed under the
  // rotation lock; empty when the lock cannot be had.
  std::vector<LogFileInfo> GetLogs();
  // Those of GetLogs last changed before today's local midnight; empty when today's midnight
  // cannot be worked out, since callers delete what this returns.
  std::vector<LogFileInfo> GetOldLogs();
  // The same, for the day that holds `nowSeconds` (seconds since 1970).
  std::vector<LogFileInfo> GetOldLogs(int64_t nowSeconds);
  // Local midnight of the day that holds `nowSeconds`, as seconds since 1970.
  static bool GetMidnightTime(int64_t nowSeconds, int64_t* midnight);

 private:
  // Marks the calling thread as inside a file handler's own code for the life of the object, so
  // that the records this code logs skip the file and reach the console only. Every member that
  // may log while it holds mutex_ sets it: a record coming back into Log would wait for the lock
  // its own thread holds.
  class ScopedInsideHandler {
   public:
    ScopedInsideHandler() : previous_(inside_) { inside_ = true; }
    ~ScopedInsideHandler() { inside_ = previous_; }
    ScopedInsideHandler(const ScopedInsideHandler&) = delete;
    ScopedInsideHandler& operator=(const ScopedInsideHandler&) = delete;
    static bool active() { return inside_; }

   private:
    static thread_local bool inside_;
    bool previous_;
  };

  // Members below whose names end in Locked expect mutex_ to be held.
  void EnsureFileLocked();
  bool TryEnsureFileLocked();
  void CloseFileLocked();
  void CloseLockFileLocked();
  uint64_t CurrentFileSizeLocked();
  void FlushRepeatsLocked();
  void FlushBufferLocked();
  // `recordEnds` says where each record of `text` ends; none: `text` is one record.
  void FlushStreamLocked(const std::string& text, std::span<const size_t> recordEnds = {});
  // Writes the records of `text` that stay within the file-size limit, each one whole: a write
  // past the limit would leave a record cut short. After the first record that does not fit,
  // the file gets nothing more. False when not all of `text` was written.
  bool WriteWithinFileSizeLimitLocked(FILE* file, const std::string& text, std::span<const size_t> recordEnds);
  void FormatLine(std::string& line, const LogRecord& record) const;
  bool IsRepeatLocked(const LogRecord& record) const;
  void RememberLocked(const LogRecord& record);
  void ForgetLastRecordLocked();

  // Rotation and listing.
  bool TryEnsureLogRotateLockFileLocked();
  void CheckLogFileDateLocked();
  void CheckLogFileSizeLocked(uint64_t pendingBytes);
  bool RunUnderLogRotateLockFileLocked(const std::function<void()>& step);
  void RotateExistingLogLocked();
  void RotateOpenLogLocked(FILE* log);
  bool MakeUniqueDatedLogFileLocked(std::string* name) const;
  std::vector<LogFileInfo> GetLogsLocked();
  std::vector<LogFileInfo> GetOldLogsLocked(int64_t nowSeconds);
  std::vector<LogFileInfo> DoGetLogsAtLocationLocked() const;
  std::string LockFilePathLocked() const;
  // True when the log's path names something other than a regular file (a device, a FIFO, the
  // terminal behind /dev/stdout): that is written as a stream, with no lock file, no rotation
  // and no files listed.
  bool NamesStreamLocked() const;
  // The log's own name as the listing spells it: folder, stem and extension.
  std::string ListedPathLocked() const { return directory_ + stem_ + extension_; }

  const std::string executableName_;
  mutable std::mutex mutex_;
  std::string directory_;
  std::string stem_;
  std::string extension_;
  std::string path_;
  std::string buffer_;
  // Where each record in buffer_ ends.
  std::vector<size_t> bufferRecordEnds_;
  int64_t lockWaitSeconds_ = kDefaultLockWaitSeconds;
  // The last record written, for repeat detection (its text pointers are borrowed literals).
  bool haveLastRecord_ = false;
  const char* lastTag_ = nullptr;
  const char* lastFile_ = nullptr;
  const char* lastFunction_ = nullptr;
  int lastLine_ = 0;
  int lastLevel_ = 0;
  std::string lastMessage_;
  uint64_t repeatCount_ = 0;
  std::string pendingRepeatLine_;
  bool buffering_ = true;
  uint64_t flushSize_ = kDefaultFlushSize;
  int64_t flushIntervalMs_ = kDefaultFlushIntervalMs;
  int64_t lastFlushTime_ = 0;
  FILE* lockFile_ = nullptr;
  int64_t rotateLockWaitSeconds_ = kDefaultRotateLockWaitSeconds;
  uint64_t maxSize_ = kDefaultMaxSize;
  int maxNumberedFiles_ = kDefaultMaxNumberedFiles;
  // Open failures are reported once until the file opens again, so a folder that cannot be
  // written does not double every console line with error records.
  bool openFailureReported_ = false;
  // The open file has reached the file-size limit: said once, and nothing more is written to it.
  bool fileSizeLimitReached_ = false;
};
