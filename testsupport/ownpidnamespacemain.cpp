// The main of a test program whose tests run pellix -k or -r: it runs them in a PID namespace
// of their own wherever it is started (by CTest or by hand), or where none can be had, runs
// them as they are, and those tests skip.
#include <gtest/gtest.h>

#include "ownpidnamespace.h"

int main(int argc, char** argv) {
  testsupport::EnterOwnPidNamespace(argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
