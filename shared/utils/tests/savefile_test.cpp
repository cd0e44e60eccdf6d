#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "osutils.h"
#include "savefile.h"
#include "temphome.h"
#include "uniquefd.h"

namespace savefiledetail {
// The writer's seam for this test (defined beside SaveFile): `beforeSecondLook` runs once the
// new file is written, just before the target is looked at again.
bool SaveFilePausingBeforeSecondLook(const std::string& path, const std::string& text, std::string& error,
                                     const std::function<void()>& beforeSecondLook);
}  // namespace savefiledetail

namespace {

using testsupport::ReadFileText;
using testsupport::RunInChild;
using testsupport::ScopedTempDir;
using testsupport::WriteFileText;

constexpr uid_t kNobody = 65534;
constexpr char kOld[] = "old contents\n";
constexpr char kNew[] = "{\n   \"new\" : true\n}\n";

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Runs `body` in a child as an ordinary user would: as root, as nobody, for whom `dir` is
// opened up to be searched. The child's exit code comes back (3: the user could not be taken).
int RunAsOrdinaryUser(const ScopedTempDir& dir, const std::function<int()>& body) {
  const bool asRoot = ::geteuid() == 0;
  if (asRoot && ::chmod(dir.path().c_str(), 0755) != 0) return 3;
  return RunInChild([&] {
           if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 3;
           return body();
         }).exitCode;
}

// Why nobody cannot be made here to save a file: not root, or root only of a user namespace
// that maps no other user (where a chown to nobody is refused with EINVAL); "" when it can.
std::string CannotActAsAnotherUser() {
  if (::geteuid() != 0) return "needs root to save as another user";
  ScopedTempDir dir;
  const std::string probe = dir.path() + "/probe";
  if (!WriteFileText(probe, "")) return "cannot write " + probe;
  if (::chown(probe.c_str(), kNobody, kNobody) != 0) {
    return "root here cannot give a file to another user (as in a user namespace that maps root alone): " +
           FormatSystemError(errno);
  }
  if (RunAsOrdinaryUser(dir, [] { return 0; }) != 0) return "root here cannot become another user";
  return "";
}

// Makes this (single-threaded) process root of a user namespace of its own, with its own
// mounts, as `unshare --user --map-root-user --mount` does.
bool EnterPrivateUserAndMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && WriteFileText("/proc/self/setgroups", "deny") &&
         WriteFileText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         WriteFileText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

TEST(SaveFileTest, CreatesAndReplacesByRenameLeavingNoTemporaryFile) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/map.json";
  std::string error;
  ASSERT_TRUE(SaveFile(path, kOld, error)) << error;
  EXPECT_EQ(ReadFileText(path), kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const ino_t before = StatusOf(path).st_ino;
  ASSERT_TRUE(SaveFile(path, kNew, error)) << error;
  EXPECT_EQ(ReadFileText(path), kNew);
  EXPECT_EQ(StatusOf(path).st_mode & 07777, 0640u);
  EXPECT_NE(StatusOf(path).st_ino, before);  // a new file took the old one's place
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

// A path to a descriptor of this process is written through that descriptor only when the
// process was handed it at exec (it is not close-on-exec). One the process opened itself, or a
// number that is not open, fails as a closed descriptor does, and nothing is written anywhere.
TEST(SaveFileTest, WritesThroughADescriptorOnlyWhenItWasHandedOver) {
  ScopedTempDir dir;
  const std::string held = dir.path() + "/held.txt";
  ASSERT_TRUE(WriteFileText(held, kOld));
  const UniqueFd fd(::open(held.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd.IsValid());
  const UniqueFd closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(closed.IsValid());
  const int closedNumber = ::fcntl(closed.Get(), F_DUPFD_CLOEXEC, 100);
  ASSERT_GE(closedNumber, 100);
  ASSERT_EQ(::close(closedNumber), 0);
  struct Case {
    const char* what;
    int number;
    bool handedOver;
    std::string held;  // the file's text afterwards
  };
  const Case cases[] = {
      {"its own", fd.Get(), false, kOld},
      {"not open", closedNumber, false, kOld},
      {"handed over", fd.Get(), true, std::string(kOld) + kNew},
  };
  for (const Case& c : cases) {
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
      const std::string path = prefix + std::to_string(c.number);
      SCOPED_TRACE(std::string(c.what) + ": " + path);
      ASSERT_TRUE(WriteFileText(held, kOld));
      if (c.handedOver) {
        ASSERT_EQ(::fcntl(fd.Get(), F_SETFD, 0), 0);
      }
      std::string error;
      SaveFailure failure = SaveFailure::kNone;
      EXPECT_EQ(c.handedOver, SaveFile(path, kNew, error, &failure));
      EXPECT_EQ(c.handedOver ? "" : "Cannot write " + path + ": Bad file descriptor", error);
      EXPECT_EQ(c.handedOver ? SaveFailure::kNone : SaveFailure::kWrite, failure);
      EXPECT_EQ(c.held, ReadFileText(held));
      EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
      ASSERT_EQ(::fcntl(fd.Get(), F_SETFD, FD_CLOEXEC), 0);
    }
  }
}

TEST(SaveFileTest, FollowsASymbolicLinkAndKeepsIt) {
  ScopedTempDir dir;
  const std::string real = dir.path() + "/real.json";
  const std::string link = dir.path() + "/link.json";
  ASSERT_TRUE(WriteFileText(real, kOld));
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(SaveFile(link, kNew, error)) << error;
  EXPECT_TRUE(IsSymbolicLink(link));
  EXPECT_EQ(ReadFileText(real), kNew);
}

// Files that a new file renamed over them would not show as they were: each is written in
// place, keeping its inode and what sets it apart.
TEST(SaveFileTest, WritesInPlaceWhereARenameWouldChangeTheFile) {
  struct Case {
    const char* what;
    bool byNobody;  // saved by nobody, an ordinary user, which only root can arrange
    // Given the file, which holds kOld; a reason to skip the case, or "".
    std::function<std::string(const std::string&)> prepare;
    std::function<bool(const std::string&)> stillHolds;  // what the save must keep
  };
  const auto ownerAndMode = [](uid_t uid, gid_t gid, mode_t mode) {
    return [=](const std::string& file) {
      struct stat status {};
      return ::stat(file.c_str(), &status) == 0 && status.st_uid == uid && status.st_gid == gid &&
             (status.st_mode & 07777) == mode;
    };
  };
  const Case cases[] = {
      {"an extended attribute (as an access list is)", false,
       [](const std::string& file) -> std::string {
         if (::setxattr(file.c_str(), "user.origin", "camera", 6, 0) == 0) return "";
         if (errno == ENOTSUP) return "no user attributes on this file system";
         return "setxattr failed: " + FormatSystemError(errno);
       },
       [](const std::string& file) {
         char value[16] = {};
         return ::getxattr(file.c_str(), "user.origin", value, sizeof value) == 6 && std::string(value) == "camera";
       }},
      {"another user's writable file", true,
       [](const std::string& file) { return ::chmod(file.c_str(), 0666) == 0 ? "" : "chmod failed"; },
       ownerAndMode(0, 0, 0666)},
      {"the user's file in a group they are not in", true,
       [](const std::string& file) {
         return ::chown(file.c_str(), kNobody, 0) == 0 && ::chmod(file.c_str(), 0664) == 0 ? "" : "chown failed";
       },
       ownerAndMode(kNobody, 0, 0664)},
  };
  const std::string noOtherUser = CannotActAsAnotherUser();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.byNobody && !noOtherUser.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << noOtherUser << "\n";
      continue;
    }
    ScopedTempDir dir;
    const std::string folder = dir.path() + "/maps";
    const std::string path = folder + "/map.json";
    ASSERT_TRUE(CreateDirectoryIfMissing(folder));
    ASSERT_TRUE(WriteFileText(path, kOld));
    // A folder anybody may write in: the rename is open to the user.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string skip = c.prepare(path);
    if (!skip.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
      EXPECT_EQ(skip.find("failed"), std::string::npos);
      continue;
    }
    const ino_t before = StatusOf(path).st_ino;
    const auto save = [&] {
      std::string error;
      return SaveFile(path, kNew, error) ? 0 : 2;
    };
    EXPECT_EQ(c.byNobody ? RunAsOrdinaryUser(dir, save) : save(), 0);
    EXPECT_EQ(ReadFileText(path), kNew);
    EXPECT_EQ(StatusOf(path).st_ino, before);
    EXPECT_TRUE(c.stillHolds(path));
    EXPECT_EQ(ListDirectory(folder).size(), 1u);
  }
}

