#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "logger.h"
#include "osutils.h"

namespace {

constexpr char kStackTraceUnavailable[] = "<GetStackTrace not implemented>";
constexpr size_t kThreadNameSize = 256;
// The kernel keeps 15 characters and a terminator; longer names make the call fail.
constexpr size_t kSystemThreadNameLength = 15;

// The full name lives here; the system copy is cut to what the kernel keeps. A plain array
// needs no destructor, so it stays usable while a thread logs on its way out.
thread_local char threadName[kThreadNameSize];

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Where the running executable's file is; empty when the system cannot say.
std::string GetModuleFileName() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    // readlink does not say that it cut the name short: a full buffer may be a cut one.
    if (static_cast<size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Folds "." and ".." and repeated '/' of an absolute path, as the system's own full-path
// resolution does, without touching the file system (the path need not exist).
std::string CollapseAbsolutePath(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    std::string::size_type end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

bool GetStatus(const std::string& path, struct stat& status) { return stat(path.c_str(), &status) == 0; }

}  // namespace

std::string FormatSystemError(int code) {
  // strerror would say "Unknown error N" for a code it has no text for; the description
  // table tells the two apart so an unknown code keeps its own fixed form.
  if (strerrordesc_np(code) == nullptr) {
    char text[64];
    std::snprintf(text, sizeof text, "Error code %d (%x)", code, static_cast<unsigned>(code));
    return text;
  }
  char buffer[256];
  // GNU strerror_r: thread-safe, returns either the buffer or a static text.
  return strerror_r(code, buffer, sizeof buffer);
}

std::string GetCurrentWorkingDirectory() {
  std::unique_ptr<char, FreeDeleter> folder(getcwd(nullptr, 0));
  if (!folder) {
    QNLOG_ERROR("GetCurrentDirectory() failed with error code: %ld", static_cast<long>(errno));
    return "./";
  }
  return NormalizeDirectoryPath(folder.get());
}

std::string GetExecutablePath(std::string& name) {
  std::string path;
  if (!name.empty()) path = IsAbsolutePath(name) ? GetFullPath(name) : ResolveExecutablePath(name);
  if (name.empty() || path.empty()) {
    path = GetModuleFileName();
    name = path;
  }
  return path;
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string GetFullPath(const std::string& path) {
  if (path.empty()) return path;
  std::string absolute = path;
  if (!IsAbsolutePath(path)) {
    std::unique_ptr<char, FreeDeleter> folder(getcwd(nullptr, 0));
    if (!folder) {
      std::fprintf(stderr, "GetFullPathName failed for '%s' (%s)", path.c_str(), FormatSystemError(errno).c_str());
      return path;
    }
    absolute = std::string(folder.get()) + "/" + path;
  }
  const std::string full = CollapseAbsolutePath(absolute);
  return EndsWithSeparator(path) ? NormalizeDirectoryPath(full) : full;
}

bool FileExists(const std::string& path) {
  struct stat status;
  return GetStatus(path, status) && !S_ISDIR(status.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat status;
  return GetStatus(path, status) && S_ISDIR(status.st_mode);
}

bool IsRegularFileWithMode(unsigned modeMask, const std::string& path) {
  struct stat status;
  return GetStatus(path, status) && S_ISREG(status.st_mode) && (status.st_mode & modeMask) != 0;
}

bool IsSymbolicLink(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

bool CreateDirectoryIfMissing(const std::string& path) {
  std::string folder = path;
  if (EndsWithSeparator(folder)) folder.pop_back();
  struct stat status;
  if (stat(folder.c_str(), &status) == 0) return true;
  // Another process may create it between the look and the mkdir (two first runs in a fresh
  // home): what exists then is accepted as it is above.
  return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

std::vector<std::string> ListDirectory(const std::string& folder) {
  std::vector<std::string> entries;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return entries;
  while (const dirent* entry = readdir(dir.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    entries.emplace_back(entry->d_name);
  }
  return entries;
}

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveEmptyDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

bool RenameFile(const std::string& oldPath, const std::string& newPath) {
  // A move never replaces an existing file: whatever is there stays intact.
  if (renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL) return false;
  // A file system without the no-replace flag: test first, which leaves only a narrow race.
  struct stat status;
  if (lstat(newPath.c_str(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return std::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

FILE* OpenSharedFile(const std::string& name, const std::string& mode) {
  // Files are always shared here; 't' (text) means nothing to the C library, and 'e' keeps
  // the descriptor out of child processes.
  std::string openMode;
  for (const char c : mode) {
    if (c != 't') openMode += c;
  }
  openMode += 'e';
  return std::fopen(name.c_str(), openMode.c_str());
}

int OpenOwnFile(const std::string& path, bool create, unsigned mode, OwnFileFailure& failure) {
  failure = {};
  // Non-blocking, so that a FIFO or device put at the path cannot hold the open up.
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (create ? O_CREAT : 0);
  const int fd = open(path.c_str(), flags, static_cast<mode_t>(mode));
  std::string reason;
  int error = 0;
  struct stat status;
  if (fd < 0) {
    error = errno;
    reason = error == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode)
                 ? std::string("Is a symbolic link")
                 : FormatSystemError(error);
  } else if (fstat(fd, &status) != 0) {
    error = errno;
    reason = FormatSystemError(error);
  } else if (!S_ISREG(status.st_mode)) {
    error = EINVAL;
    reason = "Not a regular file";
  } else if (status.st_nlink > 1) {
    // Another name of the same file belongs to whoever made it: the block is grown to its
    // length and written, so someone's document linked here would be changed through it.
    error = EMLINK;
    reason = "Has another name (a hard link)";
  } else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    error = errno;
    reason = FormatSystemError(error);
  }
  if (error == 0) return fd;
  if (fd >= 0) close(fd);
  failure = {path, error, reason, lstat(path.c_str(), &status) == 0};
  errno = error;
  return -1;
}

uint64_t RoomBeforeFileSizeLimit(int fd) {
  constexpr uint64_t kUnlimited = std::numeric_limits<uint64_t>::max();
  rlimit limit = {};
  struct stat status = {};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || fstat(fd, &status) != 0 ||
      !S_ISREG(status.st_mode)) {
    return kUnlimited;
  }
  const int flags = fcntl(fd, F_GETFL);
  const off_t start = flags >= 0 && (flags & O_APPEND) != 0 ? status.st_size : lseek(fd, 0, SEEK_CUR);
  if (start < 0) return kUnlimited;
  const uint64_t at = static_cast<uint64_t>(start);
  return at >= limit.rlim_cur ? 0 : limit.rlim_cur - at;
}

bool TruncateFile(FILE* stream, int64_t length) {
  if (stream == nullptr || length < 0) return false;
  if (std::fflush(stream) != 0) return false;
  if (fseeko(stream, static_cast<off_t>(length), SEEK_SET) != 0) return false;
  return ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
}

bool LockFileExclusive(FILE* stream, int64_t seconds, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (stream == nullptr) return false;
  const int fd = fileno(stream);
  // flock, not fcntl locks: closing any other descriptor of the file would drop those.
  if (seconds == kLockWaitForever) {
    int result;
    do {
      result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
    if (waited.count() > static_cast<double>(seconds)) {
      if (timedOut != nullptr) *timedOut = true;
      return false;
    }
    // The wait spins for the quickest hand-over, but lets other threads run meanwhile.
    std::this_thread::yield();
  }
}

bool UnlockFileExclusive(FILE* stream) { return stream != nullptr && flock(fileno(stream), LOCK_UN) == 0; }

bool GetFreeDiskSpace(const std::string& path, uint64_t& freeBytes) {
  freeBytes = 0;
  // The path may name a file not made yet: its nearest existing folder is on the same volume.
  std::string folder = GetFullPath(path.empty() ? "." : path);
  struct statvfs volume;
  while (statvfs(folder.c_str(), &volume) != 0) {
    if (errno != ENOENT || folder == "/") return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder = GetDirectoryName(folder);
  }
  freeBytes = static_cast<uint64_t>(volume.f_bavail) * static_cast<uint64_t>(volume.f_frsize);
  return true;
}

bool GetOSVersion(int& major, int& minor) {
  major = 0;
  minor = 0;
  struct utsname name;
  if (uname(&name) != 0) {
    QNLOG_ERROR("uname() failed: %s", FormatSystemError(errno).c_str());
    return false;
  }
  if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) {
    major = 0;
    minor = 0;
    QNLOG_ERROR("Unrecognized kernel release: %s", name.release);
    return false;
  }
  return true;
}

std::string GetOSName() { return "Linux"; }

uint64_t GetPageSize() {
  static const uint64_t pageSize = [] {
    const long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<uint64_t>(size) : uint64_t{1};
  }();
  return pageSize;
}

std::string GetThreadName() {
  // A thread that was never named shows its id.
  if (threadName[0] == '\0') std::snprintf(threadName, sizeof threadName, "%u", static_cast<unsigned>(gettid()));
  return threadName;
}

void SetThreadName(const std::string& name) {
  const std::string systemName = name.substr(0, kSystemThreadNameLength);
  pthread_setname_np(pthread_self(), systemName.c_str());
  std::snprintf(threadName, sizeof threadName, "%s", name.c_str());
}

std::string GetStackTrace() { return kStackTraceUnavailable; }

int GetLastSocketError() { return errno; }

int GetCurrentPid() { return static_cast<int>(getpid()); }
