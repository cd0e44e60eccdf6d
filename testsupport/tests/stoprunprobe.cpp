// A test program with the main of those whose tests run pellix -k or -r, started by
// ownpidnamespace_test: it says where its tests run and what becomes of a stop run there.
#include <unistd.h>

#include <iostream>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "programrunner.h"
#include "temphome.h"

TEST(StopRunProbe, SaysWhereItRuns) {
  std::cout << "pid " << getpid() << ": " << testsupport::WhyNotInOwnPidNamespace() << "\n";
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  std::cout << "not skipped\n";
}

// Started only where no namespace can be had: elsewhere pellix -k would run for real.
TEST(StopRunProbe, AStopRunIsNotRun) {
  const testsupport::ScopedTempHome home;
  const testsupport::ProgramResult run = testsupport::RunProgram(testsupport::PellixBinaryPath(), {"-k"});
  std::cout << "exit " << run.exitCode << ": " << run.out << "\n";
}
