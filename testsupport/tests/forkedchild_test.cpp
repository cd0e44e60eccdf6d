#include "forkedchild.h"

#include <gtest/gtest.h>

namespace {

using testsupport::RunInChild;

// A child forked after the test recorded a failure inherits that failure, which is the
// parent's to report: the child is judged by what failed in it alone. Shown one level down, so
// the recorded failure belongs to an outer child and this test stays green.
TEST(ForkedChildTest, AChildIsJudgedByItsOwnFailuresOnly) {
  const auto outer = RunInChild([] {
    ADD_FAILURE() << "recorded before the inner children";
    const int clean = RunInChild([] { return 0; }).exitCode;
    const int failing = RunInChild([] {
                          ADD_FAILURE() << "the inner child's own";
                          return 0;
                        }).exitCode;
    // Exit codes of our own, read by the parent below; a clean one would be taken as a pass.
    return clean == 0 && failing == 1 ? 40 : 41;
  });
  EXPECT_EQ(40, outer.exitCode) << outer.out << outer.err;
}

}  // namespace
