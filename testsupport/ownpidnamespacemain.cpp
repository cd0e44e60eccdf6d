// The main of a test program that starts pellix or the stand-in: its tests run in a PID
// namespace of their own wherever it is started (by CTest or by hand), or, where none can be
// had, with the signals to other processes closed (ownpidnamespace.h).
#include <gtest/gtest.h>

#include "ownpidnamespace.h"

int main(int argc, char** argv) {
  testsupport::EnterOwnPidNamespace();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
