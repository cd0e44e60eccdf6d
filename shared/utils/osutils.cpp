#include "osutils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "stringutils.h"

namespace {

constexpr char kConfigFolder[] = ".config";
constexpr char kConfigSubfolder[] = "qnzrp";
constexpr char kDataFolder[] = "data";
constexpr char kDefaultTestFolder[] = "test";
constexpr char kDataEnvironment[] = "QN_ZRP_DATA";
constexpr char kTestEnvironment[] = "QN_ZRP_TEST";
constexpr char kSearchPathSeparator[] = ":";
// A bookkeeping file with another name is refused for as long as that name stays.
constexpr char kOtherNameRemedy[] = "remove the other name to let pellix use it";

// '/' is preferred: a '\' after the last '/' belongs to the file name.
std::string::size_type FindLastSeparator(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash != std::string::npos ? slash : path.rfind('\\');
}

// A variable that is set and not empty.
const char* GetNonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// The process-wide record of where the running executable lives; filled field by field on
// first request and never recomputed.
struct ExecutableInfo {
  std::recursive_mutex mutex;
  std::string requestedName;
  std::string path;
  std::string name;
  std::vector<std::string> searchPath;
  bool searchPathFilled = false;
};

ExecutableInfo& GetExecutableInfo() {
  static ExecutableInfo info;
  return info;
}

}  // namespace

std::string GetDirectoryName(const std::string& path) {
  const std::string::size_type separator = FindLastSeparator(path);
  if (separator == std::string::npos) return "./";
  return path.substr(0, separator + 1);
}

std::string GetBaseName(const std::string& path) {
  const std::string::size_type separator = FindLastSeparator(path);
  if (separator == std::string::npos) return path;
  return path.substr(separator + 1);
}

std::string GetHomeDirectory() {
  static const std::string home = [] {
    const char* value = GetNonEmptyEnv("USERPROFILE");
    if (value == nullptr) value = GetNonEmptyEnv("HOME");
    return NormalizeDirectoryPath(value != nullptr ? std::string(value) : GetFullPath("."));
  }();
  return home;
}

std::string GetUserConfigDirectory() {
  // Filled only once both folders exist, so a failed attempt is retried on the next call.
  static std::mutex mutex;
  static std::string cached;
  // The folder whose failure was last reported. Callers such as the file log ask at every
  // record: a home that cannot be written is told once, as a line of its own, not glued to
  // the front of every record on the console.
  static std::string reportedFailure;
  std::lock_guard<std::mutex> lock(mutex);
  if (!cached.empty()) return cached;

  const auto reportFailure = [](const std::string& folder) {
    const int error = errno;
    if (folder == reportedFailure) return;
    reportedFailure = folder;
    std::fprintf(stderr, "Failed to create directory '%s' (%s)\n", folder.c_str(), std::strerror(error));
    std::fflush(stderr);
  };
  const std::string home = GetHomeDirectory();
  const std::string configFolder = home + kConfigFolder;
  if (!CreateDirectoryIfMissing(configFolder)) {
    reportFailure(configFolder);
    return home;
  }
  const std::string userFolder = configFolder + "/" + kConfigSubfolder;
  if (!CreateDirectoryIfMissing(userFolder)) {
    reportFailure(userFolder);
    return configFolder + "/";
  }
  cached = userFolder + "/";
  return cached;
}

std::string GetDataDirectory() {
  if (const char* data = std::getenv(kDataEnvironment)) return NormalizeDirectoryPath(data);
  const std::string executableDirectory = GetExecutableDirectory();
  const std::string besideExecutable = executableDirectory + kDataFolder;
  if (IsDirectory(besideExecutable)) return besideExecutable + "/";
  const std::string aboveExecutable = executableDirectory + "../" + kDataFolder;
  if (IsDirectory(aboveExecutable)) return aboveExecutable + "/";
  return std::string(kDataFolder) + "/";
}

std::string GetTestDirectory() {
  const char* test = std::getenv(kTestEnvironment);
  return NormalizeDirectoryPath(test != nullptr ? test : kDefaultTestFolder);
}

bool IsTestMode() { return std::getenv(kTestEnvironment) != nullptr; }

std::string GetCurrentExecutablePath() {
  ExecutableInfo& info = GetExecutableInfo();
  std::lock_guard<std::recursive_mutex> lock(info.mutex);
  if (info.path.empty()) info.path = GetExecutablePath(info.requestedName);
  return info.path;
}

std::string GetExecutableDirectory() { return GetDirectoryName(GetCurrentExecutablePath()); }

std::string GetExecutableName() {
  ExecutableInfo& info = GetExecutableInfo();
  std::lock_guard<std::recursive_mutex> lock(info.mutex);
  if (info.name.empty()) info.name = GetBaseName(GetCurrentExecutablePath());
  return info.name;
}

std::vector<std::string> GetExecutableSearchPath() {
  ExecutableInfo& info = GetExecutableInfo();
  std::lock_guard<std::recursive_mutex> lock(info.mutex);
  if (!info.searchPathFilled) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) path = std::getenv("Path");
    if (path != nullptr) info.searchPath = SplitString(path, kSearchPathSeparator, true);
    info.searchPath.insert(info.searchPath.begin(), GetExecutableDirectory());
    info.searchPathFilled = true;
  }
  return info.searchPath;
}

std::vector<std::string> GetSharedLibrarySearchPath() { return GetExecutableSearchPath(); }

std::vector<std::string> GetSharedLibraryExtensions() { return {".so"}; }

