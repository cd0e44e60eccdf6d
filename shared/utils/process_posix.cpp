#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// This glibc's header declares the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "logger.h"
#include "osutils.h"
#include "process.h"
#include "stringutils.h"

namespace {

constexpr size_t kReadChunkSize = 1024;
// A Linux pipe's capacity unless it was changed.
constexpr size_t kDefaultPipeCapacity = 65536;
// How often a reader thread looks at its stop flag while its pipe is quiet.
constexpr int kReaderPollMs = 50;
// How long Kill waits for a killed process to end: SIGKILL cannot be caught, but a process
// stuck in the kernel ends only when the kernel lets it.
constexpr int64_t kKillWaitMs = 5000;
// The kernel cuts /proc/<pid>/comm to this many characters.
constexpr size_t kCommandNameLength = 15;
constexpr char kNullDevice[] = "/dev/null";
// What a shell shows for a death by signal N: 128 + N.
constexpr int kSignalExitBase = 128;
// The exit code of a process that Kill ended.
constexpr int32_t kKilledExitCode = -1;

bool MakePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.Reset(fds[0]);
  writeEnd.Reset(fds[1]);
  return true;
}

// A child our own Kill ended reports the exit code -1, as callers expect of a kill; one that
// died of a signal otherwise crashed.
ProcessResult ResultOfWaitStatus(int status, bool killedHere) {
  if (killedHere && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
    return ProcessResult(PROCESS_EXITED, kKilledExitCode);
  }
  if (WIFSIGNALED(status)) return ProcessResult(PROCESS_CRASHED, kSignalExitBase + WTERMSIG(status));
  return ProcessResult(PROCESS_EXITED, WEXITSTATUS(status));
}

// Owners of the spawn attribute and file-action objects.
struct SpawnAttributes {
  SpawnAttributes() { posix_spawnattr_init(&value); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&value); }
  posix_spawnattr_t value;
};

struct SpawnFileActions {
  SpawnFileActions() { posix_spawn_file_actions_init(&value); }
  ~SpawnFileActions() { posix_spawn_file_actions_destroy(&value); }
  posix_spawn_file_actions_t value;
};

// The whole of a small /proc file of a process ("self" or a pid); empty when it could not be
// read (the process went away meanwhile, or no descriptor was to be had), with errno's value in
// `error` (else 0).
std::string ReadProcFile(const std::string& process, const char* entry, int* error = nullptr) {
  const std::string path = "/proc/" + process + "/" + entry;
  UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (error != nullptr) *error = file.IsValid() ? 0 : errno;
  std::string text;
  char buffer[kReadChunkSize];
  ssize_t count;
  while (file.IsValid() && (count = read(file.Get(), buffer, sizeof buffer)) != 0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      if (error != nullptr) *error = errno;
      return "";
    }
    text.append(buffer, static_cast<size_t>(count));
  }
  return text;
}

std::string ExecutablePathOf(int32_t pid) {
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string target(4096, '\0');
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length <= 0) return "";
  target.resize(static_cast<size_t>(length));
  // An executable replaced on disk while it runs still names the process.
  static const std::string kDeleted = " (deleted)";
  const size_t end = target.size() - std::min(target.size(), kDeleted.size());
  if (end > 0 && target.compare(end, std::string::npos, kDeleted) == 0) target.resize(end);
  return target;
}

// The executable file name of a process: the base name of /proc/<pid>/exe, or, for a script
// (whose exe is its interpreter), the command name the kernel took from the script's file.
// Names compare without regard to case; `wanted` comes lower-cased.
bool RunsExecutable(int32_t pid, const std::string& wanted) {
  if (ToLower(GetBaseName(ExecutablePathOf(pid))) == wanted) return true;
  std::string command = ReadProcFile(std::to_string(pid), "comm");
  if (!command.empty() && command.back() == '\n') command.pop_back();
  if (command.empty() || ToLower(command) != wanted.substr(0, kCommandNameLength)) return false;
  if (wanted.size() <= kCommandNameLength) return true;
  // A cut command name matches many names: the first word of the command line decides.
  const std::string commandLine = ReadProcFile(std::to_string(pid), "cmdline");
  return ToLower(GetBaseName(commandLine.substr(0, commandLine.find('\0')))) == wanted;
}

// A zombie has ended: only its exit status is left for its parent to collect. A stat file
// that could not be read says nothing, unless it is gone with its process.
ProcessState ReadProcessState(int32_t pid) {
  int error = 0;
  const std::string stat = ReadProcFile(std::to_string(pid), "stat", &error);
  const size_t nameEnd = stat.rfind(')');
  if (error == 0 && (nameEnd == std::string::npos || nameEnd + 2 >= stat.size())) error = EIO;
  if (error != 0) {
    errno = error;
    return error == ENOENT || error == ESRCH ? ProcessState::ENDED : ProcessState::UNKNOWN;
  }
  const char state = stat[nameEnd + 2];
  return state == 'Z' || state == 'X' || state == 'x' ? ProcessState::ENDED : ProcessState::RUNNING;
}

