#include <cerrno>

#include <gtest/gtest.h>

#include "osutils.h"

namespace {

struct PathNameCase {
  const char* path;
  const char* directory;
  const char* base;
};

TEST(PathNameTest, SplitsAtTheLastSeparatorPreferringSlash) {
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
  EXPECT_EQ(FormatSystemError(123456), "Error code 123456 (1e240)");
  EXPECT_EQ(FormatSystemError(-1), "Error code -1 (ffffffff)");
}

}  // namespace
