#include "savefile.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <utility>

#include "osutils.h"
#include "standardoutput.h"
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

bool OnProcFileSystem(const std::string& folder) {
  struct statfs fileSystem {};
  return ::statfs(folder.c_str(), &fileSystem) == 0 && fileSystem.f_type == PROC_SUPER_MAGIC;
}

// The link of /proc that following `path` goes through, as /dev/stdout goes through
// /proc/self/fd/1; empty when there is none. Such a link stands for a file some process holds
// open, not for a name in a folder, and what it resolves to is at best a guess where that file
// lives (a pipe resolves to nothing at all). A missing name in a folder of /proc counts too:
// /dev/fd/N for a descriptor that is not open names a descriptor all the same.
std::string ProcLinkOnTheWay(std::string path) {
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat status {};
    const std::string folder = SplitPath(path).first;
    if (::lstat(path.c_str(), &status) != 0) return errno == ENOENT && OnProcFileSystem(folder) ? path : std::string();
    if (!S_ISLNK(status.st_mode)) return {};
    if (OnProcFileSystem(folder)) return path;
    std::string next(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
    if (length < 0) return {};
    next.resize(static_cast<std::string::size_type>(length));
    path = next.front() == '/' ? next : folder + next;
  }
  return {};
}

bool LeadsThroughProcLink(const std::string& path) { return !ProcLinkOnTheWay(path).empty(); }

// The number of the descriptor of this process that a link of /proc names (<proc>/<pid>/fd/<n>,
// also reached through self, thread-self or task/<tid>), open or not, or -1 where it names
// another process's. The pid counts as this process's only where that /proc calls it "self":
// a /proc of another pid namespace numbers processes otherwise.
int OwnDescriptor(const std::string& procLink) {
  const auto [folderPath, name] = SplitPath(procLink);
  // The kernel's own spelling of a descriptor number: decimal, without a leading zero.
  if (name.empty() || name.size() > 9 || (name.size() > 1 && name.front() == '0') ||
      name.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  char resolved[PATH_MAX];
  if (::realpath(folderPath.c_str(), resolved) == nullptr) return -1;
  auto [process, fdFolder] = SplitPath(resolved);
  if (fdFolder != "fd" || process.size() < 2) return -1;
  process.pop_back();
  // A thread's folder sits under its process's task/ folder; the threads share the descriptors.
  const std::string tasks = SplitPath(process).first;
  if (tasks.size() > 6 && tasks.compare(tasks.size() - 6, 6, "/task/") == 0) process = tasks.substr(0, tasks.size() - 6);
  const auto [procRoot, pid] = SplitPath(process);
  std::string self(PATH_MAX, '\0');
  const ssize_t length = ::readlink((procRoot + "self").c_str(), self.data(), self.size());
  if (length < 0) return -1;
  self.resize(static_cast<std::string::size_type>(length));
  return !pid.empty() && self == pid ? std::stoi(name) : -1;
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

// Whether the target, looked at again just before the rename, is still the file first looked
// at and still fit for the rename. A hard link made meanwhile keeps the device and the inode,
// so the link count, owner, mode and attributes are compared too.
bool StillFitForRename(const std::string& path, const struct stat& now, const struct stat& old) {
  return now.st_dev == old.st_dev && now.st_ino == old.st_ino && now.st_nlink == old.st_nlink &&
         now.st_uid == old.st_uid && now.st_gid == old.st_gid && now.st_mode == old.st_mode &&
         RenameKeepsAppearance(path, now);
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

// Whether `length` bytes written where the descriptor stands stay within the file-size limit.
// A write past it would leave the part that fitted; the save fails before its first byte
// instead, with EFBIG.
bool FitsFileSizeLimit(int fd, std::string::size_type length) {
  if (length <= RoomBeforeFileSizeLimit(fd)) return true;
  errno = EFBIG;
  return false;
}

bool WriteAll(int fd, const std::string& text) {
  if (!FitsFileSizeLimit(fd, text.size())) return false;
  std::string::size_type written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      // A descriptor the program was handed may be non-blocking; a full pipe is waited for,
      // as a blocking write would.
      pollfd ready{fd, POLLOUT, 0};
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && ::poll(&ready, 1, -1) >= 0) continue;
      return false;
    }
    written += static_cast<std::string::size_type>(count);
  }
  return true;
}

