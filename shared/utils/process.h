#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uniquefd.h"
#include "waittimeout.h"

enum ProcessStatus : int {
  // No end seen: the wait timed out, or a kill failed (exitCode then holds the errno value).
  PROCESS_RUNNING = 0,
  // The child ended through exit; exitCode is its 8-bit exit status (-1 reads as 255), or -1
  // when Kill ended it.
  PROCESS_EXITED = 1,
  // The child died of a signal it was not sent by Kill; exitCode is 128 + the signal number,
  // as shells show it.
  PROCESS_CRASHED = 2,
  // The wait failed; exitCode holds the errno value, or kProcessExitCodeUnknown when there is no
  // handle or the exit status cannot be had (a process that is not our child).
  PROCESS_FAILED = 3,
};

constexpr int32_t kProcessExitCodeUnknown = static_cast<int32_t>(0x80000000u);

// What a look at a process found. Only the system's own answer that it is gone (no such
// process, no such /proc entry, a zombie) is ENDED: a look that failed (descriptors exhausted,
// say) is UNKNOWN, with errno saying why, for a process that cannot be looked at is not dead.
enum class ProcessState { RUNNING, ENDED, UNKNOWN };

struct ProcessResult {
  ProcessResult(ProcessStatus status, int32_t exitCode) : exitCode(exitCode), status(status) {}

  int32_t exitCode;
  ProcessStatus status;
  // At most kProcessCaptureLimit bytes of each stream; what came after is counted, not kept.
  std::string stdoutText;
  std::string stderrText;
  uint64_t stdoutDropped = 0;
  uint64_t stderrDropped = 0;
};

// What a capture keeps of each standard stream: a child that writes without end must not
// make the parent hold all of it.
constexpr size_t kProcessCaptureLimit = 1024 * 1024;

// Raised when a child cannot be started; what() says why.
class ProcessException : public std::exception {
 public:
  explicit ProcessException(std::string message) : message(std::move(message)) {}
  const char* what() const noexcept override { return message.c_str(); }

 private:
  std::string message;
};

// The capture state of one child: the parent's ends of its pipes and the two threads that
// drain standard output and standard error while it runs, so that a child writing more than
// a pipe holds never blocks on a full pipe.
class ProcessRunState {
 public:
  ProcessRunState(bool redirectOutput, UniqueFd outputRead, UniqueFd errorRead, UniqueFd inputWrite);
  ~ProcessRunState();
  ProcessRunState(const ProcessRunState&) = delete;
  ProcessRunState& operator=(const ProcessRunState&) = delete;

  // Lets the reader threads end once their pipes are drained, and joins them.
  void Stop();
  // Stop, then hands the captured texts to `result`.
  void Collect(ProcessResult& result);
  // Hands over the write end of the child's standard input (invalid without an input pipe).
  UniqueFd TakeInput() { return std::move(inputHandle); }

 private:
  // The text of one stream: its first kProcessCaptureLimit bytes and a count of the rest.
  struct Capture {
    std::string text;
    uint64_t dropped = 0;
  };
  static void MonitorStandardStream(const std::atomic<bool>& stopRequested, UniqueFd pipe, Capture& capture);

  std::atomic<bool> stopRequested{false};
  UniqueFd inputHandle;
  std::unique_ptr<std::thread> outputThread;
  std::unique_ptr<std::thread> errorThread;
  Capture output;
  Capture error;
};

// A started or found process. The handle is a pidfd: it keeps naming the same process even
// after its pid is reused. Destroying a Process leaves the process running.
class Process {
 public:
  Process() = default;
  // Opens a handle on a running process; pid 0, or a process that is gone, gives none.
  explicit Process(int32_t pid);
  Process(UniqueFd handle, int32_t pid);
  Process(UniqueFd handle, int32_t pid, std::unique_ptr<ProcessRunState> runState);
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  // Takes the other's pid and a handle on the same process; this object's capture state and
  // cached result are dropped, the other keeps its own.
  Process& operator=(const Process& other);

  int32_t GetPid() const { return pid; }
  int GetHandle() const { return handle.Get(); }

