/*
 * Tests shared memory blocks made by MakeSharedMemory and NewSharedMemory, backed either by a
 * page-rounded file in a temporary config directory or by a pagefile object. Most tests run inside
 * RunInChild with a ScopedTempHome; the parent then checks the child's exit code and searches its
 * stderr for logged messages. The checks cover the order of Create, Open, Attach, Detach and
 * Close, bytes that outlast the objects, the rules for Resize, and which files Delete removes.
 * They also check that views larger than the backing object are refused.
 */
#include "sharedmem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "forkedchild.h"
#include "osutils.h"
#include "temphome.h"

namespace {

using testsupport::RunInChild;

// Block size used by most tests. The backing file is sized by RoundUpToPageSize of this value,
// while GetSize reports the value itself.
constexpr uint64_t kBlockSize = 1024;

std::string ConfigPath(const testsupport::ScopedTempHome& home, const std::string& file) {
  return home.ConfigDirectory() + "/" + file;
}

// Returns -1 when stat fails, so the tests read a negative size as "file absent".
off_t FileSize(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 ? status.st_size : -1;
}

// Backing files are named "<name>_<rounded size>". For example, with a 4096-byte page, 1024 gives
// the suffix "_4096".
std::string PageSuffix(uint64_t bytes) { return "_" + std::to_string(RoundUpToPageSize(bytes)); }

TEST(SharedMemoryTest, FileBlockLivesInAPageSizedFileNamedAfterItsSize) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    // The slash in the block name becomes an underscore in the file name, so "Pellix/Test.memory"
    // lives in "Pellix_Test.memory_<pages>".
    const std::string file = ConfigPath(home, "Pellix_Test.memory" + PageSuffix(kBlockSize));
    auto writer = MakeSharedMemory("Pellix/Test.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_FALSE(writer->Exists());
    EXPECT_TRUE(writer->Create());
    EXPECT_TRUE(writer->Exists());
    EXPECT_EQ(static_cast<off_t>(RoundUpToPageSize(kBlockSize)), FileSize(file));
    EXPECT_EQ(kBlockSize, writer->GetSize());
    char* bytes = static_cast<char*>(writer->Attach(SharedMemory::Write));
    EXPECT_NE(nullptr, bytes);
    // Returning 1 avoids dereferencing null and gives a nonzero exit code that fails the parent's
    // check.
    if (!bytes) return 1;
    std::strcpy(bytes, "shared text");
    // Writing the last requested byte shows that the whole requested size is mapped, not just the
    // start.
    bytes[kBlockSize - 1] = 'z';

    auto reader = MakeSharedMemory("Pellix/Test.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_TRUE(reader->Open());
    const char* seen = static_cast<const char*>(reader->Attach(SharedMemory::Read));
    EXPECT_NE(nullptr, seen);
    if (!seen) return 1;
    EXPECT_STREQ("shared text", seen);
    EXPECT_EQ('z', seen[kBlockSize - 1]);
    EXPECT_EQ(SharedMemory::Read, reader->GetAccess());
    // Close detaches the view, and a second Close on the same object reports false.
    EXPECT_TRUE(reader->Close());
    EXPECT_FALSE(reader->IsAttached());
    EXPECT_FALSE(reader->Close());

    // The bytes outlive every object: a new one finds them in the file.
    writer.reset();
    // The writer is gone, yet a fresh object still finds the file. Create on an existing file
    // succeeds and keeps its contents.
    auto later = MakeSharedMemory("Pellix/Test.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_TRUE(later->Exists());
    EXPECT_TRUE(later->Create());
    const char* again = static_cast<const char*>(later->Attach(SharedMemory::ReadWrite));
    EXPECT_NE(nullptr, again);
    if (again) {
      EXPECT_STREQ("shared text", again);
    }
    struct stat status;
    EXPECT_EQ(0, stat(file.c_str(), &status));
    // The backing file is created readable and writable by its owner only.
    EXPECT_EQ(0600u, status.st_mode & 0777);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SharedMemoryTest, CreateOrOpenTwiceKeepsTheOpenBlock) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    auto block = MakeSharedMemory("Twice.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_TRUE(block->Create());
    // A second Create or an Open on an already open block returns true and logs "already open"
    // instead of reopening.
    EXPECT_TRUE(block->Create());
    EXPECT_TRUE(block->Open());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("shared memory 'Twice.memory' already open"));
}

TEST(SharedMemoryTest, AttachMapsOncePerAccess) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    auto block = MakeSharedMemory("Views.memory", kBlockSize, SharedMemory::FILE);
    // Attach before Create or Open yields nullptr.
    EXPECT_EQ(nullptr, block->Attach(SharedMemory::Read));  // not open
    EXPECT_TRUE(block->Create());
    EXPECT_EQ(nullptr, block->Attach(SharedMemory::None));
    void* write = block->Attach(SharedMemory::Write);
    EXPECT_NE(nullptr, write);
    // Attaching again with the same access returns the same address rather than mapping a new
    // view.
    EXPECT_EQ(write, block->Attach(SharedMemory::Write));
    EXPECT_TRUE(block->IsAttached());
    // Attaching with a different access replaces the view, and GetAccess then reports the new
    // access.
    EXPECT_NE(nullptr, block->Attach(SharedMemory::Read));
    EXPECT_EQ(SharedMemory::Read, block->GetAccess());
    EXPECT_TRUE(block->Detach());
    // Detach succeeds once; with nothing attached it returns false and access falls back to None.
    EXPECT_FALSE(block->Detach());
    EXPECT_EQ(SharedMemory::None, block->GetAccess());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Passing Access==None to SharedMemory::Attach, returning nullptr"));
}

TEST(SharedMemoryTest, BackingFileCutShortFromOutsideReadsAsZeros) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    auto block = MakeSharedMemory("Cut.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_TRUE(block->Create());
    // Someone rewrites the file with a few bytes: a view past its end would fault.
    EXPECT_TRUE(testsupport::WriteFileText(ConfigPath(home, "Cut.memory" + PageSuffix(kBlockSize)), "abc"));
    const char* bytes = static_cast<const char*>(block->Attach(SharedMemory::Read));
    EXPECT_NE(nullptr, bytes);
    if (!bytes) return 1;
    EXPECT_EQ(std::string("abc"), std::string(bytes, 3));
    EXPECT_EQ('\0', bytes[kBlockSize - 1]);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SharedMemoryTest, ResizeMovesToTheFileOfTheNewSize) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    // RoundUpToPageSize(1) is exactly one page, which sets the unit for the sizes below.
    const uint64_t page = RoundUpToPageSize(1);
    auto block = MakeSharedMemory("Grow.memory", kBlockSize, SharedMemory::FILE);
    // Resize is refused while the block is not open, and again while it is attached; each refusal
    // logs a message checked after the child exits.
    EXPECT_FALSE(block->Resize(2 * page));  // not open
    EXPECT_TRUE(block->Create());
    EXPECT_NE(nullptr, block->Attach(SharedMemory::Write));
    EXPECT_FALSE(block->Resize(2 * page));  // attached
    EXPECT_TRUE(block->Detach());
    EXPECT_TRUE(block->Resize(kBlockSize + 1));  // same page count: only the size changes
    EXPECT_EQ(kBlockSize + 1, block->GetSize());
    // 2 * page + 1 bytes need three pages, so the block moves to a file of 3 * page bytes. With a
    // 4096-byte page that file is "Grow.memory_12288".
    EXPECT_TRUE(block->Resize(2 * page + 1));
    EXPECT_EQ(2 * page + 1, block->GetSize());
    char* bytes = static_cast<char*>(block->Attach(SharedMemory::Write));
    EXPECT_NE(nullptr, bytes);
    // Offset 2 * page is the first byte of the third page, so the write proves the new file is
    // mapped in full.
    if (bytes) bytes[2 * page] = 'x';
    EXPECT_EQ(static_cast<off_t>(3 * page), FileSize(ConfigPath(home, "Grow.memory_" + std::to_string(3 * page))));
    // The old one-page file is left in place by Resize.
    EXPECT_EQ(static_cast<off_t>(page), FileSize(ConfigPath(home, "Grow.memory_" + std::to_string(page))));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  for (const char* text : {"Couldn't resize shared memory because it doesn't exist",
                           "Couldn't resize shared memory because it was already attached"}) {
    EXPECT_NE(std::string::npos, outcome.err.find(text)) << text;
  }
}

