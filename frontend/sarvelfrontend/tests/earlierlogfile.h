#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

// A log file left by an earlier run, last changed at `modified`: the dated backups are named
// and pruned by that time.
inline void WriteLogFile(const std::string& path, time_t modified) {
  FILE* file = fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  fputs("*** earlier run\n", file);
  fclose(file);
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}
