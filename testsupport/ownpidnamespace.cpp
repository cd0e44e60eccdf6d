#include "ownpidnamespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "signalguard.h"

namespace testsupport {
namespace {

// The signals that end a program run by hand or by a tool: Ctrl-C, kill, timeout, a closed
// terminal, Ctrl-\.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The namespace's first process, as its supervisor sees it.
volatile sig_atomic_t firstProcess = 0;
// The ending signal the supervisor passed on, if any.
volatile sig_atomic_t passedOn = 0;

std::string& Refusal() {
  static std::string refusal = "the program was not started through EnterOwnPidNamespace";
  return refusal;
}

// How the program was started. Kept by the children a test forks (RunInChild), which see no
// more than their parent does.
enum class Start { kAsItIs, kInOwnNamespace, kUnguarded };

Start& HowStarted() {
  static Start start = Start::kAsItIs;
  return start;
}

// The first process of its PID namespace whose /proc is that namespace's: every other process
// it sees there descends from it. With the /proc of an outer namespace, "self" names the pid
// that namespace gives us, and pellix would see, and end, the processes of that namespace.
bool InOwnPidNamespace() {
  if (getpid() != 1) return false;
  std::error_code error;
  return std::filesystem::read_symlink("/proc/self", error) == "1";
}

std::string Reason(const char* what) { return std::string(what) + ": " + strerror(errno); }

bool WriteFile(const char* path, const std::string& text, std::string& why) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  const bool written = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (!written) why = Reason(path);
  if (fd >= 0) close(fd);
  return written;
}

// Makes this process root of a user namespace of its own (which any user may make, where the
// system allows), and of a PID and a mount namespace owned by it; where no user namespace may
// be made, a process that holds the privilege makes the other two alone.
bool UnshareNamespaces(std::string& why) {
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNS) == 0) {
    // From here this process is changed for good: a failure ends the program.
    if (!WriteFile("/proc/self/setgroups", "deny", why) ||
        !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", why) ||
        !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", why)) {
      fprintf(stderr, "cannot map this user into its own user namespace: %s\n", why.c_str());
      _exit(1);
    }
    return true;
  }
  const std::string userRefusal = Reason("cannot make a user namespace");
  if (unshare(CLONE_NEWPID | CLONE_NEWNS) == 0) return true;
  why = userRefusal + "; " + Reason("nor, without one, a PID namespace");
  return false;
}

void EndFirstProcess(int signal) { _exit(128 + signal); }

// The first process tells its supervisor whether it is ready: one zero byte, or why not.
void Report(int ready, const std::string& why) {
  const std::string text = why.empty() ? std::string(1, '\0') : why;
  if (write(ready, text.data(), text.size()) < 0) _exit(1);
  close(ready);
}

// In the namespace's first process: an end with its supervisor and its own /proc.
bool SetUpFirstProcess(int supervisorGone, std::string& why) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
    why = Reason("cannot tie the namespace to its supervisor");
    return false;
  }
  // The supervisor may have ended before the line above; then its end of the pipe is closed.
  pollfd gone{supervisorGone, POLLIN, 0};
  if (poll(&gone, 1, 0) != 0) _exit(1);
  close(supervisorGone);
  // Mounts made here must not reach the namespace the program came from.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = Reason("cannot make the mounts of the namespace its own");
    return false;
  }
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    why = Reason("cannot mount the /proc of the namespace");
    return false;
  }
  return true;
}

void PassOn(int signal) {
  passedOn = signal;
  if (firstProcess > 0) kill(firstProcess, signal);
}

// Ends this process as the namespace's first process ended: by the same signal, also when that
// process could only exit with 128 and the signal it was given.
[[noreturn]] void EndAsItEnded(int status) {
  int signal = 0;
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
  if (WIFEXITED(status) && passedOn != 0 && WEXITSTATUS(status) == 128 + passedOn) signal = passedOn;
  if (signal != 0) {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// Sets `handler` for the signals that end a program.
void HandleEndingSignals(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int signal : kEndingSignals) sigaction(signal, &action, nullptr);
}

[[noreturn]] void Supervise(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("waitpid");
      _exit(1);
    }
  }
  EndAsItEnded(status);
}

