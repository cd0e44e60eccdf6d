/*
 * Checks WireEncoder against protobuf encodings worked out by hand, one case per wire type and
 * helper, plus a length that needs more than one byte.
 */
#include "wireencoder.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::HexBytes;
using testsupport::WireEncoder;

namespace {

// One encoding to check: a label for the trace, the encoder's output, and the expected bytes as
// space-separated lowercase hex.
struct EncoderCase {
  const char* name;
  std::string bytes;
  const char* expected;
};

}  // namespace

// Hand-worked encodings: the encoder is the reference for every schema test, so it is
// checked against bytes worked out by hand rather than against the protobuf runtime.
TEST(WireEncoderTest, EncodesEveryWireType) {
  // Worked examples: 150 is 0x96 with the continuation bit set, then 0x01. Field 16 with the
  // varint type gives key 128, written as 80 01. Zigzag maps sint32 -1 to 1, 1 to 2 and -2 to 3.
  // The key is the field number times eight plus the wire type, so a float at field 4 gives 0x25.
  const EncoderCase cases[] = {
      {"varint 150", WireEncoder().Varint(1, 150).Bytes(), "08 96 01"},
      {"varint 0", WireEncoder().Varint(1, 0).Bytes(), "08 00"},
      {"int32 -1 sign-extended", WireEncoder().Varint(1, -1).Bytes(), "08 ff ff ff ff ff ff ff ff ff 01"},
      {"uint64 max", WireEncoder().Varint(2, ~uint64_t{0}).Bytes(), "10 ff ff ff ff ff ff ff ff ff 01"},
      {"field 16 takes a two-byte key", WireEncoder().Varint(16, 1).Bytes(), "80 01 01"},
      {"sint32 -1", WireEncoder().SInt32(1, -1).Bytes(), "08 01"},
      {"sint32 1", WireEncoder().SInt32(1, 1).Bytes(), "08 02"},
      {"sint32 min", WireEncoder().SInt32(1, INT32_MIN).Bytes(), "08 ff ff ff ff 0f"},
      {"sint64 -2", WireEncoder().SInt64(1, -2).Bytes(), "08 03"},
      {"fixed32", WireEncoder().Fixed32(1, 0x01020304).Bytes(), "0d 04 03 02 01"},
      {"fixed64", WireEncoder().Fixed64(1, 0x0102030405060708).Bytes(), "09 08 07 06 05 04 03 02 01"},
      {"float 1.0", WireEncoder().Float(4, 1.0f).Bytes(), "25 00 00 80 3f"},
      {"float -2.5", WireEncoder().Float(1, -2.5f).Bytes(), "0d 00 00 20 c0"},
      {"double 1.0", WireEncoder().Double(1, 1.0).Bytes(), "09 00 00 00 00 00 00 f0 3f"},
      {"string", WireEncoder().String(2, "testing").Bytes(), "12 07 74 65 73 74 69 6e 67"},
      {"empty string", WireEncoder().String(2, "").Bytes(), "12 00"},
      {"nested message", WireEncoder().Message(3, WireEncoder().Varint(1, 150)).Bytes(), "1a 03 08 96 01"},
      {"packed varints", WireEncoder().PackedVarints(4, {3, 270, 86942}).Bytes(), "22 06 03 8e 02 9e a7 05"},
      {"packed floats", WireEncoder().PackedFloats(1, {1.0f, 2.0f}).Bytes(), "0a 08 00 00 80 3f 00 00 00 40"},
      {"packed fixed64", WireEncoder().PackedFixed64(1, {1}).Bytes(), "0a 08 01 00 00 00 00 00 00 00"},
      {"packed doubles", WireEncoder().PackedDoubles(1, {1.0}).Bytes(), "0a 08 00 00 00 00 00 00 f0 3f"},
      {"packed fixed32", WireEncoder().PackedFixed32(1, {1}).Bytes(), "0a 04 01 00 00 00"},
      {"end-group tag", WireEncoder().Tag(1, WireEncoder::kEndGroup).Bytes(), "0c"},
      {"raw", WireEncoder().Raw("\x08").RawVarint(300).Bytes(), "08 ac 02"},
      {"calls chain in order", WireEncoder().Varint(2, 1).Varint(1, 2).Bytes(), "10 01 08 02"},
  };
  // Each case is traced by name, so a failure points at its row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexBytes(c.bytes), c.expected);
  }
}

TEST(WireEncoderTest, LongPayloadTakesMultiByteLength) {
  const std::string payload(300, 'a');
  const std::string bytes = WireEncoder().String(1, payload).Bytes();
  // One key byte, then a two-byte length because 300 exceeds 127, then the payload.
  ASSERT_EQ(bytes.size(), 1u + 2u + 300u);
  // Key 0a for field 1 length-delimited, then 300 as the varint ac 02.
  EXPECT_EQ(HexBytes(bytes.substr(0, 3)), "0a ac 02");
}
