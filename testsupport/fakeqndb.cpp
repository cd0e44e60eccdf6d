/*
 * Builds a fake qndb in a temporary folder. It copies the script into bin, puts bin first on PATH
 * and points FAKE_QNDB_DIR at the folder. Answers are written as files under answers, one set per
 * command. The calls file is read back as records, each a count line followed by that many
 * argument lines.
 */
#include "fakeqndb.h"

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace testsupport {

FakeQndb::FakeQndb() {
  const std::string bin = folder.path() + "/bin";
  mkdir(bin.c_str(), 0755);
  mkdir((folder.path() + "/answers").c_str(), 0755);
  WriteFileText(bin + "/qndb", ReadFileText(PELLIX_FAKE_QNDB_SCRIPT));
  chmod((bin + "/qndb").c_str(), 0755);
  WriteFileText(folder.path() + "/calls", "");
  answersVariable = std::make_unique<ScopedEnv>("FAKE_QNDB_DIR", folder.path());
  const char* oldPath = std::getenv("PATH");
  // If PATH is unset, /usr/bin:/bin follows bin.
  searchPath = std::make_unique<ScopedEnv>("PATH", bin + ":" + (oldPath != nullptr ? oldPath : "/usr/bin:/bin"));
}

FakeQndb::~FakeQndb() = default;

void FakeQndb::Answer(const std::string& command, const std::string& out, const std::string& err, int exitCode) {
  std::string name = command;
  for (char& character : name) {
    // Blanks become underscores, so "forward --remove tcp:5000" maps to forward_--remove_tcp:5000
    // with .out, .err and .code files.
    if (character == ' ') character = '_';
  }
  const std::string base = folder.path() + "/answers/" + name;
  WriteFileText(base + ".out", out);
  WriteFileText(base + ".err", err);
  WriteFileText(base + ".code", std::to_string(exitCode));
}

std::vector<std::vector<std::string>> FakeQndb::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::istringstream records(ReadFileText(folder.path() + "/calls"));
  std::string line;
  while (std::getline(records, line)) {
    // atoi gives 0 for a line that is not a number, which makes an empty call.
    const int count = std::atoi(line.c_str());
    std::vector<std::string> call;
    for (int index = 0; index < count && std::getline(records, line); ++index) call.push_back(line);
    // The tool's path goes first, in the place argv[0] holds.
    call.insert(call.begin(), ToolPath());
    calls.push_back(call);
  }
  return calls;
}

void FakeQndb::ClearCalls() { WriteFileText(folder.path() + "/calls", ""); }

std::string FakeQndb::ToolPath() const { return folder.path() + "/bin/qndb"; }

std::string JoinArguments(const std::vector<std::string>& call) {
  std::string joined;
  // Index 0, the tool's path, is skipped.
  for (size_t index = 1; index < call.size(); ++index) {
    if (index > 1) joined += ' ';
    joined += call[index];
  }
  return joined;
}

}  // namespace testsupport
