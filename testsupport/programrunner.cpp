#include "programrunner.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "signalguard.h"

extern char** environ;

namespace testsupport {
namespace {

// Closes on destruction so that no early return leaks a pipe end.
class Fd {
 public:
  Fd() = default;
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int* Address() { return &fd_; }
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct PipePair {
  Fd read;
  Fd write;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    *read.Address() = fds[0];
    *write.Address() = fds[1];
    return true;
  }
};

std::vector<std::string> MergedEnvironment(const ProgramOptions& options) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = strchr(*entry, '=');
    if (equals == nullptr) continue;
    merged[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
  }
  for (const auto& [name, value] : options.env) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> lines;
  for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
  return lines;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec: the caller may have threads (ZeroMQ's)
// holding locks that the child would never see released.
[[noreturn]] void ExecChild(int stdinFd, int outFd, int errFd, const char* path,
                            char* const* argv, char* const* envp, const char* directory) {
  // Runs after the streams are in place, so the reason lands in the caller's err.
  auto fail = [](const char* what) {
    // strerrordesc_np: a static text with no locale lookup, safe after fork.
    const char* reason = strerrordesc_np(errno);
    if (reason == nullptr) reason = "unknown error";
    write(STDERR_FILENO, what, strlen(what));
    write(STDERR_FILENO, reason, strlen(reason));
    write(STDERR_FILENO, "\n", 1);
    _exit(127);
  };
  // A negative outFd leaves standard output closed.
  if (dup2(stdinFd, STDIN_FILENO) < 0 || (outFd >= 0 ? dup2(outFd, STDOUT_FILENO) < 0 : close(STDOUT_FILENO) < 0) ||
      dup2(errFd, STDERR_FILENO) < 0) {
    _exit(127);
  }
  // The test process holds sockets and files without close-on-exec; the program gets none.
  close_range(3, ~0U, 0);
  // As a shell starts a program: the test process ignores these for its own writes.
  signal(SIGPIPE, SIG_DFL);
  signal(SIGXFSZ, SIG_DFL);
  if (directory != nullptr && chdir(directory) != 0) fail("RunProgram: cannot enter the working folder: ");
  execve(path, argv, envp);
  fail("RunProgram: cannot start the program: ");
  _exit(127);
}

void ReadSome(Fd& fd, std::string& into) {
  char buffer[65536];
  const ssize_t count = read(fd.get(), buffer, sizeof buffer);
  if (count > 0) {
    into.append(buffer, static_cast<size_t>(count));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    fd.Close();
  }
}

void WriteSome(Fd& fd, const std::string& text, size_t& written) {
  const ssize_t count = write(fd.get(), text.data() + written, text.size() - written);
  if (count > 0) written += static_cast<size_t>(count);
  if ((count < 0 && errno != EINTR && errno != EAGAIN) || written == text.size()) fd.Close();
}

void Record(int status, ProgramResult& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
}

}  // namespace

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                         const ProgramOptions& options) {
  ProgramResult result;
  std::vector<std::string> argvTexts{path};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = MergedEnvironment(options);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> envp = Pointers(envTexts);

  PipePair in, out, err;
  Fd devNull;
  if (!out.Open() || !err.Open()) {
    result.err = "RunProgram: pipe2 failed";
    return result;
  }
  if (options.stdinText) {
    if (!in.Open()) {
      result.err = "RunProgram: pipe2 failed";
      return result;
    }
    fcntl(in.write.get(), F_SETFL, O_NONBLOCK);
  } else {
    *devNull.Address() = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  const int childStdin = options.stdinText ? in.read.get() : devNull.get();
  Fd full;
  int childStdout = out.write.get();
  using Output = ProgramOptions::Output;
  if (options.stdoutTarget != Output::kCaptured) {
    // Nothing to collect: the pipe stays only as a pipe without a reader.
    out.read.Close();
    if (options.stdoutTarget == Output::kClosed) childStdout = -1;
    if (options.stdoutTarget == Output::kFull) {
      *full.Address() = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (full.get() < 0) {
        result.err = "RunProgram: cannot open /dev/full";
        return result;
      }
      childStdout = full.get();
    }
  }
  const char* directory = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();

  const pid_t pid = fork();
  if (pid < 0) {
    result.err = "RunProgram: fork failed";
    return result;
  }
  if (pid == 0) {
    ExecChild(childStdin, childStdout, err.write.get(), path.c_str(), argv.data(), envp.data(), directory);
  }
  in.read.Close();
  full.Close();
  out.write.Close();
  err.write.Close();
  devNull.Close();

  // A program that exits without reading its input must not end the test with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMs);
  size_t written = 0;
  if (options.stdinText && options.stdinText->empty()) in.write.Close();
  bool reaped = false;
  while (true) {
    if (!reaped) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        Record(status, result);
        reaped = true;
      }
    }
    if (reaped && out.read.get() < 0 && err.read.get() < 0) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      result.timedOut = true;
      if (!reaped) {
        SignalOwnProcess(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        Record(status, result);
        reaped = true;
      }
      // Whatever is already in the pipes still belongs to the result.
      for (Fd* fd : {&out.read, &err.read}) {
        if (fd->get() < 0) continue;
        fcntl(fd->get(), F_SETFL, O_NONBLOCK);
        std::string& into = fd == &out.read ? result.out : result.err;
        while (fd->get() >= 0) {
          const size_t before = into.size();
          ReadSome(*fd, into);
          if (into.size() == before) break;
        }
      }
      break;
    }
    pollfd fds[3] = {{out.read.get(), POLLIN, 0}, {err.read.get(), POLLIN, 0}, {in.write.get(), POLLOUT, 0}};
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Short slices: the program's exit is noticed by waitpid, not by the poll.
    const int slice = static_cast<int>(std::min<long long>(remaining + 1, 20));
    if (poll(fds, 3, slice) > 0) {
      if (out.read.get() >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadSome(out.read, result.out);
      if (err.read.get() >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadSome(err.read, result.err);
      if (in.write.get() >= 0 && (fds[2].revents & (POLLOUT | POLLHUP | POLLERR))) {
        WriteSome(in.write, *options.stdinText, written);
      }
    }
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return result;
}

std::string UnshareRefusal(const std::vector<std::string>& options) {
  std::vector<std::string> probe = options;
  probe.push_back("/bin/true");
  const ProgramResult run = RunProgram("/usr/bin/unshare", probe);
  if (run.exited && run.exitCode == 0) return "";
  return run.err.empty() ? "unshare failed" : run.err.substr(0, run.err.find_last_not_of('\n') + 1);
}

std::vector<std::string> NestedPidNamespaceCommand() {
  const std::vector<std::string> options = {"--user", "--map-root-user", "--pid", "--fork", "--kill-child"};
  if (!UnshareRefusal(options).empty()) return {};
  std::vector<std::string> command = {"/usr/bin/unshare"};
  command.insert(command.end(), options.begin(), options.end());
  return command;
}

pid_t NestedChildOf(pid_t runner) {
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(process.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) != 0) continue;
      if (std::stol(line.substr(5)) == runner) return static_cast<pid_t>(std::stol(name));
      break;
    }
  }
  return 0;
}

namespace {

// pellix and the stand-in are started only by a program that keeps them from the machine's
// processes. Any other program's test fails here, with the fix, and is given the path under
// /dev/null, a device and never a folder, so that it names nothing on any system: however the
// test goes on to start it (directly, through a shell or a link, by its own fork and exec),
// nothing runs. A test that builds their paths by itself, without these finders, is beyond
// this check.
std::string KeptFromTheMachine(const char* what, const std::string& path) {
  if (EnteredOwnPidNamespace()) return path;
  ADD_FAILURE() << "This test program starts " << what
                << ", which it may do only in a PID namespace of its own: add it with pellix_add_test(... "
                   "STARTS_PELLIX), whose main takes one.";
  return "/dev/null/" + std::filesystem::path(path).filename().string();
}

}  // namespace

std::string PellixBinaryPath() { return KeptFromTheMachine("pellix", PELLIX_BINARY_PATH); }

std::string StandInDirectory() { return KeptFromTheMachine("the stand-in server", PELLIX_STANDIN_DIRECTORY); }

}  // namespace testsupport
