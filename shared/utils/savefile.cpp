#include "savefile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "osutils.h"
#include "uniquefd.h"

namespace {

// Names already taken by a file are skipped; this many tries rules out a crowded folder
// without looping forever on a folder where every creation fails.
constexpr int kTemporaryNameAttempts = 100;
// A target that appears or is swapped while the new file is written makes the save look at
// it again; after this many looks it is written in place.
constexpr int kReplaceAttempts = 3;
// The kernel follows at most this many links in one path.
constexpr int kMaxLinkHops = 40;

enum class Outcome { kDone, kFailed, kInPlace, kAgain };

bool Fail(std::string& error, SaveFailure& failure, SaveFailure kind, const std::string& step,
          const std::string& path, int code) {
  error = step + " " + path + ": " + FormatSystemError(code);
  failure = kind;
  return false;
}

// The folder (with its trailing '/') and the name of a path; on Linux only '/' separates.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return {"./", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Whether following `path` goes through a link of /proc, as /dev/stdout does (to
// /proc/self/fd/1): such a link stands for a file some process holds open, not for a name in
// a folder, and what it resolves to is at best a guess where that file lives (a pipe
// resolves to nothing at all).
bool LeadsThroughProcLink(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    const std::string folder = SplitPath(path).first;
    struct statfs fileSystem {};
    if (::statfs(folder.c_str(), &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC) return true;
    std::string next(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
    if (length < 0) return false;
    next.resize(static_cast<std::string::size_type>(length));
    path = next.front() == '/' ? next : folder + next;
  }
  return false;
}

// Whether a list of extended attribute names (each ended by a NUL) holds any that a new file
// would not get. The security label is left out: the system labels a new file by its own rules.
bool HoldsAttributesOfItsOwn(const std::string& names) {
  for (std::string::size_type at = 0; at < names.size();) {
    const std::string::size_type end = names.find('\0', at);
    const std::string name = names.substr(at, end - at);
    if (!name.empty() && name != "security.selinux") return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

// Access lists and other extended attributes of a file (or of a descriptor when `fd` >= 0);
// none where the file system has none.
std::string ExtendedAttributeNames(const std::string& path, int fd = -1) {
  const auto list = [&](char* buffer, size_t size) {
    return fd >= 0 ? ::flistxattr(fd, buffer, size) : ::llistxattr(path.c_str(), buffer, size);
  };
  const ssize_t size = list(nullptr, 0);
  if (size <= 0) return {};
  std::string names(static_cast<std::string::size_type>(size), '\0');
  const ssize_t listed = list(names.data(), names.size());
  // A list that grew meanwhile still has attributes; say so with a name that counts.
  if (listed < 0) return std::string("?", 2);
  names.resize(static_cast<std::string::size_type>(listed));
  return names;
}

// Whether a new file put in place of the ordinary file `path` (with `status`) can show what
// the old one showed; owner, group and permission bits are given to the new file and checked
// there.
bool RenameKeepsAppearance(const std::string& path, const struct stat& status) {
  // Other names of the file would keep the old text.
  if (status.st_nlink != 1) return false;
  // A file the user may not write is not replaced behind its back; the open in place says why.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  return !HoldsAttributesOfItsOwn(ExtendedAttributeNames(path));
}

// Gives the new file the owner, group and permission bits of the old one; false where the
// system does not let this user (another user's file, a group the user is not in, a set-group-id
// bit that the kernel drops) or where the folder gave the new file an access list of its own.
bool TakeOverOwnerAndMode(int fd, const struct stat& old) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
    return false;
  }
  // After the change of owner, which clears set-user-id and set-group-id bits.
  if (::fchmod(fd, old.st_mode & 07777) != 0 || ::fstat(fd, &made) != 0) return false;
  return made.st_uid == old.st_uid && made.st_gid == old.st_gid &&
         (made.st_mode & 07777) == (old.st_mode & 07777) &&
         !HoldsAttributesOfItsOwn(ExtendedAttributeNames({}, fd));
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

// A new file in a folder, removed again unless it took the place of the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(int folder) : folder_(folder) {}
  ~TemporaryFile() {
    file_.Reset();
    if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Created exclusively, so that no existing file is touched; the name is short, so that it
  // fits wherever the target's name does. False with errno set when no file could be made.
  bool Create() {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
      std::string name = ".pellix-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
      const int fd = ::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        file_.Reset(fd);
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) return false;
    }
    return false;
  }
  int Fd() const { return file_.Get(); }
  const std::string& Name() const { return name_; }
  bool Close() { return ::close(file_.Release()) == 0; }
  // The file now stands where the target was: it is no longer ours to remove.
  void Keep() { name_.clear(); }

 private:
  int folder_;
  UniqueFd file_;
  std::string name_;
};

// Writes the text to a temporary file beside `target` and renames it over the target (`old`
// is the target's status) or, for a target that does not exist (`old` is null), into its
// place without replacing anything that appeared meanwhile.
Outcome ReplaceByRename(const std::string& target, const struct stat* old, const std::string& text,
                        std::string& error, SaveFailure& failure) {
  const auto [folderPath, name] = SplitPath(target);
  if (name.empty()) return Outcome::kInPlace;
  // Every step works on the folder opened once, so a folder swapped meanwhile is not written.
  const UniqueFd folder(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder.IsValid()) return Outcome::kInPlace;  // the open in place says why
  TemporaryFile temporary(folder.Get());
  if (!temporary.Create()) {
    const int code = errno;
    // A folder the user may not write in: the file itself may still be writable.
    if (code == EACCES || code == EPERM || code == EROFS || code == ENAMETOOLONG) return Outcome::kInPlace;
    Fail(error, failure, SaveFailure::kOpen, "Cannot create a temporary file in", folderPath, code);
    return Outcome::kFailed;
  }
  if (old != nullptr && !TakeOverOwnerAndMode(temporary.Fd(), *old)) return Outcome::kInPlace;
  const std::string temporaryPath = folderPath + temporary.Name();
  // Without the sync a full disk may only show when the data reach it, after the rename.
  if (!WriteAll(temporary.Fd(), text) || ::fsync(temporary.Fd()) != 0) {
    Fail(error, failure, SaveFailure::kWrite, "Cannot write", temporaryPath, errno);
    return Outcome::kFailed;
  }
  if (!temporary.Close()) {
    Fail(error, failure, SaveFailure::kWrite, "Cannot close", temporaryPath, errno);
    return Outcome::kFailed;
  }
  if (old != nullptr) {
    struct stat now {};
    if (::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != old->st_dev ||
        now.st_ino != old->st_ino) {
      return Outcome::kAgain;
    }
  }
  if (::renameat2(folder.Get(), temporary.Name().c_str(), folder.Get(), name.c_str(),
                  old != nullptr ? 0 : RENAME_NOREPLACE) != 0) {
    const int code = errno;
    if (old == nullptr && code == EEXIST) return Outcome::kAgain;
    // A target mounted over a name (a bind mount), or a file system that cannot rename
    // without replacing: such a target is written in place.
    if (code == EBUSY || code == EXDEV || (old == nullptr && code == EINVAL)) return Outcome::kInPlace;
    Fail(error, failure, SaveFailure::kWrite, "Cannot replace", target, code);
    return Outcome::kFailed;
  }
  temporary.Keep();
  return Outcome::kDone;
}

// Decides how `path` is saved and takes the rename path where it fits.
Outcome TryReplace(const std::string& path, const std::string& text, std::string& error, SaveFailure& failure) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Anything but a missing file (a folder on the way that cannot be searched, say) is left
    // to the open in place, which says why it fails.
    return errno == ENOENT ? ReplaceByRename(path, nullptr, text, error, failure) : Outcome::kInPlace;
  }
  std::string target = path;
  if (S_ISLNK(status.st_mode)) {
    // The user named the link: what it leads to is saved and the link stays. A link with
    // nothing behind it has the file it names created in place; a loop fails there.
    char resolved[PATH_MAX];
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || LeadsThroughProcLink(path) ||
        ::realpath(path.c_str(), resolved) == nullptr) {
      return Outcome::kInPlace;
    }
    target = resolved;
  }
  if (!S_ISREG(status.st_mode) || !RenameKeepsAppearance(target, status)) return Outcome::kInPlace;
  return ReplaceByRename(target, &status, text, error, failure);
}

