/*
 * Pins the audio schema: the request and reply type names, the reply's golden bytes, its required
 * fields and defaults, and the ranges of the two audio enumerations. Reply builds a fully set
 * reply that the wire and required-field tests start from.
 */
#include <gtest/gtest.h>

#include "audio.pb.h"
#include "schematest.h"

namespace {

using namespace schematest;
using qn::sd::QNAudioInitializeContext;
using qn::sd::QNAudioInitializeContext_Reply;

// The nested Reply name and the flat generated class must be one type, so code may use either
// spelling.
static_assert(std::is_same_v<QNAudioInitializeContext::Reply, QNAudioInitializeContext_Reply>);

QNAudioInitializeContext_Reply Reply(int32_t result, float value) {
  QNAudioInitializeContext_Reply reply;
  reply.set_result(result);
  reply.set_value(value);
  return reply;
}

TEST(SdkSchemaAudioTest, TypeNames) {
  ExpectTypeNames({
      {QNAudioInitializeContext::default_instance(), "qn.sd.QNAudioInitializeContext"},
      {QNAudioInitializeContext_Reply::default_instance(), "qn.sd.QNAudioInitializeContext.Reply"},
  });
}

TEST(SdkSchemaAudioTest, WireBytes) {
  {
    SCOPED_TRACE("result 0, value 1.5");
    // Key 08 is field 1 as a varint. Key 15 is field 2 as fixed32 (2 << 3 | 5 = 21), followed by
    // 1.5f little-endian as 00 00 c0 3f.
    const std::string expected = WireEncoder().Varint(1, 0).Float(2, 1.5f).Bytes();
    ExpectWireBytes(Reply(0, 1.5f), expected);
    EXPECT_EQ(testsupport::HexBytes(expected), "08 00 15 00 00 c0 3f");
  }
  {
    // int32 on the wire: a negative result is sign-extended to ten bytes.
    SCOPED_TRACE("result -1");
    const std::string expected = WireEncoder().Varint(1, -1).Float(2, 0.0f).Bytes();
    ExpectWireBytes(Reply(-1, 0.0f), expected);
    // One key byte, ten varint bytes for -1, then a float key byte plus four data bytes.
    EXPECT_EQ(expected.size(), 1u + 10u + 5u);
  }
  {
    SCOPED_TRACE("request");
    EXPECT_TRUE(QNAudioInitializeContext().IsInitialized());
    ExpectWireBytes(QNAudioInitializeContext(), "");
  }
}

TEST(SdkSchemaAudioTest, RequiredAndDefaults) {
  // Both reply fields are required, so dropping either one leaves the reply uninitialised.
  ExpectRequiredFields<QNAudioInitializeContext_Reply>(Reply(0, 1.5f), {
      {"result dropped", [](QNAudioInitializeContext_Reply& m) { m.clear_result(); }, false},
      {"value dropped", [](QNAudioInitializeContext_Reply& m) { m.clear_value(); }, false},
  });
  ExpectDefaultsAndClear<QNAudioInitializeContext_Reply>(Reply(0, 1.5f), [](const QNAudioInitializeContext_Reply& r) {
    // An unset result reads 4, not 0, so the field carries a non-zero default.
    EXPECT_EQ(r.result(), 4);
    EXPECT_FALSE(r.has_result());
    EXPECT_EQ(r.value(), 0.0f);
  });
}

TEST(SdkSchemaAudioTest, EnumRanges) {
  ExpectEnumRanges({
      {"QNAudioEvent", qn::sd::QNAudioEvent_IsValid, Values(0, 6)},
      {"QNAudioOutputDevice", qn::sd::QNAudioOutputDevice_IsValid, Values(0, 1)},
  });
  static_assert(qn::sd::QN_AUDIO_EVENT_6 == 6 && qn::sd::QN_AUDIO_OUTPUT_DEVICE_1 == 1);
}

}  // namespace