std::string ResolveExecutablePath(const std::string& name) {
  if (IsAbsolutePath(name)) return name;
  std::string fullPath;
  if (FindFileInDirectories(GetExecutableSearchPath(), name, true, fullPath)) return fullPath;
  return name;
}

bool FindFileInDirectories(const std::vector<std::string>& folders, const std::string& name, bool executable,
                           std::string& fullPath) {
  // Executables carry no extension here, so the name is searched as given.
  const unsigned wantedMode = executable ? S_IXUSR : S_IRUSR;
  if (IsAbsolutePath(name)) {
    if (!IsRegularFileWithMode(wantedMode, name)) return false;
    fullPath = GetFullPath(name);
    return true;
  }
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + name;
    if (IsRegularFileWithMode(wantedMode, candidate)) {
      fullPath = GetFullPath(candidate);
      return true;
    }
  }
  return false;
}

std::string NormalizeDirectoryPath(const std::string& path) {
  if (path.empty()) return "./";
  if (EndsWithSeparator(path)) return path;
  return path + "/";
}

bool EndsWithSeparator(const std::string& path, char separator) {
  if (path.empty()) return false;
  const char last = path.back();
  if (separator == 0) return last == '/' || last == '\\';
  return last == separator;
}

std::string StripExtension(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string AddExtensionIfMissing(const std::string& name, const std::string& extension) {
  return name.find('.') == std::string::npos ? name + extension : name;
}

std::string GetRelativePath(const std::string& base, const std::string& target) {
  const std::string fullTarget = GetFullPath(target);
  std::string fullBase = NormalizeDirectoryPath(GetFullPath(base));
  std::string up;
  for (;;) {
    // Only a leading match makes the target lie under the base: "/a/b/" also occurs inside
    // "/x/a/b/c", which is not below it.
    if (fullTarget.compare(0, fullBase.size(), fullBase) == 0) return up + fullTarget.substr(fullBase.size());
    const std::string parent = NormalizeDirectoryPath(GetFullPath(fullBase + "../"));
    // At the root the parent is the folder itself; a base that cannot be made full never
    // shrinks. Either way there is no common folder to climb to.
    if (parent.size() >= fullBase.size()) return "";
    fullBase = parent;
    up += "../";
  }
}

bool RemoveDirectoryTree(const std::string& path, std::ostream& report) {
  const std::string folder = NormalizeDirectoryPath(path);
  // IsDirectory follows links, and so does any name with a trailing '/': the link test takes
  // the bare name, so a link to a folder elsewhere is never treated as part of this tree.
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  if (IsSymbolicLink(name) || !IsDirectory(folder)) return true;

  bool result = true;
  std::vector<std::string> subfolders;
  for (const std::string& entry : ListDirectory(folder)) {
    const std::string entryPath = folder + entry;
    struct stat status;
    if (lstat(entryPath.c_str(), &status) != 0) {
      report << entryPath << " (unknown file)" << std::endl;
      result = false;
    } else if (S_ISDIR(status.st_mode)) {
      subfolders.push_back(entryPath);
    } else if (!RemoveFile(entryPath)) {
      // A symbolic link lands here and is removed itself, never its target.
      report << entryPath << " (failed to remove)" << std::endl;
      result = false;
    }
  }
  for (const std::string& subfolder : subfolders) {
    if (!RemoveDirectoryTree(subfolder, report)) result = false;
  }
  if (result && !RemoveEmptyDirectory(folder)) {
    report << folder << " (failed to remove)" << std::endl;
    result = false;
  }
  return result;
}

uint64_t RoundUpToPageSize(uint64_t bytes) {
  const uint64_t pageSize = GetPageSize();
  if (bytes == 0) return pageSize;
  const uint64_t remainder = bytes % pageSize;
  if (remainder == 0) return bytes;
  // A count within one page of the top has no representable multiple above it.
  if (bytes > std::numeric_limits<uint64_t>::max() - (pageSize - remainder)) return 0;
  return bytes + (pageSize - remainder);
}

std::string OwnFileFailure::Remedy() const { return error == EMLINK ? kOtherNameRemedy : ""; }

std::string DescribeOwnFileFailures(const std::vector<std::pair<std::string, OwnFileFailure>>& files) {
  std::vector<std::string> linked;
  std::vector<std::pair<std::string, std::vector<std::string>>> unopened;  // reason, files
  for (const auto& file : files) {
    // Named, not bound: a lambda below takes it, which structured bindings do not allow everywhere.
    const OwnFileFailure& failure = file.second;
    if (failure.error == 0 || failure.error == ENOENT) continue;
    const std::string named = file.first + " " + failure.path;
    if (failure.error == EMLINK) {
      linked.push_back(named);
      continue;
    }
    auto same = std::find_if(unopened.begin(), unopened.end(),
                             [&failure](const auto& group) { return group.first == failure.reason; });
    if (same == unopened.end()) same = unopened.insert(unopened.end(), {failure.reason, {}});
    same->second.push_back(named);
  }
  const auto join = [](const std::vector<std::string>& names) {
    std::string joined;
    for (size_t index = 0; index < names.size(); ++index) joined += (index == 0 ? "" : " and ") + names[index];
    return joined;
  };
  std::string text;
  if (linked.size() == 1) {
    text = linked.front() + " has another name (a hard link); " + kOtherNameRemedy;
  } else if (!linked.empty()) {
    text = join(linked) + " have other names (hard links); remove the other names to let pellix use them";
  }
  for (const auto& [reason, names] : unopened) {
    text += (text.empty() ? "" : "; ") + join(names) + " could not be opened: " + reason;
  }
  return text;
}
