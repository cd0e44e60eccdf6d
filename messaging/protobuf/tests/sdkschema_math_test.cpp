#include <gtest/gtest.h>

#include "math.pb.h"

TEST(SdkSchemaMathTest, Builds) {
  qn::math::QNQuaternionf q;
  EXPECT_EQ(q.w(), 1.0f);
}