// Opens what the user named for writing, creating it where it is missing, and writes the text
// into it: the form for FIFOs, devices and files that a rename would change. An ordinary file
// is cut to the new length only after the text is in, so a write that fails at once leaves
// it as it was; a file behind a /proc link is a stream that a process holds open, appended
// to and never cut.
bool WriteInPlace(const std::string& path, const std::string& text, std::string& error, SaveFailure& failure) {
  const bool stream = LeadsThroughProcLink(path);
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (stream ? O_APPEND : 0), 0666));
  if (!file.IsValid()) return Fail(error, failure, SaveFailure::kOpen, "Cannot open", path, errno);
  struct stat status {};
  const bool ordinary = !stream && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode);
  if (!WriteAll(file.Get(), text) ||
      (ordinary && (::ftruncate(file.Get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.Get()) != 0))) {
    return Fail(error, failure, SaveFailure::kWrite, "Cannot write", path, errno);
  }
  if (::close(file.Release()) != 0) return Fail(error, failure, SaveFailure::kWrite, "Cannot close", path, errno);
  return true;
}

}  // namespace

bool SaveFile(const std::string& path, const std::string& text, std::string& error, SaveFailure* failure) {
  error.clear();
  SaveFailure kind = SaveFailure::kNone;
  bool saved = false;
  if (path.empty()) {
    error = "No file name given";
    kind = SaveFailure::kOpen;
  } else {
    Outcome outcome = Outcome::kAgain;
    for (int attempt = 0; attempt < kReplaceAttempts && outcome == Outcome::kAgain; ++attempt) {
      outcome = TryReplace(path, text, error, kind);
    }
    saved = outcome == Outcome::kDone ||
            (outcome != Outcome::kFailed && WriteInPlace(path, text, error, kind));
  }
  if (failure != nullptr) *failure = kind;
  return saved;
}
