#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Paths are byte strings. Both '/' and '\' are accepted as separators on input; folders
// returned here end with '/' so callers append file names directly.

// The folder part of a path, up to and including its last separator; "./" when there is none.
// '/' wins over '\' wherever they stand, so a name containing '\' stays whole.
std::string GetDirectoryName(const std::string& path);

// The file-name part of a path, after its last separator ('/' preferred as above).
std::string GetBaseName(const std::string& path);

// The system's text for an errno value, or "Error code N (hex)" when it has none.
std::string FormatSystemError(int code);

// Folders and executable locations.
std::string GetHomeDirectory();
std::string GetUserConfigDirectory();
std::string GetDataDirectory();
std::string GetTestDirectory();
bool IsTestMode();
std::string GetCurrentWorkingDirectory();
// An empty `name` means the running executable; its path is then stored back into `name`.
std::string GetExecutablePath(std::string& name);
std::string GetCurrentExecutablePath();
std::string GetExecutableDirectory();
std::string GetExecutableName();
std::vector<std::string> GetExecutableSearchPath();
std::vector<std::string> GetSharedLibrarySearchPath();
std::vector<std::string> GetSharedLibraryExtensions();
std::string ResolveExecutablePath(const std::string& name);
bool FindFileInDirectories(const std::vector<std::string>& folders, const std::string& name, bool executable,
                           std::string& fullPath);

// Paths.
bool IsAbsolutePath(const std::string& path);
std::string GetFullPath(const std::string& path);
std::string NormalizeDirectoryPath(const std::string& path);
bool EndsWithSeparator(const std::string& path, char separator = 0);
std::string StripExtension(const std::string& name);
std::string AddExtensionIfMissing(const std::string& name, const std::string& extension);
std::string GetRelativePath(const std::string& base, const std::string& target);

// Files and folders.
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFileWithMode(unsigned modeMask, const std::string& path);
bool IsSymbolicLink(const std::string& path);
bool CreateDirectoryIfMissing(const std::string& path);
std::vector<std::string> ListDirectory(const std::string& folder);
bool RemoveFile(const std::string& path);
bool RemoveEmptyDirectory(const std::string& path);
bool RenameFile(const std::string& oldPath, const std::string& newPath);
bool RemoveDirectoryTree(const std::string& path, std::ostream& report);
// A close-on-exec stdio stream that other processes may read and write at the same time.
FILE* OpenSharedFile(const std::string& name, const std::string& mode);
bool TruncateFile(FILE* stream, int64_t length);
// How many bytes a write where the descriptor stands (at the end, for one opened to append) can
// add before the file-size limit; the largest value where no limit applies (none set, not a
// regular file). A write past the limit raises SIGXFSZ and, where that is ignored, writes only
// the part that fits: a writer that must not leave a cut text checks here first.
uint64_t RoomBeforeFileSizeLimit(int fd);
// Why one of the program's own files could not be opened; `error` is 0 while nothing failed.
struct OwnFileFailure {
  std::string path;
  int error = 0;         // errno; EMLINK: the file has another name
  std::string reason;    // the system's text, or the refusal's
  bool present = false;  // something is at the path: it was refused, not left unmade
  // The step that failed, as the records say it.
  const char* Step() const { return present ? "open" : "create"; }
  // What the user can do about a refusal, as the records say it; empty where nothing is sure to help.
  std::string Remedy() const;
};

// Opens one of the program's own bookkeeping files (a lock file, the backing file of shared
// memory) for reading and writing, made with `mode` when `create` is set and it is missing.
// Such a file is never opened through a symbolic link and never truncated, and only a regular
// file with no other name (hard link) is taken, so nothing that someone else put at its path
// is written. Returns the close-on-exec descriptor, or -1 with errno set and `failure` saying why.
int OpenOwnFile(const std::string& path, bool create, unsigned mode, OwnFileFailure& failure);

// What keeps some of the program's own files from use, as the error that ends a run says it:
// each labelled file ("its lock file <path>"), and, for a file with another name (a copy made
// with hard links, say), that removing the other name lets pellix use it. A file that is not
// there at all is left out; empty when nothing else failed.
std::string DescribeOwnFileFailures(const std::vector<std::pair<std::string, OwnFileFailure>>& files);
// Waits forever when `seconds` is the largest int64_t.
constexpr int64_t kLockWaitForever = std::numeric_limits<int64_t>::max();
bool LockFileExclusive(FILE* stream, int64_t seconds, bool* timedOut = nullptr);
bool UnlockFileExclusive(FILE* stream);
bool GetFreeDiskSpace(const std::string& path, uint64_t& freeBytes);

// System.
bool GetOSVersion(int& major, int& minor);
std::string GetOSName();
uint64_t GetPageSize();
// One page for 0; 0 when no multiple of the page size above `bytes` fits in 64 bits.
uint64_t RoundUpToPageSize(uint64_t bytes);
std::string GetThreadName();
void SetThreadName(const std::string& name);
std::string GetStackTrace();
int GetLastSocketError();
int GetCurrentPid();
