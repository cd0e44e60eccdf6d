#include "signalguard.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace testsupport {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
#error "the signal guard knows no system-call ABI for this processor"
#endif

// The low half of a system call's argument: signal numbers are ints (little-endian ABIs only).
constexpr unsigned ArgumentOffset(unsigned index) {
  return static_cast<unsigned>(offsetof(struct seccomp_data, args)) + index * 8;
}

bool& Closed() {
  static bool closed = false;
  return closed;
}

}  // namespace

bool CloseSignalsToProcesses(std::string& why) {
  // Each call that signals a process, and the argument that holds its signal; signal 0 only
  // asks whether the process exists, and stays open.
  const sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_kill, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigqueueinfo, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_tgsigqueueinfo, 3, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      // kill, rt_sigqueueinfo, pidfd_send_signal: the signal is the second argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(1)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 2, 3),
      // rt_tgsigqueueinfo: the third.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(2)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  const sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]),
                           const_cast<sock_filter*>(filter)};
  // Without privileges a filter may be set only by a process that can gain none through exec.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) {
    why = std::string("cannot close the signals to other processes: ") + strerror(errno);
    return false;
  }
  Closed() = true;
  return true;
}

bool SignalsToProcessesClosed() { return Closed(); }

int SignalOwnProcess(pid_t pid, int signal) { return static_cast<int>(syscall(SYS_tgkill, pid, pid, signal)); }

}  // namespace testsupport
