#include "atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "osutils.h"
#include "uniquefd.h"

namespace {

// Names already taken by a file are skipped; this many tries rules out a crowded folder
// without looping forever on a folder where every creation fails.
constexpr int kTemporaryNameAttempts = 100;

std::string SystemReason(const std::string& step, const std::string& path, int code) {
  return step + " " + path + ": " + FormatSystemError(code);
}

// The file to replace: the target of a symbolic link, so that the link survives the rename.
std::string ResolveTarget(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// A new file beside `target`, created exclusively so that no existing file is touched.
UniqueFd CreateTemporaryBeside(const std::string& target, std::string& temporaryPath, std::string& error) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = GetDirectoryName(target);
  const std::string base = GetBaseName(target);
  int lastError = 0;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    temporaryPath = folder + "." + base + ".tmp" + std::to_string(::getpid()) + "_" +
                    std::to_string(counter.fetch_add(1));
    const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return UniqueFd(fd);
    lastError = errno;
    if (lastError != EEXIST) break;
  }
  error = SystemReason("Cannot create a temporary file in", folder, lastError);
  temporaryPath.clear();
  return UniqueFd();
}

bool WriteAll(int fd, const std::string& text) {
  std::string::size_type written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::string::size_type>(count);
  }
  return true;
}

}  // namespace

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error) {
  error.clear();
  if (path.empty()) {
    error = "No file name given";
    return false;
  }
  const std::string target = ResolveTarget(path);
  std::string temporaryPath;
  UniqueFd file = CreateTemporaryBeside(target, temporaryPath, error);
  if (!file.IsValid()) return false;

  struct stat existing {};
  bool ok = true;
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
      ::fchmod(file.Get(), existing.st_mode & 07777) != 0) {
    error = SystemReason("Cannot set the permissions of", temporaryPath, errno);
    ok = false;
  }
  if (ok && !WriteAll(file.Get(), text)) {
    error = SystemReason("Cannot write", temporaryPath, errno);
    ok = false;
  }
  // Without this a full disk may only show when the data reach it, after the rename.
  if (ok && ::fsync(file.Get()) != 0) {
    error = SystemReason("Cannot write", temporaryPath, errno);
    ok = false;
  }
  if (ok && ::close(file.Release()) != 0) {
    error = SystemReason("Cannot close", temporaryPath, errno);
    ok = false;
  }
  if (ok && ::rename(temporaryPath.c_str(), target.c_str()) != 0) {
    error = SystemReason("Cannot replace", target, errno);
    ok = false;
  }
  if (!ok) {
    file.Reset();
    ::unlink(temporaryPath.c_str());
  }
  return ok;
}
