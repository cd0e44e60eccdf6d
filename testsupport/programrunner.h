#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// How a program run by RunProgram ended, with everything it wrote.
struct ProgramResult {
  bool exited = false;    // ended through exit
  int exitCode = -1;      // 0..255 when exited
  int signal = 0;         // the signal when !exited
  bool timedOut = false;  // killed (SIGKILL) after options.timeoutMs
  std::string out;        // standard output
  std::string err;        // standard error
};

struct ProgramOptions {
  // Applied over the current environment; std::nullopt removes the variable.
  std::map<std::string, std::optional<std::string>> env;
  std::string workingDirectory;  // empty: the current folder
  int timeoutMs = 60000;
  std::optional<std::string> stdinText;  // nullopt: standard input is /dev/null
  // Where the program's standard output goes; all but kCaptured leave ProgramResult::out empty.
  // kFull is the device /dev/full (every write fails with ENOSPC); kPipeWithoutReader a pipe
  // whose reading end is closed before the program starts (every write fails with EPIPE).
  enum class Output { kCaptured, kClosed, kFull, kPipeWithoutReader };
  Output stdoutTarget = Output::kCaptured;
};

// Runs a program (fork + execv of `path`, never a shell) and collects both streams.
// The run lasts until the program has ended and both streams are closed; a descendant that
// keeps a stream open past the time-out also sets timedOut (the program itself is killed
// only if it is still running). The program gets no descriptor of the caller beyond its three
// standard streams. A program that cannot be started exits with 127 and says why on err.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options = {});

// Why /usr/bin/unshare with these options cannot run a program here (its standard error, or
// how it failed); empty when it can. Tried on /bin/true.
std::string UnshareRefusal(const std::vector<std::string>& options);

// The words that run a command in a user and PID namespace nested below this process's own,
// the command ended when its runner is; empty where the system allows no such namespace.
std::vector<std::string> NestedPidNamespaceCommand();
// The pid, as this process sees it, of the child that such a command's runner (`runner`, our
// child) started in the nested namespace; 0 while there is none.
pid_t NestedChildOf(pid_t runner);

// The built pellix executable, and the folder holding the stand-in executable "SarvelServer".
// Only to a program started through EnterOwnPidNamespace (ownpidnamespace.h): any other
// program's test fails, and is given a path that names nothing, so that nothing runs.
std::string PellixBinaryPath();
std::string StandInDirectory();

}  // namespace testsupport
