/*
 * Pins the valid values of the head-tracking, key-code and key-modifier enumerations. The
 * modifiers are single bits with gaps, not a run.
 */
#include <gtest/gtest.h>

#include "headtracking.pb.h"
#include "qnkeycodes.pb.h"
#include "schematest.h"

namespace {

using namespace schematest;

// 17 single bits; 8 to 11, 15 and 19 are not used.
std::vector<int> ModifierBits() {
  std::vector<int> values;
  // The unused bits are probed too, because ExpectEnumRanges checks every power of two.
  for (int bit : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 16, 17, 18, 20, 21, 22}) values.push_back(1 << bit);
  return values;
}

TEST(SdkSchemaEnumFilesTest, HeadTrackingRanges) {
  ExpectEnumRanges({
      {"QNHeadTrackingError", qn::sd::QNHeadTrackingError_IsValid, Values(0, 3)},
      {"QNHeadTrackingMode", qn::sd::QNHeadTrackingMode_IsValid, Values(0, 1)},
  });
  static_assert(qn::sd::QN_HEAD_TRACKING_ERROR_3 == 3 && qn::sd::QN_HEAD_TRACKING_MODE_1 == 1);
}

TEST(SdkSchemaEnumFilesTest, KeyCodeRange) {
  ExpectEnumRanges({{"QNKeyCode", qn::sd::QNKeyCode_IsValid, Values(0, 280)}});
  static_assert(qn::sd::QN_KEY_CODE_0 == 0 && qn::sd::QN_KEY_CODE_140 == 140 && qn::sd::QN_KEY_CODE_280 == 280);
}

TEST(SdkSchemaEnumFilesTest, KeyModifierIsExactlyTheSingleUsedBits) {
  ExpectEnumRanges({{"QNKeyModifier", qn::sd::QNKeyModifier_IsValid, ModifierBits()}});
  // Combinations of valid bits are not values: bits 0 and 1, bits 0 and 12, and bits 21 and 22.
  for (int combination : {3, 0x1001, 0x600000}) {
    EXPECT_FALSE(qn::sd::QNKeyModifier_IsValid(combination)) << combination;
  }
  static_assert(qn::sd::QN_KEY_MODIFIER_BIT_0 == 1 && qn::sd::QN_KEY_MODIFIER_BIT_12 == 4096 &&
                qn::sd::QN_KEY_MODIFIER_BIT_22 == 4194304);
}

}  // namespace
