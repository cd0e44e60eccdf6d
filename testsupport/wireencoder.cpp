/*
 * Builds protobuf wire bytes in the private bytes_ string, in call order. The static Encode and
 * ZigZag helpers make the untagged payload forms. Each field method writes a Tag key first and
 * then its payload, and returns *this so calls can be chained. Every length-delimited form
 * (messages and packed runs) goes through String, which puts the varint byte count before the
 * payload. HexBytes turns any result into text for assertion messages.
 */
#include "wireencoder.h"

#include <bit>
#include <cstdio>

namespace testsupport {

// Writes the value seven bits at a time, lowest group first, with the high bit set on every byte
// except the last. For 150: 150 >= 0x80, so it pushes (150 & 0x7F) | 0x80 = 0x96 and the value
// becomes 1, which is pushed as 0x01, giving 96 01. Zero gives one 00 byte.
std::string WireEncoder::EncodeVarint(uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
  return out;
}

std::string WireEncoder::EncodeFixed32(uint32_t value) {
  std::string out;
  // Byte i holds bits 8i to 8i+7, so 0x01020304 becomes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

std::string WireEncoder::EncodeFixed64(uint64_t value) {
  std::string out;
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

uint32_t WireEncoder::ZigZag32(int32_t value) {
  // Arithmetic on the unsigned form: a left shift of a negative int is not portable.
  const uint32_t bits = static_cast<uint32_t>(value);
  // Negative values are XORed with all ones. For -1: 0xFFFFFFFF << 1 = 0xFFFFFFFE, and XOR with
  // all ones gives 1. For 1 the result is 2.
  return (bits << 1) ^ (value < 0 ? 0xFFFFFFFFu : 0u);
}

uint64_t WireEncoder::ZigZag64(int64_t value) {
  const uint64_t bits = static_cast<uint64_t>(value);
  return (bits << 1) ^ (value < 0 ? ~uint64_t{0} : uint64_t{0});
}

WireEncoder& WireEncoder::Tag(uint32_t field, WireType type) {
  // The field is widened before the shift so that its top bits are not lost. Field 1 with wire
  // type 0 gives the single byte 08.
  bytes_ += EncodeVarint((static_cast<uint64_t>(field) << 3) | type);
  return *this;
}

WireEncoder& WireEncoder::Varint(uint32_t field, uint64_t value) {
  Tag(field, kVarint);
  bytes_ += EncodeVarint(value);
  return *this;
}

WireEncoder& WireEncoder::SInt32(uint32_t field, int32_t value) { return Varint(field, ZigZag32(value)); }

WireEncoder& WireEncoder::SInt64(uint32_t field, int64_t value) { return Varint(field, ZigZag64(value)); }

WireEncoder& WireEncoder::Fixed32(uint32_t field, uint32_t value) {
  Tag(field, kFixed32);
  bytes_ += EncodeFixed32(value);
  return *this;
}

WireEncoder& WireEncoder::Fixed64(uint32_t field, uint64_t value) {
  Tag(field, kFixed64);
  bytes_ += EncodeFixed64(value);
  return *this;
}

WireEncoder& WireEncoder::Float(uint32_t field, float value) {
  return Fixed32(field, std::bit_cast<uint32_t>(value));
}

WireEncoder& WireEncoder::Double(uint32_t field, double value) {
  return Fixed64(field, std::bit_cast<uint64_t>(value));
}

WireEncoder& WireEncoder::String(uint32_t field, std::string_view value) {
  Tag(field, kLengthDelimited);
  bytes_ += EncodeVarint(value.size());
  bytes_ += value;
  return *this;
}

WireEncoder& WireEncoder::Message(uint32_t field, const WireEncoder& nested) {
  return String(field, nested.Bytes());
}

WireEncoder& WireEncoder::PackedVarints(uint32_t field, std::initializer_list<uint64_t> values) {
  std::string run;
  // The elements are joined without tags and written as one length-delimited field. An empty list
  // gives the tag and a length of 00.
  for (uint64_t v : values) run += EncodeVarint(v);
  return String(field, run);
}

WireEncoder& WireEncoder::PackedFixed32(uint32_t field, std::initializer_list<uint32_t> values) {
  std::string run;
  for (uint32_t v : values) run += EncodeFixed32(v);
  return String(field, run);
}

WireEncoder& WireEncoder::PackedFixed64(uint32_t field, std::initializer_list<uint64_t> values) {
  std::string run;
  for (uint64_t v : values) run += EncodeFixed64(v);
  return String(field, run);
}

WireEncoder& WireEncoder::PackedFloats(uint32_t field, std::initializer_list<float> values) {
  std::string run;
  for (float v : values) run += EncodeFixed32(std::bit_cast<uint32_t>(v));
  return String(field, run);
}

WireEncoder& WireEncoder::PackedDoubles(uint32_t field, std::initializer_list<double> values) {
  std::string run;
  for (double v : values) run += EncodeFixed64(std::bit_cast<uint64_t>(v));
  return String(field, run);
}

WireEncoder& WireEncoder::Raw(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

WireEncoder& WireEncoder::RawVarint(uint64_t value) {
  bytes_ += EncodeVarint(value);
  return *this;
}

std::string HexBytes(std::string_view bytes) {
  std::string out;
  char hex[4];
  for (unsigned char c : bytes) {
    // Two hex digits and the terminating NUL fit in the four-byte buffer.
    std::snprintf(hex, sizeof hex, "%02x", c);
    // A space goes only between bytes, so empty input gives an empty string.
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

}  // namespace testsupport