// The temporary file would need a free name beside a target that is mounted over a name: the
// rename cannot replace it, so it is written in place. A private mount namespace keeps the
// bind mount from the machine.
TEST(SaveFileTest, WritesAFileMountedOverANameInPlace) {
  ScopedTempDir dir;
  const std::string source = dir.path() + "/source.json";
  const std::string path = dir.path() + "/map.json";
  ASSERT_TRUE(WriteFileText(source, kOld));
  ASSERT_TRUE(WriteFileText(path, ""));
  const auto outcome = RunInChild([&] {
    if (!EnterPrivateUserAndMountNamespace()) return 10;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return 11;
    }
    std::string error;
    if (!SaveFile(path, kNew, error)) return (std::cerr << error << "\n", 2);
    return ReadFileText(source) == kNew ? 0 : 4;
  });
  if (outcome.exitCode == 10 || outcome.exitCode == 11) {
    GTEST_SKIP() << "no private user and mount namespace here (unshare or mount refused)";
  }
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(ReadFileText(source), kNew);
  EXPECT_EQ(ReadFileText(path), "");
  EXPECT_EQ(ListDirectory(dir.path()).size(), 2u);
}

// A file the user may not write is not replaced behind its back by a rename in a folder they
// may write: the save fails as the open would, and the file stays.
TEST(SaveFileTest, AReadOnlyFileIsRefused) {
  // Root may write any file: only another user sees it refused.
  if (const std::string reason = CannotActAsAnotherUser(); ::geteuid() == 0 && !reason.empty()) {
    GTEST_SKIP() << reason;
  }
  ScopedTempDir dir;
  const std::string path = dir.path() + "/map.json";
  ASSERT_TRUE(WriteFileText(path, kOld));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  const int exitCode = RunAsOrdinaryUser(dir, [&] {
    std::string error;
    SaveFailure failure = SaveFailure::kNone;
    if (SaveFile(path, kNew, error, &failure)) return 2;
    return error == "Cannot open " + path + ": Permission denied" && failure == SaveFailure::kOpen ? 0 : 4;
  });
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(ReadFileText(path), kOld);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

// What changes about the target while the new file is written, where a rename would undo it:
// the look just before the rename sees the change and the save is decided again. A hard link
// keeps the device and inode, which were all that look once compared.
TEST(SaveFileTest, AChangeToTheTargetDuringTheSaveIsKept) {
  struct Case {
    const char* what;
    // Given the target; a reason to skip the case, or "".
    std::function<std::string(const std::string&)> change;
    bool inPlace;  // the inode stays
    std::function<bool(const std::string&)> stillHolds;
    size_t entries;  // in the folder afterwards: no temporary file is left
  };
  const Case cases[] = {
      {"a second hard link",
       [](const std::string& file) {
         return ::link(file.c_str(), (file + ".link").c_str()) == 0 ? "" : "link failed: " + FormatSystemError(errno);
       },
       true,
       [](const std::string& file) { return StatusOf(file).st_nlink == 2 && ReadFileText(file + ".link") == kNew; },
       2},
      {"other permission bits",
       [](const std::string& file) { return ::chmod(file.c_str(), 0600) == 0 ? "" : "chmod failed"; }, false,
       [](const std::string& file) { return (StatusOf(file).st_mode & 07777) == 0600; }, 1},
      {"an extended attribute",
       [](const std::string& file) -> std::string {
         if (::setxattr(file.c_str(), "user.origin", "camera", 6, 0) == 0) return "";
         return errno == ENOTSUP ? "no user attributes on this file system" : "setxattr failed";
       },
       true,
       [](const std::string& file) {
         char value[16] = {};
         return ::getxattr(file.c_str(), "user.origin", value, sizeof value) == 6 && std::string(value) == "camera";
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    const std::string path = dir.path() + "/map.json";
    ASSERT_TRUE(WriteFileText(path, kOld));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t before = StatusOf(path).st_ino;
    std::string skip;
    int changes = 0;
    std::string error;
    ASSERT_TRUE(savefiledetail::SaveFilePausingBeforeSecondLook(path, kNew, error, [&] {
      if (changes++ == 0) skip = c.change(path);
    })) << error;
    if (!skip.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << skip << "\n";
      EXPECT_EQ(skip.find("failed"), std::string::npos) << skip;
      continue;
    }
    EXPECT_EQ(ReadFileText(path), kNew);
    EXPECT_EQ(StatusOf(path).st_ino == before, c.inPlace);
    EXPECT_TRUE(c.stillHolds(path));
    EXPECT_EQ(ListDirectory(dir.path()).size(), c.entries);
  }
}

TEST(SaveFileTest, RefusesTargetsThatCannotBeWritten) {
  struct Case {
    const char* what;
    const char* relativePath;
    const char* error;  // after the folder's path; "" for none
    SaveFailure failure;
  };
  const Case cases[] = {
      {"folder missing", "/missing/map.json", "/missing/map.json: No such file or directory", SaveFailure::kOpen},
      {"folder is a file", "/plain/map.json", "/plain/map.json: Not a directory", SaveFailure::kOpen},
      {"target is a folder", "/folder", "/folder: Is a directory", SaveFailure::kOpen},
      {"link loop", "/loop", "/loop: Too many levels of symbolic links", SaveFailure::kOpen},
      {"no name", "", "", SaveFailure::kOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileText(dir.path() + "/plain", kOld));
    ASSERT_TRUE(CreateDirectoryIfMissing(dir.path() + "/folder"));
    ASSERT_EQ(::symlink("loop", (dir.path() + "/loop").c_str()), 0);
    const std::string path = *c.relativePath != '\0' ? dir.path() + c.relativePath : "";
    std::string error;
    SaveFailure failure = SaveFailure::kNone;
    EXPECT_FALSE(SaveFile(path, kNew, error, &failure));
    EXPECT_EQ(error, *c.error != '\0' ? "Cannot open " + dir.path() + c.error : "No file name given");
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(ReadFileText(dir.path() + "/plain"), kOld);
    EXPECT_TRUE(IsDirectory(dir.path() + "/folder"));
    EXPECT_TRUE(IsSymbolicLink(dir.path() + "/loop"));
    EXPECT_EQ(ListDirectory(dir.path()).size(), 3u);
  }
}

// A full disk: the file-size limit makes the write fail part-way. The old file stays whole.
TEST(SaveFileTest, AFailedWriteKeepsTheOldFile) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/map.json";
  ASSERT_TRUE(WriteFileText(path, kOld));
  const auto outcome = RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    std::string error;
    SaveFailure failure = SaveFailure::kNone;
    if (SaveFile(path, kNew, error, &failure)) return 2;
    // The file the caller gave is named, with the temporary file that was being written.
    const std::string named = "Cannot write " + path + " (through the temporary file " + dir.path() + "/.pellix-";
    if (error.rfind(named, 0) != 0 || !error.ends_with(".tmp): File too large")) {
      std::cerr << error << "\n";
      return 4;
    }
    return failure != SaveFailure::kWrite ? 5 : 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(ReadFileText(path), kOld);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

}  // namespace
