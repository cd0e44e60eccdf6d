#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace testsupport {

// A test that runs pellix -k or -r may reach the kill of every "SarvelServer" process pellix can
// see. Such a test runs as the first process of a user and PID namespace of its own, with a
// /proc of that namespace, where every process it can see is one it started.

// Runs this test program again in such a namespace, with the same arguments and environment,
// and does not return. Returns where it cannot, or where the program already runs in one.
// Called first thing in main, while the process has one thread.
void EnterOwnPidNamespace(char** argv);

// Empty when this process runs in a PID namespace of its own; else why not.
std::string WhyNotInOwnPidNamespace();

// Whether a run of pellix with these arguments may stop a server: -k or -r, alone, in a cluster
// of short options, or as a long option or its abbreviation.
bool MayStopServers(const std::vector<std::string>& pellixArgs);

}  // namespace testsupport

// First in a test that runs pellix -k or -r: outside a namespace of its own, the test is skipped
// with the reason rather than end server processes that it did not start.
#define PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE()                                             \
  do {                                                                                      \
    if (const std::string whyNot = testsupport::WhyNotInOwnPidNamespace(); !whyNot.empty()) \
      GTEST_SKIP() << whyNot;                                                               \
  } while (false)
