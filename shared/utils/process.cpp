/*
 * Turns an argument list and settings into what a child process is started with. ProcessFactory is
 * a builder: each setter records one option and returns the factory so calls chain, and Run hands
 * the result to Spawn and waits without a time limit. MakeArgumentArray and MakeEnvironmentArray
 * build the null-terminated pointer arrays that exec-style calls take. The helpers near the end
 * find, or kill, running processes by executable name.
 */
#include "process.h"

#include <unistd.h>

#include <cstring>
#include <set>

#include "osutils.h"

namespace {

// Characters that make a word stand in double quotes in the logged command line.
constexpr char kQuotedCharacters[] = " \t\r\n|<>^";

// Text before the first '='; an entry without one is its whole name, so "A=1=2" gives "A".
std::string EntryName(const std::string& entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ProcessFactory::ProcessFactory(const std::vector<std::string>& arguments)
    : program(arguments.empty() ? std::string() : ResolveExecutablePath(arguments.front())), arguments(arguments) {}

ProcessFactory& ProcessFactory::AddEnvironment(const std::vector<std::string>& entries) {
  environment.insert(environment.end(), entries.begin(), entries.end());
  return *this;
}

ProcessFactory& ProcessFactory::SetWorkingDirectory(const std::string& folder) {
  workingDirectory = folder;
  return *this;
}

ProcessFactory& ProcessFactory::SetWorkingDirectoryToExecutable() {
  // With an empty program this becomes "./".
  workingDirectory = GetDirectoryName(program);
  return *this;
}

ProcessFactory& ProcessFactory::RedirectOutput() {
  redirectOutput = true;
  return *this;
}

ProcessFactory& ProcessFactory::UseInputPipe() {
  useInputPipe = true;
  return *this;
}

ProcessFactory& ProcessFactory::RunInConsole() {
  runInConsole = true;
  return *this;
}

ProcessFactory& ProcessFactory::RunDetached() {
  runDetached = true;
  return *this;
}

ProcessFactory& ProcessFactory::DebugOnlyThisProcess() {
  debugOnlyThisProcess = true;
  return *this;
}

ProcessResult ProcessFactory::Run() {
  Process process = Spawn();
  return process.Wait(kWaitForever);
}

std::string ProcessFactory::BuildCommandLine() const {
  std::string commandLine;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) commandLine += ' ';
    const std::string& word = arguments[i];
    // Quotes wrap the word as it stands: {"a b", "c"} becomes "a b" c with the first word quoted.
    if (word.find_first_of(kQuotedCharacters) != std::string::npos) {
      commandLine += '"' + word + '"';
    } else {
      commandLine += word;
    }
  }
  return commandLine;
}

std::vector<char*> ProcessFactory::BuildEnvironmentBlock() const { return MakeEnvironmentArray(environment); }

std::string GetExecutableFileName(const std::string& executableName) { return GetBaseName(executableName); }

bool IsProcessRunning(const char* executableName) { return !Process::FindRunningProcesses(executableName).empty(); }

bool KillProcesses(const char* executableName) {
  const std::vector<int32_t> pids = Process::FindRunningProcesses(executableName);
  // True whenever a match was found, whether or not each kill worked.
  for (int32_t pid : pids) Process(pid).Kill();
  return !pids.empty();
}

std::vector<char*> MakeArgumentArray(const std::vector<std::string>& list) {
  std::vector<char*> array;
  array.reserve(list.size() + 1);
  // The pointers point into the list's strings, so the list must outlive the array and stay
  // unchanged.
  for (const std::string& text : list) array.push_back(const_cast<char*>(text.c_str()));
  array.push_back(nullptr);
  return array;
}

std::vector<char*> MakeEnvironmentArray(const std::vector<std::string>& list) {
  // A name set twice keeps its last value, and a name the list sets hides the parent's
  // entry: a child looks a variable up by its first entry, which would be the wrong one.
  std::set<std::string> later;
  std::vector<char*> array;
  // Walking backwards keeps each name's last entry, and inserting at the front restores list
  // order: {"A=1","B=2","A=3"} gives B=2, A=3.
  for (auto entry = list.rbegin(); entry != list.rend(); ++entry) {
    if (later.insert(EntryName(*entry)).second) array.insert(array.begin(), const_cast<char*>(entry->c_str()));
  }
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    const std::string name = equals ? std::string(*entry, static_cast<size_t>(equals - *entry)) : std::string(*entry);
    // Parent entries follow the list's entries.
    if (!later.count(name)) array.push_back(*entry);
  }
  array.push_back(nullptr);
  return array;
}
