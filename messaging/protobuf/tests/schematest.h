#pragma once

// Checks shared by the schema tests. They pin what the .proto text decides (type names,
// field numbers and wire types, labels, defaults, packing, oneofs, enum ranges); the
// expected bytes always come from testsupport::WireEncoder, never from the runtime.

#include <google/protobuf/message_lite.h>
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "wireencoder.h"

namespace schematest {

using testsupport::WireEncoder;

struct TypeNameCase {
  const google::protobuf::MessageLite& message;
  const char* fullName;
};

// Each class reports the full type name the wire frames carry (nested names joined by dots).
void ExpectTypeNames(std::initializer_list<TypeNameCase> cases);

// The message serialises to exactly `expected`, and those bytes parse back into a message
// that serialises to them again with the same initialisation state.
void ExpectWireBytes(const google::protobuf::MessageLite& message, const std::string& expected);

struct EnumRangeCase {
  const char* name;
  bool (*isValid)(int);
  std::vector<int> valid;
};

// first, first + 1, ..., last: the values of an enumeration without gaps.
std::vector<int> Values(int first, int last);

// The validity test is true for exactly the listed values: probed at each value, its
// neighbours, every power of two, and the extremes of int.
void ExpectEnumRanges(std::initializer_list<EnumRangeCase> cases);

template <class M>
struct RequiredCase {
  const char* what;
  std::function<void(M&)> change;
  bool initialized;
};

// Starting from a fully set (initialised) message, each row changes one thing (drops a
// required field, leaves an optional one out, breaks a sub-message) and states whether
// the result is still initialised.
template <class M>
void ExpectRequiredFields(const M& full, std::initializer_list<RequiredCase<M>> cases) {
  ASSERT_TRUE(full.IsInitialized()) << full.GetTypeName() << " is not fully set";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    M message(full);
    c.change(message);
    EXPECT_EQ(message.IsInitialized(), c.initialized);
  }
}

// A new message, the default instance and a cleared fully set message all read the
// defaults that `expectDefaults` checks, and the new and cleared ones write nothing.
template <class M>
void ExpectDefaultsAndClear(const M& full, const std::function<void(const M&)>& expectDefaults) {
  {
    SCOPED_TRACE("new");
    const M message;
    expectDefaults(message);
    EXPECT_EQ(message.ByteSizeLong(), 0u);
  }
  {
    SCOPED_TRACE("default instance");
    expectDefaults(M::default_instance());
  }
  {
    SCOPED_TRACE("cleared");
    M message(full);
    ASSERT_GT(message.ByteSizeLong(), 0u);
    message.Clear();
    expectDefaults(message);
    EXPECT_EQ(message.ByteSizeLong(), 0u);
  }
}

// The result of an SDK call's reply reads `expected` while unset, on the default instance
// and again after Clear (then unset), whatever its type (int32, uint32 or an enumeration).
// An integer result also shows its encoding: an int32 -1 is ten sign-extended bytes, a
// uint32 of all bits five. The result is field 1 except where `resultField` says otherwise.
template <class R>
void ExpectResultField(decltype(R().result()) expected, uint32_t resultField = 1) {
  using Result = decltype(R().result());
  SCOPED_TRACE(R::default_instance().GetTypeName());
  R set;
  set.set_result(static_cast<Result>(expected == static_cast<Result>(1) ? 2 : 1));
  ExpectDefaultsAndClear<R>(set, [expected](const R& reply) {
    EXPECT_EQ(reply.result(), expected);
    EXPECT_FALSE(reply.has_result());
  });
  if constexpr (std::is_same_v<Result, int32_t>) {
    R negative;
    negative.set_result(-1);
    EXPECT_EQ(negative.SerializePartialAsString(), WireEncoder().Varint(resultField, -1).Bytes());
  } else if constexpr (std::is_same_v<Result, uint32_t>) {
    R allBits;
    allBits.set_result(0xffffffffu);
    EXPECT_EQ(allBits.SerializePartialAsString(), WireEncoder().Varint(resultField, 0xffffffffu).Bytes());
  }
}

// Parses `bytes` without the required-field check.
template <class M>
M ParsePartial(const std::string& bytes) {
  M message;
  EXPECT_TRUE(message.ParsePartialFromString(bytes));
  return message;
}

}  // namespace schematest