  // ENDED also for no process at all (pid 0) and for one ended and collected here.
  ProcessState GetState() const;
  bool IsRunning() const { return GetState() == ProcessState::RUNNING; }
  // Waits at most `timeoutMs` (kWaitForever: no limit). A running process gives
  // PROCESS_RUNNING; an ended one its cached result, with the captured output.
  ProcessResult Wait(int64_t timeoutMs);
  // SIGKILL, then a bounded wait for the end, which reports PROCESS_EXITED with exit code -1.
  // A process this user may not signal is reported at once (PROCESS_RUNNING with EPERM),
  // never waited for.
  ProcessResult Kill();
  const ProcessResult& Finalize(const ProcessResult& finalResult);
  // The parent's end of the child's standard input as a stream the caller closes; null
  // without an input pipe.
  FILE* GetInputFileDescriptor();

  // Pids of the running processes (zombies excluded) whose executable's file name equals the
  // file-name part of `executableName`, ignoring case; every process when it is null. A process
  // whose state cannot be read is listed: it is not known to have ended.
  static std::vector<int32_t> FindRunningProcesses(const char* executableName);

  // Whether this process runs the executable named as FindRunningProcesses matches names. The
  // handle keeps naming the process while /proc is read, so a pid handed on meanwhile fails.
  bool RunsProgram(const char* executableName) const;
  // Whether a process with this pid runs (a zombie has ended). Where the kernel gives no
  // pidfd (descriptors exhausted, an older kernel, a container's filter), kill(pid, 0) and
  // /proc's state decide.
  static ProcessState GetPidState(int32_t pid);
  // Whether the process with this pid lives in this process's own PID namespace, not in one
  // nested below it (a container, a sandbox) whose processes this one's /proc shows as well.
  // True where the kernel does not tell (no NSpid line); false for a process that is gone.
  static bool IsInOwnPidNamespace(int32_t pid);

 private:
  // `endOfStranger` is the result of an end seen on a process that is not our child;
  // `killedHere` says that Kill sent the SIGKILL that may have ended it.
  ProcessResult WaitForEnd(int64_t timeoutMs, const ProcessResult& endOfStranger, bool killedHere);

  int32_t pid = 0;
  UniqueFd handle;
  // Why Process(pid) got no handle (errno of pidfd_open); 0 when it was not asked for one.
  int openError = 0;
  std::unique_ptr<ProcessRunState> runState;
  std::unique_ptr<ProcessResult> result;
};

// Builds and starts a child from an argument vector that reaches it word for word (no shell
// is involved; the joined command line is for the log only).
class ProcessFactory {
 public:
  // arguments[0] names the program: a name without '/' is looked up like any executable.
  explicit ProcessFactory(const std::vector<std::string>& arguments);

  // name=value entries for the child; each replaces a parent entry of the same name.
  ProcessFactory& AddEnvironment(const std::vector<std::string>& entries);
  ProcessFactory& SetWorkingDirectory(const std::string& folder);
  ProcessFactory& SetWorkingDirectoryToExecutable();
  ProcessFactory& RedirectOutput();
  ProcessFactory& UseInputPipe();
  // The child shares the terminal of the parent: there are no console windows to open here.
  ProcessFactory& RunInConsole();
  // The child runs in a session of its own with its standard streams on /dev/null, so it
  // outlives the parent and never holds the parent's output open.
  ProcessFactory& RunDetached();
  // Accepted for callers that ask for it; nothing attaches a debugger on this platform.
  ProcessFactory& DebugOnlyThisProcess();

  Process Spawn();
  ProcessResult Run();

  // The words joined by blanks, those holding a blank, tab, line end, '|', '<', '>' or '^'
  // in double quotes: for the log, never for execution.
  std::string BuildCommandLine() const;
  // The child's environment: this process's, with the additions in place of the entries
  // they name. Points into this factory and the environment; use it at once.
  std::vector<char*> BuildEnvironmentBlock() const;

  const std::string& GetProgram() const { return program; }
  const std::string& GetWorkingDirectory() const { return workingDirectory; }

 private:
  std::string program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  std::string workingDirectory;
  bool runInConsole = false;
  bool redirectOutput = false;
  bool useInputPipe = false;
  bool runDetached = false;
  bool debugOnlyThisProcess = false;
};

// The file-name part of an executable name, after its last '/' or '\'. Executables carry no
// extension here, so none is added.
std::string GetExecutableFileName(const std::string& executableName);
bool IsProcessRunning(const char* executableName);
// Kills every process found by that name; true when any was found.
bool KillProcesses(const char* executableName);
// Null-ended arrays of pointers into `list` (which must outlive them); the environment array
// follows the list with every entry of this process's environment whose name the list does
// not set.
std::vector<char*> MakeArgumentArray(const std::vector<std::string>& list);
std::vector<char*> MakeEnvironmentArray(const std::vector<std::string>& list);
