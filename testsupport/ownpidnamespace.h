#pragma once

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

// pellix -k and -r may end every "SarvelServer" process pellix can see, and a test cannot know
// every way a run reaches them. So a test program that starts pellix or the stand-in runs its
// tests as the first process of a PID namespace of its own, with that namespace's /proc, where
// every process it can see is one it started. Where the system allows no such namespace, the
// program runs as it is, but neither it nor anything it starts may send a signal to another
// process with kill or through a process handle (signals.h); its tests that run pellix -k or
// -r skip.

// Called first thing in main, while the process has one thread. Forks the namespace's first
// process, which returns and runs the tests; this process stays outside as its supervisor,
// passes on the signals that would end a program (Ctrl-C, kill, timeout) and ends as it does,
// and never returns. Returns in this process where no namespace can be had, with the signals
// closed, or where the program already runs in one.
void EnterOwnPidNamespace();

// Empty when this process runs in a PID namespace of its own; else why not.
std::string WhyNotInOwnPidNamespace();

// Whether the program was started through EnterOwnPidNamespace, in a namespace or with the
// signals closed. A program that starts pellix or the stand-in must be.
bool EnteredOwnPidNamespace();

// Whether a test that needs a namespace of its own and has none fails instead of skipping:
// when PELLIX_REQUIRE_OWN_PID_NAMESPACE is set and not empty (CI sets it, so that its kill
// tests cannot pass by skipping).
bool OwnPidNamespaceRequired();

}  // namespace testsupport

// First in a test that runs pellix -k or -r: outside a namespace of its own, the test is skipped
// with the reason (or fails, where one is required) rather than end server processes that it
// did not start.
#define PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE()                                             \
  do {                                                                                      \
    if (const std::string whyNot = testsupport::WhyNotInOwnPidNamespace(); !whyNot.empty()) { \
      if (testsupport::OwnPidNamespaceRequired()) GTEST_FAIL() << whyNot;                   \
      GTEST_SKIP() << whyNot;                                                               \
    }                                                                                       \
  } while (false)
