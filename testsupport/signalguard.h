#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

// The last line where a test program that starts pellix can have no PID namespace of its own
// (ownpidnamespace.h): from now on, this process and everything it starts, pellix and the
// stand-in included, cannot send a signal to a process with kill, sigqueue or a process
// handle (they fail with EPERM), so no run can end a process of the machine. Signals to a
// thread (raise, abort) stay open. False, with the reason in `why`, where the filter cannot
// be set. Called while the process has one thread.
bool CloseSignalsToProcesses(std::string& why);

// Whether CloseSignalsToProcesses has closed them for this process.
bool SignalsToProcessesClosed();

// Sends `signal` to a process that the test started, also where CloseSignalsToProcesses has
// closed kill: through its main thread, whose pid is the process's. As kill: 0 or -1 with errno.
int SignalOwnProcess(pid_t pid, int signal);

}  // namespace testsupport
