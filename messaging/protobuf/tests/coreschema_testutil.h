#pragma once

// Table helpers for the core schema tests. Expected bytes always come from the test wire
// encoder, never from the library under test.

#include <gtest/gtest.h>

#include <google/protobuf/message_lite.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "temphome.h"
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

// An enumeration's validity test is true for exactly the listed values: probed at each of them,
// at their neighbours and at the extremes of int.
inline void ExpectEnumValues(bool (*isValid)(int), const std::vector<int>& valid) {
  std::vector<int> probes = {std::numeric_limits<int>::min(), -1, 0, std::numeric_limits<int>::max()};
  for (const int value : valid) {
    probes.insert(probes.end(), {value - 1, value, value + 1});
  }
  for (const int probe : probes) {
    SCOPED_TRACE(probe);
    const bool listed = std::find(valid.begin(), valid.end(), probe) != valid.end();
    EXPECT_EQ(isValid(probe), listed);
  }
}

// The field numbers that a message of a schema file declares, in declaration order, read from
// the schema text beside these tests: the generated lite classes keep no trace of that order
// (protoc lays out their has-bits its own way), yet the file fixes it. `message` names a
// nested message with its holder, joined by '_' as in its class name.
inline std::vector<int> DeclaredFieldNumbers(const std::string& schemaFile, const std::string& message) {
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path().parent_path();
  std::istringstream text(testsupport::ReadFileText((dir / schemaFile).string()));
  const std::regex opening(R"(^\s*(message|enum|oneof)\s+(\w+)\s*\{)");
  const std::regex field(R"(=\s*(\d+)\s*(\[[^\]]*\])?\s*;)");
  std::vector<std::string> blocks;  // message names; "" for a oneof, which belongs to its message
  std::vector<int> numbers;
  std::string line;
  while (std::getline(text, line)) {
    line = line.substr(0, line.find("//"));
    std::smatch match;
    if (std::regex_search(line, match, opening)) {
      blocks.push_back(match[1] == "message" ? match[2].str() : match[1] == "oneof" ? "" : "enum");
    } else if (std::regex_search(line, match, field) &&
               std::find(blocks.begin(), blocks.end(), "enum") == blocks.end()) {
      std::string holder;
      for (const std::string& block : blocks) {
        if (!block.empty()) holder += (holder.empty() ? "" : "_") + block;
      }
      if (holder == message) numbers.push_back(std::stoi(match[1]));
    }
    for (const char c : line) {
      if (c == '}' && !blocks.empty()) blocks.pop_back();
    }
  }
  return numbers;
}

// One field of a schema table, checked as a row: see the CORE_ macros below.
struct FieldRow {
  const char* message;
  int number;
  const char* name;
  std::function<void()> check;
};

// Checks each row, and that the rows of each message list its fields in the order the schema
// file declares them, all of them.
inline void ExpectFieldRows(const std::string& schemaFile, const std::vector<FieldRow>& rows) {
  SCOPED_TRACE(schemaFile);
  std::vector<std::string> messages;
  for (const FieldRow& row : rows) {
    SCOPED_TRACE(row.name);
    row.check();
    if (std::find(messages.begin(), messages.end(), row.message) == messages.end()) messages.push_back(row.message);
  }
  for (const std::string& message : messages) {
    SCOPED_TRACE(message);
    std::vector<int> listed;
    for (const FieldRow& row : rows) {
      if (message == row.message) listed.push_back(row.number);
    }
    EXPECT_EQ(DeclaredFieldNumbers(schemaFile, message), listed);
  }
}

// A value whose wire form shows the field's encoding: a negative signed integer takes the
// ten-byte varint (a zigzag or fixed encoding writes other bytes), an unsigned one all bits
// but the lowest. An enumeration keeps its default, which is always one of its values.
template <class T>
T Probe(T defaultValue) {
  if constexpr (std::is_same_v<T, bool>) {
    return true;
  } else if constexpr (std::is_enum_v<T>) {
    return defaultValue;
  } else if constexpr (std::is_floating_point_v<T>) {
    return T(-1.5);
  } else if constexpr (std::is_signed_v<T>) {
    return T(-2);
  } else if constexpr (std::is_integral_v<T>) {
    return std::numeric_limits<T>::max() - 1;
  } else {
    return T("s");
  }
}

