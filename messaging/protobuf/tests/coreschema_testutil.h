#pragma once

// Table helpers for the core schema tests. Expected bytes always come from the test wire
// encoder, never from the library under test.

#include <gtest/gtest.h>

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "wireencoder.h"

namespace coreschema {

using testsupport::HexBytes;
using testsupport::WireEncoder;

// What a message writes, required fields missing or not.
inline std::string Wire(const google::protobuf::MessageLite& message) {
  return message.SerializePartialAsString();
}

// Parses without the initialisation check, so that incomplete input can be examined.
template <class M>
M ParsePartial(std::string_view bytes) {
  M message;
  EXPECT_TRUE(message.ParsePartialFromString(std::string(bytes))) << HexBytes(bytes);
  return message;
}

// "0a 01 61" from a list of byte values, for the byte examples written out by hand.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out.push_back(static_cast<char>(value));
  return out;
}

#define EXPECT_WIRE(message, expected) \
  EXPECT_EQ(::coreschema::HexBytes(::coreschema::Wire(message)), ::coreschema::HexBytes(expected))

// One generated class: its full type name and its place in its file's declaration order.
struct TypeRow {
  std::string typeName;
  int declarationIndex;
  const char* expectedName;
};

template <class M>
TypeRow Type(const char* expectedName) {
  return {M::default_instance().GetTypeName(), M::kIndexInFileMessages, expectedName};
}

// The rows list a file's messages in declaration order, each nested message right after the
// message that holds it. protoc numbers them depth first with nested messages ahead of their
// holder (kIndexInFileMessages), so the expected numbers follow that walk of the rows.
inline void ExpectDeclaredInOrder(const std::vector<TypeRow>& rows) {
  auto isChild = [&](size_t parent, size_t child) {
    const std::string prefix = std::string(rows[parent].expectedName) + ".";
    const std::string name = rows[child].expectedName;
    return name.compare(0, prefix.size(), prefix) == 0 && name.find('.', prefix.size()) == std::string::npos;
  };
  std::vector<int> expected(rows.size(), -1);
  int next = 0;
  std::function<void(size_t)> visit = [&](size_t i) {
    for (size_t j = i + 1; j < rows.size(); ++j) {
      if (isChild(i, j)) {
        visit(j);
      }
    }
    expected[i] = next++;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    bool hasParent = false;
    for (size_t j = 0; j < i; ++j) hasParent = hasParent || isChild(j, i);
    if (!hasParent) visit(i);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].expectedName);
    EXPECT_EQ(rows[i].typeName, rows[i].expectedName);
    EXPECT_EQ(rows[i].declarationIndex, expected[i]);
  }
}

// One field of a fully set message, as wire bytes.
struct WireField {
  uint32_t number;
  bool required;
  std::string bytes;
};

inline std::string Join(const std::vector<WireField>& fields) {
  std::string all;
  for (const WireField& field : fields) all += field.bytes;
  return all;
}

// The fields are given in number order with complete sub-messages: all of them parse into an
// initialised message that writes the same bytes back; leaving out any one required field
// makes the message uninitialised, leaving out any other field does not.
template <class M>
void ExpectRequiredFields(const std::vector<WireField>& fields) {
  const std::string all = Join(fields);
  const M full = ParsePartial<M>(all);
  EXPECT_TRUE(full.IsInitialized()) << full.GetTypeName();
  EXPECT_EQ(HexBytes(Wire(full)), HexBytes(all)) << full.GetTypeName();
  for (size_t skipped = 0; skipped < fields.size(); ++skipped) {
    SCOPED_TRACE("without field " + std::to_string(fields[skipped].number));
    std::string bytes;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i != skipped) bytes += fields[i].bytes;
    }
    const M partial = ParsePartial<M>(bytes);
    EXPECT_EQ(partial.IsInitialized(), !fields[skipped].required) << partial.GetTypeName();
  }
}

// Input with fields the message does not declare (gap numbers, or declared numbers under
// another wire type) keeps them as unknown fields and writes them back after its own fields.
template <class M>
void ExpectUnknownKeptAfterKnown(const std::string& known, const std::string& unknown) {
  const M message = ParsePartial<M>(unknown + known);
  EXPECT_EQ(HexBytes(Wire(message)), HexBytes(known + unknown)) << message.GetTypeName();
}

}  // namespace coreschema
