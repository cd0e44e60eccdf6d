/*
 * Checks qn.time.timestamp: its name, its encoding for zero, a mid value and the uint64 maximum,
 * and that its single value field is required.
 */
#include <gtest/gtest.h>

#include "schematest.h"
#include "timestamp.pb.h"

namespace {

using namespace schematest;
using qn::time::timestamp;

timestamp Stamp(uint64_t value) {
  timestamp t;
  t.set_value(value);
  return t;
}

TEST(SdkSchemaTimestampTest, TypeName) {
  ExpectTypeNames({{timestamp::default_instance(), "qn.time.timestamp"}});
}

TEST(SdkSchemaTimestampTest, WireBytes) {
  {
    SCOPED_TRACE("0 is written once set");
    ExpectWireBytes(Stamp(0), WireEncoder().Varint(1, 0).Bytes());
  }
  {
    SCOPED_TRACE("300");
    // 300 is 0x12c: the low seven bits 0x2c with the continuation bit give ac, and the remaining 2
    // gives 02.
    ExpectWireBytes(Stamp(300), "\x08\xac\x02");
  }
  {
    SCOPED_TRACE("largest");
    ExpectWireBytes(Stamp(~uint64_t{0}), WireEncoder().Varint(1, ~uint64_t{0}).Bytes());
  }
}

TEST(SdkSchemaTimestampTest, RequiredAndDefaults) {
  ExpectRequiredFields<timestamp>(Stamp(0), {{"value dropped", [](timestamp& m) { m.clear_value(); }, false}});
  ExpectDefaultsAndClear<timestamp>(Stamp(300), [](const timestamp& t) {
    EXPECT_EQ(t.value(), 0u);
    EXPECT_FALSE(t.has_value());
    EXPECT_FALSE(t.IsInitialized());
  });
}

}  // namespace
