#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

// Builds protobuf wire bytes field by field, independently of the protobuf runtime, so that
// golden bytes in schema tests are not produced by the library under test:
//
//   const std::string bytes = WireEncoder().Varint(1, 150).String(2, "x").Bytes();
//
// Fields are written in call order; nothing is sorted or checked, so tests can also build
// out-of-order, repeated, unknown or malformed input.
class WireEncoder {
 public:
  enum WireType : uint32_t {
    kVarint = 0,
    kFixed64 = 1,
    kLengthDelimited = 2,
    kStartGroup = 3,
    kEndGroup = 4,
    kFixed32 = 5,
  };

  // A field key: (field << 3) | wire type, as a varint.
  WireEncoder& Tag(uint32_t field, WireType type);

  // Wire type 0. int32/int64/uint32/uint64/bool/enum values; a negative int32 or enum must
  // be passed sign-extended (an int converts so), which gives the ten-byte form.
  WireEncoder& Varint(uint32_t field, uint64_t value);
  // sint32/sint64: ZigZag-encoded varints.
  WireEncoder& SInt32(uint32_t field, int32_t value);
  WireEncoder& SInt64(uint32_t field, int64_t value);

  // Wire types 5 and 1, little-endian.
  WireEncoder& Fixed32(uint32_t field, uint32_t value);
  WireEncoder& Fixed64(uint32_t field, uint64_t value);
  WireEncoder& Float(uint32_t field, float value);
  WireEncoder& Double(uint32_t field, double value);

  // Wire type 2: the length as a varint, then the bytes.
  WireEncoder& String(uint32_t field, std::string_view value);
  WireEncoder& Message(uint32_t field, const WireEncoder& nested);

  // Packed runs: one wire-type-2 field holding the untagged elements.
  WireEncoder& PackedVarints(uint32_t field, std::initializer_list<uint64_t> values);
  WireEncoder& PackedFixed32(uint32_t field, std::initializer_list<uint32_t> values);
  WireEncoder& PackedFixed64(uint32_t field, std::initializer_list<uint64_t> values);
  WireEncoder& PackedFloats(uint32_t field, std::initializer_list<float> values);
  WireEncoder& PackedDoubles(uint32_t field, std::initializer_list<double> values);

  // Bytes appended as they are (truncated or otherwise malformed input), and a bare varint.
  WireEncoder& Raw(std::string_view bytes);
  WireEncoder& RawVarint(uint64_t value);

  const std::string& Bytes() const { return bytes_; }

  static std::string EncodeVarint(uint64_t value);
  static std::string EncodeFixed32(uint32_t value);
  static std::string EncodeFixed64(uint64_t value);
  static uint32_t ZigZag32(int32_t value);
  static uint64_t ZigZag64(int64_t value);

 private:
  std::string bytes_;
};

// "08 96 01": readable bytes for assertion messages.
std::string HexBytes(std::string_view bytes);

}  // namespace testsupport
