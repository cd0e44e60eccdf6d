#pragma once

#include <optional>
#include <string>

namespace testsupport {

// A private, empty home folder for the life of the object: HOME points at it and
// USERPROFILE is unset, so the user configuration folder, the registry and the log files
// of the code under test land in it. The previous environment comes back and the folder
// is removed (without following links) on destruction.
class ScopedTempHome {
 public:
  ScopedTempHome();
  ~ScopedTempHome();
  ScopedTempHome(const ScopedTempHome&) = delete;
  ScopedTempHome& operator=(const ScopedTempHome&) = delete;

  const std::string& path() const { return path_; }
  // The folder the code under test uses for its configuration: <home>/.config/qnzrp.
  std::string ConfigDirectory() const { return path_ + "/.config/qnzrp"; }

 private:
  std::string path_;
  std::optional<std::string> oldHome_;
  std::optional<std::string> oldUserProfile_;
};

// A fresh temporary folder, removed with its contents on destruction.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Sets (or with std::nullopt unsets) one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Removes a folder tree; links are removed, never followed.
void RemoveTree(const std::string& path);

// Reads a whole file; an empty text when it cannot be read.
std::string ReadFileText(const std::string& path);
// Writes a whole file, replacing it; false when it cannot be written.
bool WriteFileText(const std::string& path, const std::string& text);

}  // namespace testsupport
