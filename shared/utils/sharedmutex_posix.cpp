#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "logger.h"
#include "osutils.h"
#include "sharedmutex.h"

namespace {

// Timed locks retry a non-blocking flock(); a short pause keeps the retries off the CPU
// without making a waiter much later than the holder's release.
constexpr auto kLockRetryPause = std::chrono::milliseconds(1);
// The lock file is the user's own: nobody else may lock the user's registry out.
constexpr mode_t kLockFileMode = 0600;

}  // namespace

SharedMutex::SharedMutex(std::string name) : name(std::move(name)) {}

SharedMutex::~SharedMutex() { Close(); }

std::string SharedMutex::LockFilePath() const {
  // A name is one file in the configuration folder, never a path into another folder.
  std::string fileName = name;
  for (char& c : fileName) {
    if (c == '/') c = '_';
  }
  return GetUserConfigDirectory() + fileName;
}

bool SharedMutex::OpenLockFile(bool create) {
  const int fd = OpenOwnFile(LockFilePath(), create, kLockFileMode, openFailure);
  if (fd < 0) return false;
  handle.Reset(fd);
  lockCount = 0;
  return true;
}

bool SharedMutex::Create() {
  if (handle.IsValid()) {
    QNLOG_ERROR("Failed to create mutex %s, already open", name.c_str());
    return false;
  }
  if (!OpenLockFile(true)) {
    QNLOG_ERROR("Failed to %s mutex %s: %s", openFailure.Step(), name.c_str(), openFailure.reason.c_str());
    return false;
  }
  return true;
}

bool SharedMutex::Open() {
  if (handle.IsValid()) {
    QNLOG_ERROR("Failed to open mutex %s, already open", name.c_str());
    return false;
  }
  if (!OpenLockFile(false)) {
    // A lock file that is there but refused (another name, a link, no access) does exist.
    QNLOG_ERROR("Failed to open mutex %s%s: %s", name.c_str(), openFailure.error == ENOENT ? ", does not exist" : "",
                openFailure.reason.c_str());
    return false;
  }
  return true;
}

bool SharedMutex::Exists() const {
  struct stat status;
  return stat(LockFilePath().c_str(), &status) == 0;
}

bool SharedMutex::Lock(int64_t timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!handle.IsValid()) {
    QNLOG_ERROR("Failed to lock mutex %s, not open", name.c_str());
    return false;
  }
  if (lockCount > 0) {
    ++lockCount;
    return true;
  }
  const auto deadline = WaitDeadline(timeoutMs);
  for (;;) {
    const int operation = deadline ? LOCK_EX | LOCK_NB : LOCK_EX;
    if (flock(handle.Get(), operation) == 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error != EWOULDBLOCK) {
      QNLOG_ERROR("Failed to acquire mutex %s: %s", name.c_str(), FormatSystemError(error).c_str());
      return false;
    }
    if (std::chrono::steady_clock::now() >= *deadline) {
      if (timedOut) *timedOut = true;
      // Each wait that ran out is on record, so that a run's waits can be counted from its
      // verbose output instead of guessed from how long it took. A mere try is not a wait.
      if (timeoutMs > 0) {
        QNLOG_VERBOSE("Mutex %s was held by another process past a wait of %lld ms", name.c_str(),
                      static_cast<long long>(timeoutMs));
      }
      return false;
    }
    std::this_thread::sleep_for(kLockRetryPause);
  }
  lockCount = 1;
  return true;
}

bool SharedMutex::Lock() { return Lock(kWaitForever); }

bool SharedMutex::Unlock(int64_t /*timeoutMs*/, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (!handle.IsValid()) {
    QNLOG_ERROR("Failed to unlock mutex %s, not open", name.c_str());
    return false;
  }
  if (lockCount == 0) {
    QNLOG_ERROR("Failed to release mutex %s: %s", name.c_str(), FormatSystemError(EPERM).c_str());
    return false;
  }
  if (lockCount > 1) {
    --lockCount;
    return true;
  }
  if (flock(handle.Get(), LOCK_UN) != 0) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to release mutex %s: %s", name.c_str(), reason.c_str());
    return false;
  }
  lockCount = 0;
  return true;
}

bool SharedMutex::Unlock() { return Unlock(0); }

bool SharedMutex::Close() {
  if (!handle.IsValid()) return false;
  // Closing the only descriptor of the open file drops its lock with it.
  handle.Reset();
  lockCount = 0;
  return true;
}

bool SharedMutex::Delete() {
  Close();
  // A probe on a fresh open file: it gets the lock only when nobody else holds it.
  UniqueFd probe(open(LockFilePath().c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!probe.IsValid()) return errno == ENOENT;
  int result;
  do {
    result = flock(probe.Get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}
