#pragma once

// Runs the real pellix with its standard output on a file, a pipe or a terminal, as a user's
// shell gives it: what a save to /dev/stdout writes must fit in with the rest of the output on
// each. Standard error goes to a file of the world's home.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "programrunner.h"
#include "standin.h"
#include "temphome.h"

namespace outputtargets {

// kSlowPipe: a pipe of one page whose writing end is non-blocking (its status flag is on the
// open file description, so pellix's standard output has it too, as when a parent hands such a
// pipe over), read in small pieces only after a pause, so that the program finds it full.
enum class Stdout { kFile, kPipe, kTerminal, kSlowPipe };

inline const char* Name(Stdout target) {
  switch (target) {
    case Stdout::kFile: return "a file";
    case Stdout::kPipe: return "a pipe";
    case Stdout::kTerminal: return "a terminal";
    case Stdout::kSlowPipe: return "a non-blocking pipe of one page, read slowly";
  }
  return "?";
}

// Every variable of this process (the world's among them), colour off for the terminal, and
// `changes` on top (nullopt removes one).
inline std::vector<std::string> Environment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::optional<std::string>> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  variables["QNLOG_COLOR"] = "0";
  for (const auto& [name, value] : changes) variables[name] = value;
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) {
    if (value) environment.push_back(name + "=" + *value);
  }
  return environment;
}

// Standard output of the run, read from the pipe or the terminal until the program has closed
// it, or from the file after it ended. A run that lasts over a minute is killed.
inline testsupport::ProgramResult RunPellixWithStdoutOn(
    Stdout target, const testsupport::StandIn& world, const std::vector<std::string>& args,
    const std::map<std::string, std::optional<std::string>>& env = {}) {
  testsupport::ProgramResult result;
  const std::string outPath = world.Home() + "/stdout.txt";
  const std::string errPath = world.Home() + "/stderr.txt";
  int reader = -1;
  int writer = -1;
  if (target == Stdout::kFile) {
    writer = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } else if (target == Stdout::kPipe || target == Stdout::kSlowPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) reader = ends[0], writer = ends[1];
    const int page = static_cast<int>(sysconf(_SC_PAGESIZE));
    if (target == Stdout::kSlowPipe && writer >= 0 &&
        (fcntl(writer, F_SETPIPE_SZ, page) != page || fcntl(writer, F_SETFL, O_NONBLOCK) != 0)) {
      close(reader);
      close(writer);
      writer = -1;
    }
  } else {
    // Raw, so that the terminal hands the bytes over as written (no CR before each LF).
    termios raw {};
    cfmakeraw(&raw);
    if (openpty(&reader, &writer, nullptr, &raw, nullptr) == 0) {
      fcntl(reader, F_SETFD, FD_CLOEXEC);
      fcntl(writer, F_SETFD, FD_CLOEXEC);
    }
  }
  const int errors = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (writer < 0 || errors < 0) {
    result.err = "cannot set up the output of the run";
    return result;
  }
  std::vector<std::string> argv = {testsupport::PellixBinaryPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::vector<std::string> environment = Environment(env);
  std::vector<char*> argvPointers;
  std::vector<char*> envPointers;
  for (const std::string& arg : argv) argvPointers.push_back(const_cast<char*>(arg.c_str()));
  for (const std::string& entry : environment) envPointers.push_back(const_cast<char*>(entry.c_str()));
  argvPointers.push_back(nullptr);
  envPointers.push_back(nullptr);
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (dup2(input, 0) < 0 || dup2(writer, 1) < 0 || dup2(errors, 2) < 0) _exit(127);
    execve(argvPointers[0], argvPointers.data(), envPointers.data());
    _exit(127);
  }
  close(input);
  close(writer);
  close(errors);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  if (reader >= 0) {
    const bool slow = target == Stdout::kSlowPipe;
    if (slow) {
      // The first bytes are in; a fifth of a second more lets the program run into the full pipe.
      pollfd ready{reader, POLLIN, 0};
      while (poll(&ready, 1, 1000) == 0 && std::chrono::steady_clock::now() < deadline) {
      }
      usleep(200000);
    }
    char buffer[4096];
    const size_t piece = slow ? 64 : sizeof buffer;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{reader, POLLIN, 0};
      if (poll(&ready, 1, 1000) <= 0) continue;
      const ssize_t count = read(reader, buffer, piece);
      // A terminal whose other side is closed everywhere reads EIO, a pipe end of file.
      if (count <= 0) break;
      result.out.append(buffer, static_cast<size_t>(count));
      if (slow) usleep(1000);
    }
    close(reader);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      result.timedOut = true;
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  result.exited = pid > 0 && WIFEXITED(status);
  result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
  result.signal = pid > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (target == Stdout::kFile) result.out = testsupport::ReadFileText(outPath);
  result.err = testsupport::ReadFileText(errPath);
  return result;
}

}  // namespace outputtargets