// How many PID namespaces, from the one /proc belongs to down to the process's own, give the
// process ("self" or a pid) a pid: the fields of the NSpid line of its status; 0 without one.
size_t PidNamespaceDepth(const std::string& process) {
  const std::string status = ReadProcFile(process, "status");
  const size_t line = status.find("\nNSpid:");
  if (line == std::string::npos) return 0;
  std::istringstream fields(status.substr(line + 7, status.find('\n', line + 1) - line - 7));
  size_t depth = 0;
  for (std::string field; fields >> field;) ++depth;
  return depth;
}

}  // namespace

// ---- ProcessRunState ----

ProcessRunState::ProcessRunState(bool redirectOutput, UniqueFd outputRead, UniqueFd errorRead, UniqueFd inputWrite)
    : inputHandle(std::move(inputWrite)) {
  if (!redirectOutput) return;
  outputThread = std::make_unique<std::thread>(MonitorStandardStream, std::cref(stopRequested), std::move(outputRead),
                                               std::ref(output));
  errorThread = std::make_unique<std::thread>(MonitorStandardStream, std::cref(stopRequested), std::move(errorRead),
                                              std::ref(error));
}

ProcessRunState::~ProcessRunState() { Stop(); }

void ProcessRunState::MonitorStandardStream(const std::atomic<bool>& stopRequested, UniqueFd pipe, Capture& capture) {
  char buffer[kReadChunkSize];
  bool stopping = false;
  // Once stopping, only what the pipe held at that moment is read: a child that goes on
  // writing must not keep its reader (and the thread joining it) busy for ever.
  size_t drainLeft = 0;
  for (;;) {
    if (!stopping && stopRequested.load()) {
      stopping = true;
      const int capacity = fcntl(pipe.Get(), F_GETPIPE_SZ);
      drainLeft = capacity > 0 ? static_cast<size_t>(capacity) : kDefaultPipeCapacity;
    }
    pollfd entry{pipe.Get(), POLLIN, 0};
    const int ready = poll(&entry, 1, stopping ? 0 : kReaderPollMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      if (stopping) break;
      continue;
    }
    const ssize_t count = ready < 0 ? -1 : read(pipe.Get(), buffer, sizeof buffer);
    if (count > 0) {
      // Past the limit the pipe is still drained, so that the child never blocks on it.
      const size_t kept = std::min(static_cast<size_t>(count), kProcessCaptureLimit - capture.text.size());
      capture.text.append(buffer, kept);
      capture.dropped += static_cast<size_t>(count) - kept;
      if (stopping && (drainLeft -= std::min(drainLeft, static_cast<size_t>(count))) == 0) break;
      continue;
    }
    if (count == 0) break;  // every writer has closed its end
    if (errno == EINTR || errno == EAGAIN) continue;
    // errno is read first: the logger's first use may change it.
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("error reading stdout/stderr: %s", reason.c_str());
    break;
  }
}

void ProcessRunState::Stop() {
  stopRequested = true;
  if (outputThread) {
    outputThread->join();
    outputThread.reset();
  }
  if (errorThread) {
    errorThread->join();
    errorThread.reset();
  }
}

void ProcessRunState::Collect(ProcessResult& result) {
  Stop();
  result.stdoutText = output.text;
  result.stderrText = error.text;
  result.stdoutDropped = output.dropped;
  result.stderrDropped = error.dropped;
}

// ---- Process ----

Process::Process(int32_t pid) : pid(pid) {
  if (pid <= 0) return;
  handle.Reset(pidfd_open(pid, 0));
  if (!handle.IsValid()) openError = errno;
}

Process::Process(UniqueFd handle, int32_t pid) : pid(pid), handle(std::move(handle)) {}

Process::Process(UniqueFd handle, int32_t pid, std::unique_ptr<ProcessRunState> runState)
    : pid(pid), handle(std::move(handle)), runState(std::move(runState)) {}

Process::~Process() = default;

Process::Process(Process&& other) noexcept
    : pid(std::exchange(other.pid, 0)),
      handle(std::move(other.handle)),
      openError(std::exchange(other.openError, 0)),
      runState(std::move(other.runState)),
      result(std::move(other.result)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    runState.reset();
    pid = std::exchange(other.pid, 0);
    handle = std::move(other.handle);
    openError = std::exchange(other.openError, 0);
    runState = std::move(other.runState);
    result = std::move(other.result);
  }
  return *this;
}