// Room for the whole text in a file written in place, taken before its first byte is
// overwritten: a full disk or a file-size limit then fails the save while the old text is
// still whole. The file keeps its size, so a reservation that fails shows nothing; a file
// system that cannot reserve (EOPNOTSUPP and the like) is written as before. posix_fallocate
// would not do: where the file system cannot reserve, glibc's stands-in by writing the file.
bool ReserveRoom(int fd, std::string::size_type length) {
  if (!FitsFileSizeLimit(fd, length)) return false;
  if (length == 0) return true;
  int result = 0;
  do {
    result = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  return result == 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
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
// place without replacing anything that appeared meanwhile. A failure names `path`, the file
// the user gave, with the temporary file it was written through. `beforeSecondLook` (tests
// only) runs once the new file is written, just before the target is looked at again.
Outcome ReplaceByRename(const std::string& path, const std::string& target, const struct stat* old,
                        const std::string& text, std::string& error, SaveFailure& failure,
                        const std::function<void()>& beforeSecondLook) {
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
    Fail(error, failure, SaveFailure::kOpen, "Cannot create a temporary file for", path + " in " + folderPath,
         code);
    return Outcome::kFailed;
  }
  if (old != nullptr && !TakeOverOwnerAndMode(temporary.Fd(), *old)) return Outcome::kInPlace;
  const std::string through = path + " (through the temporary file " + folderPath + temporary.Name() + ")";
  // Without the sync a full disk may only show when the data reach it, after the rename.
  if (!WriteAll(temporary.Fd(), text) || ::fsync(temporary.Fd()) != 0) {
    Fail(error, failure, SaveFailure::kWrite, "Cannot write", through, errno);
    return Outcome::kFailed;
  }
  if (!temporary.Close()) {
    Fail(error, failure, SaveFailure::kWrite, "Cannot close", through, errno);
    return Outcome::kFailed;
  }
  if (beforeSecondLook) beforeSecondLook();
  if (old != nullptr) {
    struct stat now {};
    if (::fstatat(folder.Get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !StillFitForRename(target, now, *old)) {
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
    const std::string replaced = target == path ? path : target + " (where " + path + " leads)";
    Fail(error, failure, SaveFailure::kWrite, "Cannot replace", replaced, code);
    return Outcome::kFailed;
  }
  temporary.Keep();
  return Outcome::kDone;
}

// Decides how `path` is saved and takes the rename path where it fits.
Outcome TryReplace(const std::string& path, const std::string& text, std::string& error, SaveFailure& failure,
                   const std::function<void()>& beforeSecondLook) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Anything but a missing file (a folder on the way that cannot be searched, say) is left
    // to the open in place, which says why it fails.
    if (errno != ENOENT) return Outcome::kInPlace;
    return ReplaceByRename(path, path, nullptr, text, error, failure, beforeSecondLook);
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
  return ReplaceByRename(path, target, &status, text, error, failure, beforeSecondLook);
}

// Opens what the user named for writing, creating it where it is missing, and writes the text
// into it: the form for FIFOs, devices and files that a rename would change. An ordinary file
// has room for the text reserved first and is cut to the new length only after the text is
// in, so a write that fails at once leaves it as it was; a file behind a /proc link is a
// stream that another process holds open, appended to and never cut.
bool WriteInPlace(const std::string& path, const std::string& text, std::string& error, SaveFailure& failure) {
  const bool stream = LeadsThroughProcLink(path);
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC | (stream ? O_APPEND : 0), 0666));
  if (!file.IsValid()) return Fail(error, failure, SaveFailure::kOpen, "Cannot open", path, errno);
  struct stat status {};
  const bool ordinary = !stream && ::fstat(file.Get(), &status) == 0 && S_ISREG(status.st_mode);
  if ((ordinary && !ReserveRoom(file.Get(), text.size())) || !WriteAll(file.Get(), text) ||
      (ordinary && (::ftruncate(file.Get(), static_cast<off_t>(text.size())) != 0 || ::fsync(file.Get()) != 0))) {
    return Fail(error, failure, SaveFailure::kWrite, "Cannot write", path, errno);
  }
  if (::close(file.Release()) != 0) return Fail(error, failure, SaveFailure::kWrite, "Cannot close", path, errno);
  return true;
}

