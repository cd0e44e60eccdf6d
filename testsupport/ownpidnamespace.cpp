#include "ownpidnamespace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "programrunner.h"

namespace testsupport {
namespace {

const char kUnshare[] = "/usr/bin/unshare";
// Root of a user namespace of its own (which any user may make) so that it may make the PID
// namespace and mount that namespace's /proc; the namespace ends when its runner does.
const char* const kIsolation[] = {"--user", "--map-root-user", "--pid", "--fork", "--mount-proc", "--kill-child"};

// Why EnterOwnPidNamespace could not, for the skip's message.
std::string& Refusal() {
  static std::string refusal = "the program was not started through EnterOwnPidNamespace";
  return refusal;
}

// The first process of its PID namespace whose /proc is that namespace's: every other process
// it sees there descends from it. With the /proc of an outer namespace, "self" names the pid
// that namespace gives us, and pellix would see, and end, the processes of that namespace.
bool InOwnPidNamespace() {
  if (getpid() != 1) return false;
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self", error) == "1";
}

// Set in the namespace's first process and kept by the children it forks (RunInChild), which
// see no more than it does.
bool& Entered() {
  static bool entered = false;
  return entered;
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

void EnterOwnPidNamespace(char** argv) {
  if (InOwnPidNamespace()) {
    Entered() = true;
    return;
  }
  std::vector<std::string> words(std::begin(kIsolation), std::end(kIsolation));
  if (std::string refusal = UnshareRefusal(words); !refusal.empty()) {
    Refusal() = std::move(refusal);
    return;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    Refusal() = "cannot read /proc/self/exe: " + error.message();
    return;
  }
  words.insert(words.begin(), kUnshare);
  words.push_back(self);
  for (char** arg = argv + 1; *arg != nullptr; ++arg) words.emplace_back(*arg);
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  execv(kUnshare, pointers.data());
  Refusal() = std::string("cannot start ") + kUnshare + ": " + strerror(errno);
}

std::string WhyNotInOwnPidNamespace() {
  if (Entered() || InOwnPidNamespace()) return "";
  return "pellix -k and -r may end every server process they can see, and this test has no PID namespace of its "
         "own to keep them to the processes it started (" + Refusal() + ")";
}

bool MayStopServers(const std::vector<std::string>& pellixArgs) {
  for (const std::string& arg : pellixArgs) {
    if (arg == "--") return false;
    if (StartsWith(arg, "--")) {
      // getopt_long takes any unambiguous start of a long option's name.
      const std::string name = arg.substr(2, arg.find('=') - 2);
      if (!name.empty() && (StartsWith("kill-server", name) || StartsWith("restart-server", name))) return true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg.find_first_of("kr", 1) != std::string::npos) {
      // A cluster of short options; a letter of an option's argument counts too, to be safe.
      return true;
    }
  }
  return false;
}

}  // namespace testsupport
