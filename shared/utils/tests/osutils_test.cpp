/*
 * Tests the operating-system helpers: path text handling, file and folder queries, creating and
 * removing folders, opening the program's own files, finding executables, the home, config and
 * data folders, file locks, room under the file-size limit, system facts and thread names. Files
 * are made inside ScopedTempDir folders. Tests that change what the process holds once are run in
 * a forked child through RunInChild, whose exit code and captured out and err the parent checks.
 * This covers a cached home or search path, the user identity and the resource limit. Inside a
 * child, a value other than 0 or a failed EXPECT reaches the parent through that outcome.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "osutils.h"
#include "temphome.h"

namespace {

using testsupport::ReadFileText;
using testsupport::RunInChild;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::ScopedTempHome;
using testsupport::WriteFileText;

// The uid and gid the tree is given to, and that the child switches to, when the removal test runs
// as root.
constexpr uid_t kNobody = 65534;

// Returns "" when getcwd fails, for example for a current folder longer than the buffer.
std::string CurrentFolder() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

struct PathNameCase {
  const char* path;
  const char* directory;
  const char* base;
};

TEST(PathNameTest, SplitsAtTheLastSeparatorPreferringSlash) {
  // The split comes after the last '/' when there is one, and after the last '\\' only otherwise.
  // So "a/b\\c" gives "a/" and "b\\c". A path with no separator gets the folder "./", and a
  // trailing separator leaves an empty base.
  const PathNameCase cases[] = {
      {"a/b\\c", "a/", "b\\c"},
      {"a\\b/c", "a\\b/", "c"},
      {"a\\b\\c", "a\\b\\", "c"},
      {"file.txt", "./", "file.txt"},
      {"", "./", ""},
      {"/usr/bin/", "/usr/bin/", ""},
      {"dir\\", "dir\\", ""},
      {"/", "/", ""},
      {"/etc/passwd", "/etc/", "passwd"},
      {"caf\xc3\xa9/na\xc3\xafve", "caf\xc3\xa9/", "na\xc3\xafve"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetDirectoryName(c.path), c.directory);
    EXPECT_EQ(GetBaseName(c.path), c.base);
  }
}

TEST(FormatSystemErrorTest, KnownCodeGivesTheSystemText) {
  EXPECT_EQ(FormatSystemError(ENOENT), "No such file or directory");
  EXPECT_EQ(FormatSystemError(EACCES), "Permission denied");
}

TEST(FormatSystemErrorTest, UnknownCodeGivesNumberInDecimalAndHex) {
  // 123456 is 0x1e240; -1 prints as the 32-bit pattern ffffffff.
  EXPECT_EQ(FormatSystemError(123456), "Error code 123456 (1e240)");
  EXPECT_EQ(FormatSystemError(-1), "Error code -1 (ffffffff)");
}

struct PathCase {
  const char* path;
  bool absolute;
  const char* normalized;
  bool endsWithSeparator;
  const char* withoutExtension;
};

TEST(PathTest, ClassifiesAndNormalizes) {
  // Only a leading '/' makes a path absolute, so "C:\\data" and "\\\\server\\share" are relative.
  // Normalizing appends '/' unless the text already ends in '/' or '\\', and turns "" into "./".
  // Neither checks the disk. StripExtension removes only the part after the last dot:
  // "archive.tar.gz" becomes "archive.tar".
  const PathCase cases[] = {
      {"", false, "./", false, ""},
      {"/", true, "/", true, "/"},
      {"/usr/lib", true, "/usr/lib/", false, "/usr/lib"},
      {"logs/", false, "logs/", true, "logs/"},
      {"logs\\", false, "logs\\", true, "logs\\"},
      {"logfile.txt", false, "logfile.txt/", false, "logfile"},
      {"archive.tar.gz", false, "archive.tar.gz/", false, "archive.tar"},
      {"C:\\data", false, "C:\\data/", false, "C:\\data"},
      {"\\\\server\\share", false, "\\\\server\\share/", false, "\\\\server\\share"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsAbsolutePath(c.path), c.absolute);
    EXPECT_EQ(NormalizeDirectoryPath(c.path), c.normalized);
    EXPECT_EQ(EndsWithSeparator(c.path), c.endsWithSeparator);
    EXPECT_EQ(StripExtension(c.path), c.withoutExtension);
  }
}

TEST(PathTest, EndsWithAGivenSeparatorOnly) {
  // With a separator given, only that character counts; "" never ends with one.
  EXPECT_TRUE(EndsWithSeparator("a/", '/'));
  EXPECT_FALSE(EndsWithSeparator("a\\", '/'));
  EXPECT_TRUE(EndsWithSeparator("a;", ';'));
  EXPECT_FALSE(EndsWithSeparator("", '/'));
}

TEST(PathTest, AddsAnExtensionOnlyWhenThereIsNoDot) {
  // Any dot counts as an extension, so "libx.so" is kept; "" becomes ".so".
  EXPECT_EQ(AddExtensionIfMissing("SarvelServer", ".so"), "SarvelServer.so");
  EXPECT_EQ(AddExtensionIfMissing("libx.so", ".so"), "libx.so");
  EXPECT_EQ(AddExtensionIfMissing("", ".so"), ".so");
}

TEST(PathTest, FullPathFoldsDotsWithoutTouchingTheDisk) {
  const std::string cwd = CurrentFolder();
  const struct {
    std::string path;
    std::string full;
  } cases[] = {
      {"", ""},
      {"/a/b/../c", "/a/c"},
      {"/a/./b//c", "/a/b/c"},
      {"/a/b/", "/a/b/"},
      {"/../..", "/"},
      {"/a/b/../", "/a/"},
      {"no/such/file", cwd + "/no/such/file"},
      {".", cwd},
      {"./", cwd == "/" ? "/" : cwd + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(GetFullPath(c.path), c.full);
  }
}

TEST(PathTest, RelativePathMatchesTheBaseOnlyAtTheStart) {
  const struct {
    const char* base;
    const char* target;
    const char* relative;
  } cases[] = {
      {"/a/b", "/a/b/c/d.txt", "c/d.txt"},
      {"/a/b/", "/a/b/c", "c"},
      {"/a/b", "/a/x/y", "../x/y"},
      {"/a/b/c", "/z", "../../../z"},
      // The base's text inside the target is not the base: it lies elsewhere in the tree.
      {"/a/b", "/x/a/b/c", "../../x/a/b/c"},
      {"/a/b", "/a/bc", "../bc"},
      {"/", "/etc/hosts", "etc/hosts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.base) + " -> " + c.target);
    EXPECT_EQ(GetRelativePath(c.base, c.target), c.relative);
  }
}

TEST(FileTest, TellsFilesFoldersAndModes) {
  // FileExists is true only for an entry that is not a folder. IsRegularFileWithMode needs a
  // regular file with the given bit: the 0755 tool has S_IXUSR and the 0644 file does not.
  // IsSymbolicLink looks at the link itself.
  ScopedTempDir dir;
  const std::string file = dir.path() + "/plain.txt";
  const std::string tool = dir.path() + "/tool";
  ASSERT_TRUE(WriteFileText(file, "x"));
  ASSERT_TRUE(WriteFileText(tool, "#!/bin/sh\n"));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  ASSERT_EQ(symlink(file.c_str(), (dir.path() + "/link").c_str()), 0);

  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir.path() + "/missing"));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(file));
  EXPECT_TRUE(IsRegularFileWithMode(S_IXUSR, tool));
  EXPECT_FALSE(IsRegularFileWithMode(S_IXUSR, file));
  EXPECT_FALSE(IsRegularFileWithMode(S_IRUSR, dir.path()));
  EXPECT_TRUE(IsSymbolicLink(dir.path() + "/link"));
  EXPECT_FALSE(IsSymbolicLink(file));
}

TEST(FileTest, CreatesOneFolderLevelAndAcceptsExistingEntries) {
  ScopedTempDir dir;
  // A trailing '/' is accepted and an existing folder counts as success. Only one level is made,
  // so "/a/b" fails while "a" is missing.
  EXPECT_TRUE(CreateDirectoryIfMissing(dir.path() + "/new/"));
  EXPECT_TRUE(IsDirectory(dir.path() + "/new"));
  EXPECT_TRUE(CreateDirectoryIfMissing(dir.path() + "/new"));
  EXPECT_FALSE(CreateDirectoryIfMissing(dir.path() + "/a/b"));
}

// Two first runs in a fresh home create the configuration folders at once: the one that finds
// the folder made between its look and its mkdir must not report a failure.
TEST(FileTest, FoldersCreatedAtOnceByManySucceedForAll) {
  ScopedTempDir dir;
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    const std::string folder = dir.path() + "/" + std::to_string(round);
    // The countdown is a start barrier: each thread decrements it, then spins until all eight have
    // done so. Their calls then race over the same fresh folder, one folder per round.
    std::atomic<int> waiting{kThreads};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < kThreads; ++index) {
      threads.emplace_back([&] {
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        if (!CreateDirectoryIfMissing(folder)) failures.fetch_add(1);
      });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_EQ(0, failures.load()) << "round " << round;
  }
}

TEST(FileTest, ListsEntriesWithoutDotsAndRenamesWithoutReplacing) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFileText(dir.path() + "/one", "1"));
  ASSERT_TRUE(WriteFileText(dir.path() + "/two", "2"));
  ASSERT_TRUE(CreateDirectoryIfMissing(dir.path() + "/sub"));
  // The listing leaves out "." and "..", and its order is not fixed, hence the sort. A missing
  // folder lists as empty.
  std::vector<std::string> entries = ListDirectory(dir.path() + "/");
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"one", "sub", "two"}));
  EXPECT_TRUE(ListDirectory(dir.path() + "/missing").empty());

  // A move onto an existing file would lose that file's content.
  EXPECT_FALSE(RenameFile(dir.path() + "/one", dir.path() + "/two"));
  EXPECT_EQ(ReadFileText(dir.path() + "/two"), "2");
  EXPECT_TRUE(RenameFile(dir.path() + "/one", dir.path() + "/three"));
  EXPECT_EQ(ReadFileText(dir.path() + "/three"), "1");
  EXPECT_TRUE(RemoveFile(dir.path() + "/three"));
  // Removing a file that is already gone reports false.
  EXPECT_FALSE(RemoveFile(dir.path() + "/three"));
  EXPECT_TRUE(RemoveEmptyDirectory(dir.path() + "/sub"));
}

// The program's own bookkeeping files: what someone else put at the path is refused with the
// reason and left as it was; a file of the program's own keeps its bytes.
TEST(FileTest, OwnFileIsARegularFileOpenedWithoutLinkOrTruncation) {
  ScopedTempDir dir;
  const std::string document = dir.path() + "/document";
  ASSERT_TRUE(WriteFileText(document, "someone's text"));
  ASSERT_EQ(0, symlink(document.c_str(), (dir.path() + "/link").c_str()));
  ASSERT_EQ(0, symlink((dir.path() + "/missing").c_str(), (dir.path() + "/dangling").c_str()));
  ASSERT_EQ(0, mkfifo((dir.path() + "/fifo").c_str(), 0600));
  ASSERT_TRUE(CreateDirectoryIfMissing(dir.path() + "/folder"));
  // Someone's notes, with a second name where a bookkeeping file belongs.
  const std::string notes = dir.path() + "/notes";
  ASSERT_TRUE(WriteFileText(notes, "someone's notes"));
  ASSERT_EQ(0, link(notes.c_str(), (dir.path() + "/hardlink").c_str()));
  struct Case {
    const char* name;
    bool create;
    const char* reason;
  };
  // Each refusal reason is the text that failure.reason must hold. The create flag does not change
  // a refusal: a dangling link is refused even with create set. A file with a hard link is refused
  // under either of its names.
  const Case refused[] = {{"link", true, "Is a symbolic link"},
                          {"dangling", true, "Is a symbolic link"},
                          {"fifo", true, "Not a regular file"},
                          {"folder", false, "Is a directory"},
                          {"absent", false, "No such file or directory"},
                          {"hardlink", true, "Has another name (a hard link)"},
                          {"notes", false, "Has another name (a hard link)"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    OwnFileFailure failure;
    // A refusal returns -1 rather than a descriptor.
    EXPECT_EQ(-1, OpenOwnFile(dir.path() + "/" + c.name, c.create, 0600, failure));
    EXPECT_EQ(c.reason, failure.reason);
  }
  // Refused opens leave the content of the file behind the link or hard link untouched.
  EXPECT_EQ(ReadFileText(document), "someone's text");
  EXPECT_EQ(ReadFileText(notes), "someone's notes");
  struct stat status = {};
  // The dangling link's target was not created by the attempts with create set.
  EXPECT_NE(0, lstat((dir.path() + "/missing").c_str(), &status));

  OwnFileFailure failure;
  // An existing file of the program's own opens close-on-exec and blocking, and keeps its bytes.
  const int existing = OpenOwnFile(document, false, 0600, failure);
  ASSERT_GE(existing, 0) << failure.reason;
  EXPECT_EQ(FD_CLOEXEC, fcntl(existing, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(0, fcntl(existing, F_GETFL) & O_NONBLOCK);
  close(existing);
  EXPECT_EQ(ReadFileText(document), "someone's text");
  // With create set on an absent path, the file is made with the given mode.
  const int made = OpenOwnFile(dir.path() + "/made", true, 0600, failure);
  ASSERT_GE(made, 0) << failure.reason;
  close(made);
  ASSERT_EQ(0, stat((dir.path() + "/made").c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 0777);
}

TEST(RemoveDirectoryTreeTest, RemovesNestedTreeAndReportsNothing) {
  ScopedTempDir dir;
  const std::string root = dir.path() + "/tree";
  ASSERT_TRUE(CreateDirectoryIfMissing(root));
  ASSERT_TRUE(CreateDirectoryIfMissing(root + "/a"));
  ASSERT_TRUE(CreateDirectoryIfMissing(root + "/a/b"));
  ASSERT_TRUE(WriteFileText(root + "/a/b/deep.txt", "x"));
  ASSERT_TRUE(WriteFileText(root + "/top.txt", "x"));
  std::ostringstream report;
  // Success is true with nothing written to the report.
  EXPECT_TRUE(RemoveDirectoryTree(root, report));
  EXPECT_EQ(report.str(), "");
  EXPECT_FALSE(IsDirectory(root));
  // Nothing there: nothing to do.
  EXPECT_TRUE(RemoveDirectoryTree(root, report));
  EXPECT_TRUE(RemoveDirectoryTree(dir.path() + "/x.txt", report));
}

TEST(RemoveDirectoryTreeTest, RemovesLinksButNeverWhatTheyPointAt) {
  ScopedTempDir dir;
  const std::string outside = dir.path() + "/outside";
  const std::string root = dir.path() + "/tree";
  ASSERT_TRUE(CreateDirectoryIfMissing(outside));
  ASSERT_TRUE(WriteFileText(outside + "/keep.txt", "precious"));
  ASSERT_TRUE(CreateDirectoryIfMissing(root));
  ASSERT_EQ(symlink(outside.c_str(), (root + "/folderlink").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (root + "/filelink").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (root + "/dangling").c_str()), 0);

  std::ostringstream report;
  // A trailing '/' is accepted; the links inside are removed as entries, and nothing they point at
  // is followed.
  EXPECT_TRUE(RemoveDirectoryTree(root + "/", report));
  EXPECT_EQ(report.str(), "");
  EXPECT_FALSE(IsDirectory(root));
  EXPECT_EQ(ReadFileText(outside + "/keep.txt"), "precious");

  // A link given as the tree itself is not a folder of this tree either.
  const std::string rootLink = dir.path() + "/rootlink";
  ASSERT_EQ(symlink(outside.c_str(), rootLink.c_str()), 0);
  // Given a link as the tree, with or without a trailing '/', the call succeeds and the linked
  // folder's content stays.
  EXPECT_TRUE(RemoveDirectoryTree(rootLink, report));
  EXPECT_TRUE(RemoveDirectoryTree(rootLink + "/", report));
  EXPECT_EQ(ReadFileText(outside + "/keep.txt"), "precious");
}

TEST(RemoveDirectoryTreeTest, ReportsEntriesItCannotRemoveAndKeepsTheirFolders) {
  ScopedTempDir dir;
  const std::string root = dir.path() + "/tree";
  ASSERT_TRUE(CreateDirectoryIfMissing(root));
  // With 0555, an ordinary user cannot remove entries of "locked", so "stuck.txt" must fail while
  // "loose.txt" goes.
  ASSERT_TRUE(CreateDirectoryIfMissing(root + "/locked"));
  ASSERT_TRUE(WriteFileText(root + "/locked/stuck.txt", "x"));
  ASSERT_TRUE(WriteFileText(root + "/loose.txt", "x"));
  // Root may remove anything: the removal runs as an ordinary user that owns the tree.
  const bool asRoot = geteuid() == 0;
  // Root of a user namespace that maps no other user cannot give a file away (EINVAL).
  const int given = asRoot ? lchown(root.c_str(), kNobody, kNobody) : 0;
  // errno is read right after lchown, before anything else can change it. Only EINVAL skips the
  // test; other failures are left to the assertions below.
  if (const int error = errno; given != 0 && error == EINVAL) {
    GTEST_SKIP() << "root here cannot give a file to another user (as in a user namespace that maps root alone): "
                 << FormatSystemError(error);
  }
  ASSERT_EQ(chmod((root + "/locked").c_str(), 0555), 0);
  if (asRoot) {
    // As root, the temporary folder is opened to others so that the unprivileged user can reach
    // the tree. Each entry is given to that user with lchown, which does not follow links.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const std::string& path : {root, root + "/locked", root + "/locked/stuck.txt", root + "/loose.txt"}) {
      ASSERT_EQ(lchown(path.c_str(), kNobody, kNobody), 0) << path;
    }
  }
  const auto outcome = RunInChild([&] {
    // The gid is dropped before the uid, since after setuid the child could no longer change its
    // group. Exit 3 means the switch failed, 2 means the removal claimed success, and 0 is the
    // expected partial failure.
    if (asRoot && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return 3;
    std::ostringstream report;
    const bool removed = RemoveDirectoryTree(root, report);
    std::printf("%s", report.str().c_str());
    return removed ? 2 : 0;
  });
  // Write permission is given back before the checks so the temporary folder can be cleaned up.
  chmod((root + "/locked").c_str(), 0755);
  EXPECT_EQ(outcome.exitCode, 0);
  // Each entry that could not be removed gets one "<path> (failed to remove)" line; the folders
  // above it are kept.
  EXPECT_EQ(outcome.out, root + "/locked/stuck.txt (failed to remove)\n");
  EXPECT_FALSE(FileExists(root + "/loose.txt"));
  EXPECT_TRUE(FileExists(root + "/locked/stuck.txt"));
  EXPECT_TRUE(IsDirectory(root));
}

TEST(ExecutableTest, KnowsTheRunningExecutable) {
  char self[4096];
  // readlink does not add a terminator, so one byte is kept free for it.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  EXPECT_EQ(GetCurrentExecutablePath(), self);
  // The expected name is this test program's own file name.
  EXPECT_EQ(GetExecutableName(), "pellix_utils_osutils_test");
  EXPECT_EQ(GetExecutableDirectory(), GetDirectoryName(self));
  std::string name;
  // The variant with a name fills that name with the full path as well.
  EXPECT_EQ(GetExecutablePath(name), self);
  EXPECT_EQ(name, self);
}

TEST(ExecutableTest, SearchPathKeepsEmptyEntriesAfterTheOwnFolder) {
  // A child is used because the search path is read once per process. The executable's folder
  // comes first, then the PATH entries split at ':', keeping empty ones: "/first::/last" gives
  // four entries.
  const auto outcome = RunInChild([] {
    ScopedEnv path("PATH", std::string("/first::/last"));
    EXPECT_EQ(GetExecutableSearchPath(),
              (std::vector<std::string>{GetExecutableDirectory(), "/first", "", "/last"}));
    // Read once: a later change of PATH has no effect.
    setenv("PATH", "/other", 1);
    // Four entries again, matching the earlier PATH rather than "/other".
    EXPECT_EQ(GetSharedLibrarySearchPath().size(), 4u);
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(GetSharedLibraryExtensions(), std::vector<std::string>{".so"});
}

TEST(ExecutableTest, FindsExecutablesOnlyWhenTheyMayRun) {
  ScopedTempDir first;
  ScopedTempDir second;
  ASSERT_TRUE(WriteFileText(first.path() + "/tool", "data"));
  ASSERT_EQ(chmod((first.path() + "/tool").c_str(), 0644), 0);
  ASSERT_TRUE(WriteFileText(second.path() + "/tool", "#!/bin/sh\n"));
  ASSERT_EQ(chmod((second.path() + "/tool").c_str(), 0755), 0);
  const std::vector<std::string> folders = {first.path(), second.path()};

  // The sentinel shows that a failed search leaves the output as it was.
  std::string found = "untouched";
  // With execution required, the non-executable tool in the first folder is skipped; without it,
  // the first existing file wins. With no folders, a full path is checked as given.
  EXPECT_TRUE(FindFileInDirectories(folders, "tool", true, found));
  EXPECT_EQ(found, second.path() + "/tool");
  EXPECT_TRUE(FindFileInDirectories(folders, "tool", false, found));
  EXPECT_EQ(found, first.path() + "/tool");
  found = "untouched";
  EXPECT_FALSE(FindFileInDirectories(folders, "missing", true, found));
  EXPECT_EQ(found, "untouched");
  EXPECT_TRUE(FindFileInDirectories({}, second.path() + "/tool", true, found));
  EXPECT_EQ(found, second.path() + "/tool");

  const auto outcome = RunInChild([&] {
    ScopedEnv path("PATH", first.path() + ":" + second.path());
    EXPECT_EQ(ResolveExecutablePath("tool"), second.path() + "/tool");
    // A name not found on PATH, or one with a folder, comes back unchanged.
    EXPECT_EQ(ResolveExecutablePath("no-such-tool"), "no-such-tool");
    EXPECT_EQ(ResolveExecutablePath("/abs/tool"), "/abs/tool");
    std::string name = "tool";
    EXPECT_EQ(GetExecutablePath(name), second.path() + "/tool");
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(FolderTest, HomeIsUserProfileThenHomeThenCurrentFolder) {
  ScopedTempDir profile;
  ScopedTempDir home;
  const struct {
    std::optional<std::string> userProfile;
    std::optional<std::string> home;
    std::string expected;
  } cases[] = {
      {profile.path(), home.path(), profile.path() + "/"},
      {std::string(""), home.path(), home.path() + "/"},
      {std::nullopt, home.path() + "/", home.path() + "/"},
      {std::nullopt, std::string(""), CurrentFolder() + "/"},
      {std::nullopt, std::nullopt, CurrentFolder() + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // The home folder is computed once per process.
    const auto outcome = RunInChild([&] {
      ScopedEnv userProfile("USERPROFILE", c.userProfile);
      ScopedEnv homeVariable("HOME", c.home);
      EXPECT_EQ(GetHomeDirectory(), c.expected);
      return 0;
    });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  }
}

TEST(FolderTest, ConfigFolderIsMadeUnderHome) {
  const auto outcome = RunInChild([] {
    ScopedTempHome home;
    EXPECT_EQ(GetUserConfigDirectory(), home.ConfigDirectory() + "/");
    EXPECT_TRUE(IsDirectory(home.ConfigDirectory()));
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.err, "");
}

TEST(FolderTest, ConfigFolderFailureFallsBackAndIsRetried) {
  const auto outcome = RunInChild([] {
    ScopedTempHome home;
    // A file where the folder should be: ".config" exists, but nothing can be made in it.
    std::printf("%s", home.path().c_str());
    // A file named ".config" makes the mkdir of the folder inside it fail with ENOTDIR, and the
    // call falls back to ".config/" under home.
    EXPECT_TRUE(WriteFileText(home.path() + "/.config", ""));
    EXPECT_EQ(GetUserConfigDirectory(), home.path() + "/.config/");
    // Asked again while it still fails: told once.
    EXPECT_EQ(GetUserConfigDirectory(), home.path() + "/.config/");
    EXPECT_TRUE(RemoveFile(home.path() + "/.config"));
    // Once the file is gone the folder is made, so a failure is not kept across calls.
    EXPECT_EQ(GetUserConfigDirectory(), home.ConfigDirectory() + "/");
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  // One line only: the second failing call did not repeat the message.
  EXPECT_EQ(outcome.err, "Failed to create directory '" + outcome.out + "/.config/qnzrp' (Not a directory)\n");
}

TEST(FolderTest, DataAndTestFoldersFollowTheEnvironment) {
  {
    // Read on each call, unlike the home folder, so these run in this process. A set value gets
    // '/' appended, an empty one gives "./", and an unset one gives the relative "data/".
    ScopedEnv data("QN_ZRP_DATA", std::string("/opt/zrp/data"));
    EXPECT_EQ(GetDataDirectory(), "/opt/zrp/data/");
  }
  {
    ScopedEnv data("QN_ZRP_DATA", std::string(""));
    EXPECT_EQ(GetDataDirectory(), "./");
  }
  {
    ScopedEnv data("QN_ZRP_DATA", std::nullopt);
    EXPECT_EQ(GetDataDirectory(), "data/");
  }
  {
    ScopedEnv test("QN_ZRP_TEST", std::nullopt);
    // Test mode depends only on QN_ZRP_TEST being set; unset, the test folder is the relative
    // "test/".
    EXPECT_FALSE(IsTestMode());
    EXPECT_EQ(GetTestDirectory(), "test/");
  }
  ScopedEnv test("QN_ZRP_TEST", std::string("/tmp/t"));
  EXPECT_TRUE(IsTestMode());
  EXPECT_EQ(GetTestDirectory(), "/tmp/t/");
}

TEST(FileLockTest, SecondHolderTimesOutUntilTheFirstUnlocks) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/locked.txt";
  FILE* holder = OpenSharedFile(path, "a+t");
  ASSERT_NE(holder, nullptr);
  // A wait of 0 tries once and succeeds here, as nothing else holds the lock.
  EXPECT_TRUE(LockFileExclusive(holder, 0));

  // Another process cannot take it while it is held.
  const auto blocked = RunInChild([&] {
    FILE* other = OpenSharedFile(path, "a+t");
    bool timedOut = false;
    const bool locked = LockFileExclusive(other, 1, &timedOut);
    // The child exits 0 only when locking failed and timedOut was set.
    return !locked && timedOut ? 0 : 2;
  });
  EXPECT_EQ(blocked.exitCode, 0);

  // Nor can another stream of this process: the lock belongs to the open file.
  FILE* second = OpenSharedFile(path, "a+");
  bool timedOut = false;
  EXPECT_FALSE(LockFileExclusive(second, 0, &timedOut));
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(UnlockFileExclusive(holder));
  // After the first holder unlocks, the second stream gets the lock at once, and timedOut is reset
  // to false.
  EXPECT_TRUE(LockFileExclusive(second, 0, &timedOut));
  EXPECT_FALSE(timedOut);
  EXPECT_TRUE(UnlockFileExclusive(second));

  const auto free = RunInChild([&] {
    FILE* other = OpenSharedFile(path, "a+t");
    // With both streams unlocked, a child waiting without limit takes the lock.
    return LockFileExclusive(other, kLockWaitForever) ? 0 : 2;
  });
  EXPECT_EQ(free.exitCode, 0);
  std::fclose(second);
  std::fclose(holder);
}

TEST(FileLockTest, SharedFileIsCloseOnExecAndTruncates) {
  ScopedTempDir dir;
  const std::string path = dir.path() + "/log.txt";
  FILE* stream = OpenSharedFile(path, "a+t");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  std::fputs("0123456789", stream);
  // "0123456789" is still in the stream's buffer; the file reading "0123" shows it was written out
  // before the cut. After truncating to 0, the append-mode write lands at offset 0, giving "ab". A
  // negative length is refused.
  EXPECT_TRUE(TruncateFile(stream, 4));
  EXPECT_EQ(ReadFileText(path), "0123");
  EXPECT_TRUE(TruncateFile(stream, 0));
  std::fputs("ab", stream);
  std::fflush(stream);
  EXPECT_EQ(ReadFileText(path), "ab");
  EXPECT_FALSE(TruncateFile(stream, -1));
  std::fclose(stream);
  // A missing folder gives a null stream.
  EXPECT_EQ(OpenSharedFile(dir.path() + "/missing/x", "r"), nullptr);
}

// Only a regular file grows toward the file-size limit. A pipe (or a terminal) has no room to
// run out of: counted as a file, every save to `pellix -A /dev/stdout | ...` under `ulimit -f`
// would fail as too large. The limit is set in a child, so this process keeps none.
TEST(FileSizeLimitTest, RoomIsCountedInRegularFilesOnly) {
  constexpr rlim_t kLimit = 4096;
  struct RoomCase {
    const char* what;
    off_t size;  // of the file opened to append to; -1: the write end of a pipe
    uint64_t room;
  };
  // A regular file's room is the limit minus its current size, so 4096 - 1000 = 3096, and 0 at the
  // limit. A pipe gets the largest uint64_t.
  const RoomCase cases[] = {
      {"a pipe", -1, std::numeric_limits<uint64_t>::max()},
      {"an empty file", 0, kLimit},
      {"a file part of the limit long", 1000, kLimit - 1000},
      {"a file as long as the limit", kLimit, 0},
  };
  ScopedTempDir dir;
  for (const RoomCase& c : cases) {
    if (c.size >= 0) {
      ASSERT_TRUE(WriteFileText(dir.path() + "/" + c.what, std::string(c.size, 'x')));
    }
  }
  const auto outcome = RunInChild([&] {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // child. The soft limit is 4096 and the hard one is unlimited.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimit, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    for (const RoomCase& c : cases) {
      SCOPED_TRACE(c.what);
      int fds[2] = {-1, -1};
      if (c.size < 0) {
        EXPECT_EQ(pipe(fds), 0);
      } else {
        // For a file only fds[1] is opened; fds[0] stays -1 and is skipped by the closing loop.
        fds[1] = open((dir.path() + "/" + c.what).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      }
      EXPECT_EQ(RoomBeforeFileSizeLimit(fds[1]), c.room);
      for (const int fd : fds) {
        if (fd >= 0) close(fd);
      }
    }
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(SystemTest, FreeDiskSpaceOfAFileNotMadeYet) {
  ScopedTempDir dir;
  uint64_t bytes = 0;
  // Both a path under folders not yet made and a bare relative name succeed with a non-zero count.
  EXPECT_TRUE(GetFreeDiskSpace(dir.path() + "/not/yet/there.log", bytes));
  EXPECT_GT(bytes, 0u);
  EXPECT_TRUE(GetFreeDiskSpace("relative-name", bytes));
  EXPECT_GT(bytes, 0u);
}

TEST(SystemTest, PagesAndVersion) {
  const uint64_t page = GetPageSize();
  ASSERT_GE(page, 1u);
  EXPECT_EQ(page, static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  const struct {
    uint64_t bytes;
    uint64_t rounded;
  } cases[] = {
      {0, page}, {1, page}, {page, page}, {page + 1, 2 * page}, {UINT64_MAX, 0}, {UINT64_MAX - page + 1, UINT64_MAX - page + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(RoundUpToPageSize(c.bytes), c.rounded);
  }
  int major = -1;
  int minor = -1;
  EXPECT_TRUE(GetOSVersion(major, minor));
  EXPECT_GT(major, 0);
  EXPECT_GE(minor, 0);
  EXPECT_EQ(GetOSName(), "Linux");
  EXPECT_EQ(GetCurrentPid(), getpid());
  EXPECT_EQ(GetStackTrace(), "<GetStackTrace not implemented>");
}

TEST(SystemTest, ThreadNamesAreKeptWholeAndCutForTheSystem) {
  // A separate thread is used so the renaming does not touch the main test thread. Before any name
  // is set, the name is the thread id in decimal. GetThreadName keeps the whole name, the system
  // copy is cut to 15 characters, and a 400-character name is kept as 255.
  std::thread([] {
    EXPECT_EQ(GetThreadName(), std::to_string(gettid()));
    const std::string longName = "event-dispatcher-worker-with-a-long-name";
    SetThreadName(longName);
    EXPECT_EQ(GetThreadName(), longName);
    char systemName[32] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), systemName, sizeof systemName), 0);
    EXPECT_EQ(std::string(systemName), longName.substr(0, 15));
    SetThreadName(std::string(400, 'n'));
    EXPECT_EQ(GetThreadName(), std::string(255, 'n'));
  }).join();
}

}  // namespace