void RunUnguarded(std::string refusal) {
  Refusal() = std::move(refusal);
  std::string why;
  if (!CloseSignalsToProcesses(why)) {
    fprintf(stderr, "This test program has no PID namespace of its own (%s), and %s: it does not run.\n",
            Refusal().c_str(), why.c_str());
    _exit(1);
  }
  HowStarted() = Start::kUnguarded;
}

// Where the namespace failed after the supervisor took the ending signals: one that came
// meanwhile ends the program now, as it would have; else the tests run here, unguarded.
void EndAsAskedOrRunUnguarded(std::string refusal) {
  HandleEndingSignals(SIG_DFL);
  if (passedOn != 0) raise(passedOn);
  RunUnguarded(std::move(refusal));
}

// What the first process reported: empty when it is ready, else why not.
std::string ReadReport(int ready) {
  std::string report;
  char buffer[512];
  for (ssize_t count; (count = read(ready, buffer, sizeof buffer)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      return Reason("cannot hear from the first process of the PID namespace");
    }
    report.append(buffer, static_cast<size_t>(count));
  }
  if (report.empty()) return "the first process of the PID namespace ended before it was ready";
  return report == std::string(1, '\0') ? "" : report;
}

}  // namespace

void EnterOwnPidNamespace() {
  if (InOwnPidNamespace()) {
    HowStarted() = Start::kInOwnNamespace;
    return;
  }
  std::string why;
  if (!UnshareNamespaces(why)) {
    RunUnguarded(why);
    return;
  }
  int supervisor[2], ready[2];
  if (pipe2(supervisor, O_CLOEXEC) != 0 || pipe2(ready, O_CLOEXEC) != 0) {
    perror("pipe2");
    _exit(1);
  }
  // The ending signals wait until each side has its handlers: one that came between would end
  // the supervisor alone, and the namespace only later, or would be lost on the first process,
  // which the kernel gives no signal it has no handler for.
  sigset_t ending, previous;
  sigemptyset(&ending);
  for (const int signal : kEndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &previous);
  HandleEndingSignals(PassOn);
  const pid_t child = fork();
  if (child == 0) {
    // The first process leaves on them; the kernel then ends every process of the namespace.
    HandleEndingSignals(EndFirstProcess);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    close(supervisor[1]);
    close(ready[0]);
    const bool set = SetUpFirstProcess(supervisor[0], why);
    Report(ready[1], why);
    if (!set) _exit(1);
    HowStarted() = Start::kInOwnNamespace;
    return;
  }
  firstProcess = child;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) {
    // The user namespace, if any, is this process's already; only the PID namespace is lost.
    EndAsAskedOrRunUnguarded(Reason("cannot start the first process of a PID namespace"));
    return;
  }
  close(supervisor[0]);
  close(ready[1]);
  why = ReadReport(ready[0]);
  close(ready[0]);
  if (!why.empty()) {
    // This process still sees the machine's processes: it runs the tests itself, unguarded.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(supervisor[1]);
    EndAsAskedOrRunUnguarded(why);
    return;
  }
  Supervise(child);
}

std::string WhyNotInOwnPidNamespace() {
  if (HowStarted() == Start::kInOwnNamespace) return "";
  return "pellix -k and -r may end every server process they can see, and this test has no PID namespace of its "
         "own to keep them to the processes it started (" + Refusal() + ")";
}

bool EnteredOwnPidNamespace() { return HowStarted() != Start::kAsItIs; }

bool OwnPidNamespaceRequired() {
  const char* required = getenv("PELLIX_REQUIRE_OWN_PID_NAMESPACE");
  return required != nullptr && *required != '\0';
}

}  // namespace testsupport