Process& Process::operator=(const Process& other) {
  if (this != &other) {
    runState.reset();
    result.reset();
    pid = other.pid;
    handle.Reset(other.handle.IsValid() ? fcntl(other.handle.Get(), F_DUPFD_CLOEXEC, 0) : -1);
    openError = other.handle.IsValid() && !handle.IsValid() ? errno : other.openError;
  }
  return *this;
}

ProcessState Process::GetState() const {
  if (!handle.IsValid()) {
    // No handle was had for a process that was there: its pid is looked at instead.
    if (pid > 0 && !result && openError != 0 && openError != ESRCH) return GetPidState(pid);
    return ProcessState::ENDED;
  }
  // A pidfd turns readable when its process ends, zombie or not.
  pollfd entry{handle.Get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return ProcessState::UNKNOWN;
  return ready == 0 ? ProcessState::RUNNING : ProcessState::ENDED;
}

const ProcessResult& Process::Finalize(const ProcessResult& finalResult) {
  result = std::make_unique<ProcessResult>(finalResult);
  QNLOG_VERBOSE("The result of finalizing pid %d is %d / 0x%x", pid, static_cast<int>(result->status),
                static_cast<unsigned>(result->exitCode));
  if (runState) {
    runState->Collect(*result);
    runState.reset();
  }
  return *result;
}

ProcessResult Process::Wait(int64_t timeoutMs) {
  return WaitForEnd(timeoutMs, ProcessResult(PROCESS_FAILED, kProcessExitCodeUnknown), false);
}

ProcessResult Process::WaitForEnd(int64_t timeoutMs, const ProcessResult& endOfStranger, bool killedHere) {
  if (result) return *result;
  if (!handle.IsValid()) return ProcessResult(PROCESS_FAILED, kProcessExitCodeUnknown);
  const auto deadline = WaitDeadline(timeoutMs);
  pollfd entry{handle.Get(), POLLIN, 0};
  int ready;
  do {
    ready = poll(&entry, 1, PollTimeoutUntil(deadline));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return ProcessResult(PROCESS_FAILED, errno);
  if (ready == 0) return ProcessResult(PROCESS_RUNNING, 0);
  int status = 0;
  pid_t reaped;
  do {
    reaped = waitpid(pid, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return ProcessResult(PROCESS_RUNNING, 0);
  handle.Reset();
  // Only a parent learns how its child ended; of any other process only that it did.
  return Finalize(reaped == pid ? ResultOfWaitStatus(status, killedHere) : endOfStranger);
}

ProcessResult Process::Kill() {
  if (result || !handle.IsValid()) return Wait(kWaitForever);
  if (pidfd_send_signal(handle.Get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    const int error = errno;
    QNLOG_ERROR("Failed to terminate process %u: %s", static_cast<unsigned>(pid), FormatSystemError(error).c_str());
    return ProcessResult(PROCESS_RUNNING, error);
  }
  const ProcessResult killed = WaitForEnd(kKillWaitMs, ProcessResult(PROCESS_EXITED, kKilledExitCode), true);
  if (killed.status == PROCESS_RUNNING) {
    QNLOG_ERROR("Process %u did not end within %lld ms of being killed", static_cast<unsigned>(pid),
                static_cast<long long>(kKillWaitMs));
  }
  return killed;
}

FILE* Process::GetInputFileDescriptor() {
  UniqueFd input = runState ? runState->TakeInput() : UniqueFd();
  if (!input.IsValid()) errno = EBADF;
  FILE* stream = input.IsValid() ? fdopen(input.Get(), "w") : nullptr;
  if (!stream) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to map input to file: %s", reason.c_str());
    return nullptr;
  }
  input.Release();  // the stream owns it now
  return stream;
}

std::vector<int32_t> Process::FindRunningProcesses(const char* executableName) {
  std::vector<int32_t> pids;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (!proc) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to list processes in /proc: %s", reason.c_str());
    return pids;
  }
  const std::string wanted = executableName ? ToLower(GetExecutableFileName(executableName)) : std::string();
  // A name with no file part names no executable.
  if (executableName && wanted.empty()) return pids;
  while (const dirent* entry = readdir(proc.get())) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (*entry->d_name == '\0' || *end != '\0' || pid <= 0) continue;
    if (executableName && !RunsExecutable(static_cast<int32_t>(pid), wanted)) continue;
    // Only processes this user may signal, as a kill is what a caller does with them.
    if (kill(static_cast<pid_t>(pid), 0) != 0 || ReadProcessState(static_cast<int32_t>(pid)) == ProcessState::ENDED) {
      continue;
    }
    pids.push_back(static_cast<int32_t>(pid));
  }
  return pids;
}

// ---- ProcessFactory::Spawn ----

Process ProcessFactory::Spawn() {
  const std::string commandLine = BuildCommandLine();
  if (GetLogger().GetLevel() >= LOG_VERBOSE) {
    std::string text = workingDirectory + "> ";
    for (const std::string& entry : environment) text += entry + " ";
    QNLOG_VERBOSE("Spawning process: %s", (text + commandLine).c_str());
  }
  // A bare name that the search path did not resolve is not run from the current folder.
  if (program.find('/') == std::string::npos) throw ProcessException("Failed to execute: " + FormatSystemError(ENOENT));
  // A relative path means the parent's current folder, also when the child gets another.
  const std::string executable = program.front() == '/' ? program : GetFullPath(program);

  UniqueFd outputRead, outputWrite, errorRead, errorWrite, inputRead, inputWrite;
  if ((redirectOutput && (!MakePipe(outputRead, outputWrite) || !MakePipe(errorRead, errorWrite))) ||
      (useInputPipe && !MakePipe(inputRead, inputWrite))) {
    throw ProcessException("Failed to create pipes: " + FormatSystemError(errno));
  }
  if (runInConsole && runDetached) {
    QNLOG_WARNING("Failed to combine RunInConsole() with RunDetached(); ignoring RunDetached()");
  }
  const bool detached = runDetached && !runInConsole;

  SpawnAttributes attributes;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes.value, &signals);
  // An ignored signal would stay ignored in the child. SIGPIPE always gets its default action
  // back; the others this process ignored for itself (SIGXFSZ) too, while one the program was
  // started with ignored is passed on as it came.
  sigaddset(&signals, SIGPIPE);
  for (const int signal : SignalsIgnoredAtStart()) sigaddset(&signals, signal);
  posix_spawnattr_setsigdefault(&attributes.value, &signals);
  posix_spawnattr_setflags(&attributes.value,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | (detached ? POSIX_SPAWN_SETSID : 0));

  SpawnFileActions actions;
  if (detached) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
      posix_spawn_file_actions_addopen(&actions.value, fd, kNullDevice, O_RDWR, 0);
    }
  }
  if (redirectOutput) {
    posix_spawn_file_actions_adddup2(&actions.value, outputWrite.Get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions.value, errorWrite.Get(), STDERR_FILENO);
  }
  if (useInputPipe) posix_spawn_file_actions_adddup2(&actions.value, inputRead.Get(), STDIN_FILENO);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions.value, workingDirectory.c_str());
  // Whatever a library opened without close-on-exec stays with the parent.
  posix_spawn_file_actions_addclosefrom_np(&actions.value, STDERR_FILENO + 1);

  const std::vector<char*> argumentArray = MakeArgumentArray(arguments);
  const std::vector<char*> environmentArray = BuildEnvironmentBlock();
  pid_t child = 0;
  const int error = posix_spawn(&child, executable.c_str(), &actions.value, &attributes.value, argumentArray.data(),
                                environmentArray.data());
  if (error != 0) throw ProcessException("Failed to execute: " + FormatSystemError(error));
  // Our own child stays ours until we reap it, so its pid cannot name another process yet.
  UniqueFd pidfd(pidfd_open(child, 0));
  if (!pidfd.IsValid()) {
    // Without its handle the child could be neither waited for nor killed: it is ended and
    // reaped here, and the spawn fails (descriptors exhausted, typically).
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to open a handle on process %d: %s", child, reason.c_str());
    kill(child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    throw ProcessException("Failed to execute: " + reason);
  }
  // The child's ends of the pipes close with this scope, so a reader sees the end of its
  // stream once the child and whatever inherited the pipe from it have closed them.
  return Process(std::move(pidfd), child,
                 std::make_unique<ProcessRunState>(redirectOutput, std::move(outputRead), std::move(errorRead),
                                                   std::move(inputWrite)));
}