// One occurrence of a field holding `value`, in the form the field's declared type gives it.
template <class T>
WireEncoder& Encode(WireEncoder& out, uint32_t number, const T& value) {
  if constexpr (std::is_same_v<T, float>) {
    return out.Float(number, value);
  } else if constexpr (std::is_same_v<T, double>) {
    return out.Double(number, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return out.String(number, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return out.Varint(number, value ? 1 : 0);
  } else if constexpr (std::is_enum_v<T> || std::is_signed_v<T>) {
    return out.Varint(number, static_cast<uint64_t>(static_cast<int64_t>(value)));
  } else {
    return out.Varint(number, value);
  }
}

}  // namespace coreschema

// Rows of the field tables. Each pins, for one field, the C++ type of its getter (width,
// signedness, which enumeration or message), singular or repeated, the value it reads while
// unset and after Clear, and its number and encoding on the wire: set through the generated
// setter, it must write exactly the encoder's bytes. A repeated field is written one tag per
// element. Labels (required or not) are pinned by the required-field tables.
#define CORE_GETTER_TYPE(Class, getter) std::decay_t<decltype(std::declval<const Class&>().getter)>

#define CORE_FIELD(Class, field, Type, number, defaultValue)                                    \
  ::coreschema::FieldRow {                                                                      \
    #Class, number, #Class "." #field, [] {                                                                     \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field()), Type>, #Class "." #field); \
      const Type unset = (defaultValue);                                                        \
      Class m;                                                                                  \
      EXPECT_FALSE(m.has_##field());                                                            \
      EXPECT_EQ(m.field(), unset);                                                              \
      const Type probe = ::coreschema::Probe<Type>(unset);                                      \
      m.set_##field(probe);                                                                     \
      EXPECT_TRUE(m.has_##field());                                                             \
      ::coreschema::WireEncoder expected;                                                       \
      EXPECT_WIRE(m, ::coreschema::Encode(expected, number, probe).Bytes());                    \
      m.Clear();                                                                                \
      EXPECT_FALSE(m.has_##field());                                                            \
      EXPECT_EQ(m.field(), unset);                                                              \
    }                                                                                           \
  }

#define CORE_MESSAGE(Class, field, Type, number)                                                \
  ::coreschema::FieldRow {                                                                      \
    #Class, number, #Class "." #field, [] {                                                                     \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field()), Type>, #Class "." #field); \
      Class m;                                                                                  \
      EXPECT_FALSE(m.has_##field());                                                            \
      EXPECT_EQ(&m.field(), &Type::default_instance());                                         \
      m.mutable_##field();                                                                      \
      EXPECT_TRUE(m.has_##field());                                                             \
      EXPECT_WIRE(m, ::coreschema::WireEncoder().String(number, "").Bytes());                   \
      m.Clear();                                                                                \
      EXPECT_FALSE(m.has_##field());                                                            \
    }                                                                                           \
  }

// Oneof members also report the member's number as the case of the named oneof.
#define CORE_ONEOF_FIELD(Class, oneof, field, Type, number, defaultValue)                       \
  ::coreschema::FieldRow {                                                                      \
    #Class, number, #Class "." #field, [] {                                                                     \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field()), Type>, #Class "." #field); \
      const Type unset = (defaultValue);                                                        \
      Class m;                                                                                  \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), 0);                                         \
      EXPECT_FALSE(m.has_##field());                                                            \
      EXPECT_EQ(m.field(), unset);                                                              \
      const Type probe = ::coreschema::Probe<Type>(unset);                                      \
      m.set_##field(probe);                                                                     \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), number);                                    \
      ::coreschema::WireEncoder expected;                                                       \
      EXPECT_WIRE(m, ::coreschema::Encode(expected, number, probe).Bytes());                    \
      m.Clear();                                                                                \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), 0);                                         \
      EXPECT_EQ(m.field(), unset);                                                              \
    }                                                                                           \
  }

#define CORE_ONEOF_MESSAGE(Class, oneof, field, Type, number)                                   \
  ::coreschema::FieldRow {                                                                      \
    #Class, number, #Class "." #field, [] {                                                                     \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field()), Type>, #Class "." #field); \
      Class m;                                                                                  \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), 0);                                         \
      EXPECT_EQ(&m.field(), &Type::default_instance());                                         \
      m.mutable_##field();                                                                      \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), number);                                    \
      EXPECT_WIRE(m, ::coreschema::WireEncoder().String(number, "").Bytes());                   \
      m.Clear();                                                                                \
      EXPECT_EQ(static_cast<int>(m.oneof##_case()), 0);                                         \
    }                                                                                           \
  }

#define CORE_REPEATED(Class, field, Type, number)                                                \
  ::coreschema::FieldRow {                                                                       \
    #Class, number, #Class "." #field, [] {                                                                      \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field(0)), Type>, #Class "." #field); \
      Class m;                                                                                   \
      EXPECT_EQ(m.field##_size(), 0);                                                            \
      const Type probe = ::coreschema::Probe<Type>(Type());                                      \
      m.add_##field(probe);                                                                      \
      m.add_##field(probe);                                                                      \
      ::coreschema::WireEncoder expected;                                                        \
      ::coreschema::Encode(expected, number, probe);                                             \
      EXPECT_WIRE(m, ::coreschema::Encode(expected, number, probe).Bytes());                     \
    }                                                                                            \
  }

#define CORE_REPEATED_MESSAGE(Class, field, Type, number)                                        \
  ::coreschema::FieldRow {                                                                       \
    #Class, number, #Class "." #field, [] {                                                                      \
      static_assert(std::is_same_v<CORE_GETTER_TYPE(Class, field(0)), Type>, #Class "." #field); \
      Class m;                                                                                   \
      EXPECT_EQ(m.field##_size(), 0);                                                            \
      m.add_##field();                                                                           \
      m.add_##field();                                                                           \
      EXPECT_WIRE(m, ::coreschema::WireEncoder().String(number, "").String(number, "").Bytes()); \
    }                                                                                            \
  }
