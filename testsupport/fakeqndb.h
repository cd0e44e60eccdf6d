#pragma once

#include <memory>
#include <string>
#include <vector>

#include "temphome.h"

namespace testsupport {

// Puts the stand-in "qndb" script first on PATH for the life of the object and lets the
// test set its answers and read the argument vectors it was run with. The executable search
// is cached per process: create it in a forked child (RunInChild) before anything looks
// for an executable.
class FakeQndb {
 public:
  FakeQndb();
  ~FakeQndb();
  FakeQndb(const FakeQndb&) = delete;
  FakeQndb& operator=(const FakeQndb&) = delete;

  // The answer to a command: the words after "-s SERIAL" ("devices", "forward --remove tcp:5000").
  void Answer(const std::string& command, const std::string& out, const std::string& err = "", int exitCode = 0);
  // The argument vectors of every run so far, the tool's path first, in the order they ended.
  std::vector<std::vector<std::string>> Calls() const;
  void ClearCalls();
  // The full path of the stand-in tool.
  std::string ToolPath() const;

 private:
  ScopedTempDir folder;
  std::unique_ptr<ScopedEnv> answersVariable;
  std::unique_ptr<ScopedEnv> searchPath;
};

// The words of an argument vector after the tool's path, joined by blanks.
std::string JoinArguments(const std::vector<std::string>& call);

}  // namespace testsupport
