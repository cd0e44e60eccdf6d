/*
 * Gives a test a private HOME, a throwaway folder or one changed environment variable, each undone
 * on destruction. Each constructor captures the variables' previous values with GetEnv before
 * changing anything, and each destructor puts them back through RestoreEnv. Folders come from
 * mkdtemp under TMPDIR or /tmp and are removed depth-first by nftw.
 */
#include "temphome.h"

#include <ftw.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {
namespace {

std::optional<std::string> GetEnv(const char* name) {
  const char* value = getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// nullopt means the variable was absent before, so it is unset again rather than set to an empty
// text.
void RestoreEnv(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

std::string MakeTempDir(const char* prefix) {
  const char* base = getenv("TMPDIR");
  // With TMPDIR unset or empty and prefix "pellix-home-", the pattern is
  // "/tmp/pellix-home-XXXXXX"; mkdtemp replaces the Xs in place and creates the folder.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed for " + pattern);
  }
  return pattern;
}

// A failed remove is ignored and 0 keeps nftw walking, so one stuck entry does not stop the rest.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

}  // namespace

// FTW_DEPTH visits a folder's contents before the folder itself, so each folder is already empty
// when remove reaches it.
void RemoveTree(const std::string& path) {
  // FTW_PHYS: a link is an entry to remove, never a folder to descend into.
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  // close flushes, so a failed write shows in fail() only after it; a path that cannot be opened
  // also leaves fail() set.
  return !out.fail();
}

ScopedTempHome::ScopedTempHome()
    : path_(MakeTempDir("pellix-home-")), oldHome_(GetEnv("HOME")), oldUserProfile_(GetEnv("USERPROFILE")) {
  // The member initializers have already saved the old HOME and USERPROFILE, so changing them here
  // loses nothing.
  setenv("HOME", path_.c_str(), 1);
  unsetenv("USERPROFILE");
}

ScopedTempHome::~ScopedTempHome() {
  RestoreEnv("HOME", oldHome_);
  RestoreEnv("USERPROFILE", oldUserProfile_);
  RemoveTree(path_);
}

ScopedTempDir::ScopedTempDir() : path_(MakeTempDir("pellix-test-")) {}

ScopedTempDir::~ScopedTempDir() { RemoveTree(path_); }

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(GetEnv(name)) {
  RestoreEnv(name, value);
}

ScopedEnv::~ScopedEnv() { RestoreEnv(name_.c_str(), old_); }

}  // namespace testsupport