// Whether the program was handed the descriptor when it started, as a shell hands over 0, 1, 2
// and whatever else a redirection names. Every descriptor the program opens itself (its log,
// the registry's block and locks, its connections) is close-on-exec, while one that came
// through exec cannot be: only such a one is the caller's to name as a file. The /dev/null put
// on a standard descriptor that was closed at start is not close-on-exec either (a child is
// given what it always was), yet the caller handed over nothing there.
bool HandedOver(int fd) {
  const int flags = ::fcntl(fd, F_GETFD);
  return flags >= 0 && (flags & FD_CLOEXEC) == 0 && !StandardDescriptorClosedAtStart(fd);
}

// Writes the text where a descriptor of this process stands, after what the program already
// wrote to it, as a shell's redirection to it would; the descriptor is never cut, closed or
// opened anew. A second opening would write at another offset (or at the end), and what the
// program writes to its own descriptor afterwards would land on the saved text. A descriptor
// that was not handed over is refused as a closed one is, and nothing is written anywhere.
bool WriteThroughDescriptor(int fd, const std::string& path, const std::string& text, std::string& error,
                            SaveFailure& failure) {
  if (!HandedOver(fd)) return Fail(error, failure, SaveFailure::kWrite, "Cannot write", path, EBADF);
  // Tables and records may still wait in the C streams' buffers (the console log writes
  // through them too).
  std::fflush(nullptr);
  if (!WriteAll(fd, text)) return Fail(error, failure, SaveFailure::kWrite, "Cannot write", path, errno);
  return true;
}

bool Save(const std::string& path, const std::string& text, std::string& error, SaveFailure* failure,
          const std::function<void()>& beforeSecondLook) {
  error.clear();
  SaveFailure kind = SaveFailure::kNone;
  bool saved = false;
  const std::string procLink = path.empty() ? std::string() : ProcLinkOnTheWay(path);
  const int held = procLink.empty() ? -1 : OwnDescriptor(procLink);
  if (path.empty()) {
    error = "No file name given";
    kind = SaveFailure::kOpen;
  } else if (held >= 0) {
    saved = WriteThroughDescriptor(held, path, text, error, kind);
  } else {
    Outcome outcome = Outcome::kAgain;
    for (int attempt = 0; attempt < kReplaceAttempts && outcome == Outcome::kAgain; ++attempt) {
      outcome = TryReplace(path, text, error, kind, beforeSecondLook);
    }
    saved = outcome == Outcome::kDone ||
            (outcome != Outcome::kFailed && WriteInPlace(path, text, error, kind));
  }
  if (failure != nullptr) *failure = kind;
  return saved;
}

}  // namespace

namespace savefiledetail {

// Declared by the writer's own test, which makes a change to the target at the one moment a
// race would.
bool SaveFilePausingBeforeSecondLook(const std::string& path, const std::string& text, std::string& error,
                                     const std::function<void()>& beforeSecondLook) {
  return Save(path, text, error, nullptr, beforeSecondLook);
}

}  // namespace savefiledetail

bool SaveFile(const std::string& path, const std::string& text, std::string& error, SaveFailure* failure) {
  return Save(path, text, error, failure, {});
}