// ---- Process identity by pid ----

bool Process::RunsProgram(const char* executableName) const {
  if (pid <= 0 || executableName == nullptr) return false;
  const std::string wanted = ToLower(GetExecutableFileName(executableName));
  if (wanted.empty() || !RunsExecutable(pid, wanted)) return false;
  // Still running: /proc was read about the process the handle holds, not a later one.
  return IsRunning();
}

bool Process::IsInOwnPidNamespace(int32_t pid) {
  if (pid <= 0) return false;
  const size_t own = PidNamespaceDepth("self");
  if (own == 0) return true;
  const size_t depth = PidNamespaceDepth(std::to_string(pid));
  // /proc shows only the processes of its namespace and of those nested below it: the same
  // depth is the same namespace.
  return depth == own;
}

ProcessState Process::GetPidState(int32_t pid) {
  if (pid <= 0) return ProcessState::ENDED;
  UniqueFd pidfd(pidfd_open(pid, 0));
  if (pidfd.IsValid()) return Process(std::move(pidfd), pid).GetState();
  if (errno == ESRCH) return ProcessState::ENDED;
  // EPERM: the process exists but is another user's.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
    return errno == ESRCH ? ProcessState::ENDED : ProcessState::UNKNOWN;
  }
  return ReadProcessState(pid);
}
