/*
 * Tests of WriteFileAtomically: creating and replacing a file, writing through a symbolic link,
 * refusing paths that cannot take the file, and keeping the old contents when the write fails.
 * Each test works in its own ScopedTempDir and ends by counting the folder's entries, so any
 * temporary file left behind makes it fail. Failures that need a process-wide file-size limit or
 * another user run in a child through RunInChild. The child returns 0 when the check passes, and
 * each other code names the step that went wrong.
 */
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "atomicfile.h"
#include "forkedchild.h"
#include "osutils.h"
#include "temphome.h"

namespace {

using testsupport::ReadFileText;
using testsupport::RunInChild;
using testsupport::ScopedTempDir;
using testsupport::WriteFileText;

constexpr uid_t kNobody = 65534;
constexpr char kOld[] = "old contents\n";
constexpr char kNew[] = "{\n   \"new\" : true\n}\n";

// Gives only the permission bits, or 0 when stat fails.
mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST(WriteFileAtomicallyTest, CreatesAndReplacesLeavingNoTemporaryFile) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/map.json";
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, kOld, error)) << error;
  EXPECT_EQ(ReadFileText(path), kOld);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteFileAtomically(path, kNew, error)) << error;
  EXPECT_EQ(ReadFileText(path), kNew);
  // The replaced file keeps the mode the old file had, not a fresh default.
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

TEST(WriteFileAtomicallyTest, FollowsASymbolicLinkAndKeepsIt) {
  ScopedTempDir dir;
  const std::string real = dir.path() + "/real.json";
  const std::string link = dir.path() + "/link.json";
  ASSERT_TRUE(WriteFileText(real, kOld));
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(link, kNew, error)) << error;
  EXPECT_TRUE(IsSymbolicLink(link));
  EXPECT_EQ(ReadFileText(real), kNew);
}

TEST(WriteFileAtomicallyTest, RefusesTargetsThatCannotBeWritten) {
  struct Case {
    const char* what;
    const char* relativePath;
    const char* errorPart;
  };
  const Case cases[] = {
      {"folder missing", "/missing/map.json", "Cannot create a temporary file in"},
      {"folder is a file", "/plain/map.json", "Cannot create a temporary file in"},
      {"target is a folder", "/folder", "Cannot replace"},
      {"no name", "", "No file name given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    ASSERT_TRUE(WriteFileText(dir.path() + "/plain", kOld));
    ASSERT_TRUE(CreateDirectoryIfMissing(dir.path() + "/folder"));
    // An empty relativePath stands for an empty path, not for the folder itself.
    const std::string path = *c.relativePath != '\0' ? dir.path() + c.relativePath : "";
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(path, kNew, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_EQ(ReadFileText(dir.path() + "/plain"), kOld);
    EXPECT_TRUE(IsDirectory(dir.path() + "/folder"));
    // Exactly the two fixtures remain, so no temporary file was left behind.
    EXPECT_EQ(ListDirectory(dir.path()).size(), 2u);
  }
}

// A full disk: the file-size limit makes the write fail part-way. The old file stays whole.
TEST(WriteFileAtomicallyTest, AFailedWriteKeepsTheOldFile) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/map.json";
  ASSERT_TRUE(WriteFileText(path, kOld));
  const auto outcome = RunInChild([&] {
    // Ignored, so that writing past the limit fails with an error instead of ending the child.
    std::signal(SIGXFSZ, SIG_IGN);
    // A soft limit of 4 bytes, shorter than kNew, so the write breaks off part-way.
    const rlimit limit{4, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    std::string error;
    if (WriteFileAtomically(path, kNew, error)) return 2;
    return error.find("Cannot write") == std::string::npos ? 4 : 0;
  });
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(ReadFileText(path), kOld);
  EXPECT_EQ(ListDirectory(dir.path()).size(), 1u);
}

TEST(WriteFileAtomicallyTest, AFolderThatTakesNoNewFileKeepsTheOldFile) {
  ScopedTempDir dir;
  const std::string folder = dir.path() + "/readonly";
  const std::string path = folder + "/map.json";
  ASSERT_TRUE(CreateDirectoryIfMissing(folder));
  ASSERT_TRUE(WriteFileText(path, kOld));
  // The file itself is writable by anyone, so the only obstacle left is the folder refusing a new
  // file.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  // Root writes anywhere: the save runs as an ordinary user for whom the folder is read-only.
  const bool asRoot = ::geteuid() == 0;
  // Lets the dropped user get through to the folder below.
  if (asRoot) ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const auto outcome = RunInChild([&] {
    // The group is set before the user, because once the user id is dropped setgid() is no longer
    // allowed.
    if (asRoot && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 3;
    std::string error;
    return WriteFileAtomically(path, kNew, error) ? 2 : 0;
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_EQ(ReadFileText(path), kOld);
  EXPECT_EQ(ListDirectory(folder).size(), 1u);
}

}  // namespace