TEST(SharedMemoryTest, DeleteRemovesEveryNumberedFileOfTheBlockOnly) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    auto block = MakeSharedMemory("Gone.memory", kBlockSize, SharedMemory::FILE);
    EXPECT_TRUE(block->Create());
    struct Case {
      const char* file;
      bool removed;
    };
    // Only names of the form "Gone.memory_" followed by one or more digits are removed. An empty
    // or non-numeric suffix, a missing underscore, an extra character before it or another prefix
    // keeps the file.
    const Case cases[] = {
        {"Gone.memory_4096", true},   {"Gone.memory_123", true},    {"Gone.memory_", false},
        {"Gone.memory_12a", false},   {"Gone.memory_x1", false},    {"Gone.memory", false},
        {"Gone.memoryX_4096", false}, {"Other.memory_4096", false},
    };
    for (const Case& c : cases) testsupport::WriteFileText(ConfigPath(home, c.file), "x");
    EXPECT_TRUE(block->Delete());
    EXPECT_FALSE(block->Exists());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.file);
      EXPECT_EQ(c.removed, FileSize(ConfigPath(home, c.file)) < 0);
    }
    // The block's own page-sized file is removed as well.
    EXPECT_EQ(-1, FileSize(ConfigPath(home, "Gone.memory" + PageSuffix(kBlockSize))));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SharedMemoryTest, PagefileBlockIsSharedUntilDeleted) {
  // This test runs in the test process without a child, and the process id in the name keeps it
  // apart from other runs.
  const std::string name = "PellixTest.pagefile." + std::to_string(getpid());
  // The writer passes type value 0 while the readers name PAGEFILE. The reader seeing the writer's
  // bytes depends on both reaching the same object.
  auto writer = MakeSharedMemory(name, kBlockSize, SharedMemory::Type(0));
  EXPECT_FALSE(writer->Exists());
  // Open fails for a name that has not been created yet.
  EXPECT_FALSE(writer->Open());
  ASSERT_TRUE(writer->Create());
  EXPECT_TRUE(writer->Exists());
  char* bytes = static_cast<char*>(writer->Attach(SharedMemory::ReadWrite));
  ASSERT_NE(nullptr, bytes);
  std::strcpy(bytes, "paged");
  auto reader = NewSharedMemory(name, kBlockSize, SharedMemory::PAGEFILE);
  EXPECT_TRUE(reader->Open());
  const char* seen = static_cast<const char*>(reader->Attach(SharedMemory::Read));
  ASSERT_NE(nullptr, seen);
  EXPECT_STREQ("paged", seen);
  // A larger view than the object holds is refused rather than left to fault.
  auto larger = NewSharedMemory(name, 64 * kBlockSize, SharedMemory::PAGEFILE);
  EXPECT_TRUE(larger->Open());
  // The object holds only kBlockSize bytes, so a 64 * kBlockSize view returns nullptr after a
  // successful Open.
  EXPECT_EQ(nullptr, larger->Attach(SharedMemory::Read));
  EXPECT_TRUE(writer->Delete());
  // Delete through one object makes Exists false for every other object of that name.
  EXPECT_FALSE(reader->Exists());
  // A view that is still mapped keeps its bytes.
  EXPECT_STREQ("paged", seen);
}

TEST(SharedMemoryTest, UnnamedBlockCannotBeTestedForExistence) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedTempHome home;
    // An empty name gives false and logs a message rather than probing anything.
    EXPECT_FALSE(MakeSharedMemory("", kBlockSize, SharedMemory::FILE)->Exists());
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("can't test existence of unnamed shared memory"));
}

}  // namespace
