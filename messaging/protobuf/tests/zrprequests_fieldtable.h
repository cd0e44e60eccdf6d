#pragma once

// Field tables of the server request messages, checked on the wire: a receiver must accept a
// message only when its required fields arrived, and a sender must not send one without them.
// Each row lists every field with its number and label as wire bytes of our own encoder; the
// check parses those bytes (without the runtime's own initialization check) and looks at
// IsInitialized with every field present, with each field left out, and with each message
// field replaced by an incomplete record.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "wireencoder.h"
#include "zrprequests_records.h"

namespace zrptest {

enum Label { kRequired, kOptional, kRepeated };

struct FieldCase {
  FieldCase(const char* name, Label label, WireEncoder bytes, WireEncoder incomplete = WireEncoder())
      : name(name), label(label), bytes(std::move(bytes)), incomplete(std::move(incomplete)) {}

  const char* name;
  Label label;
  WireEncoder bytes;       // one complete occurrence of the field
  WireEncoder incomplete;  // for a message field: the field holding a record that lacks a required field
};

struct ParseOutcome {
  bool parsed = false;
  bool initialized = false;
  std::string unknown;
  std::string reserialised;
};

struct FieldRowCase {
  std::string typeName;
  std::vector<FieldCase> fields;
  std::function<ParseOutcome(const std::string&)> parse;
};

template <typename Message>
FieldRowCase FieldRow(std::vector<FieldCase> fields) {
  FieldRowCase row;
  row.typeName = Message().GetTypeName();
  row.fields = std::move(fields);
  row.parse = [](const std::string& bytes) {
    Message message;
    ParseOutcome outcome;
    outcome.parsed = message.ParsePartialFromString(bytes);
    outcome.initialized = message.IsInitialized();
    outcome.unknown = message.unknown_fields();
    outcome.reserialised = message.SerializePartialAsString();
    return outcome;
  };
  return row;
}

// Concatenates the fields, leaving out the one at `skipped` and, at `incomplete`, taking its
// incomplete form instead.
inline std::string RowBytes(const FieldRowCase& row, size_t skipped, size_t incomplete) {
  std::string bytes;
  for (size_t i = 0; i < row.fields.size(); ++i) {
    if (i == skipped) continue;
    bytes += i == incomplete ? row.fields[i].incomplete.Bytes() : row.fields[i].bytes.Bytes();
  }
  return bytes;
}

inline void ExpectFieldRow(const FieldRowCase& row) {
  SCOPED_TRACE(row.typeName);
  constexpr size_t kNone = static_cast<size_t>(-1);

  // Every field is known under its number and wire type, and comes back in number order.
  const std::string all = RowBytes(row, kNone, kNone);
  const ParseOutcome full = row.parse(all);
  ASSERT_TRUE(full.parsed);
  EXPECT_TRUE(full.initialized);
  EXPECT_EQ(testsupport::HexBytes(full.unknown), "");
  EXPECT_EQ(testsupport::HexBytes(full.reserialised), testsupport::HexBytes(all));

  for (size_t i = 0; i < row.fields.size(); ++i) {
    const FieldCase& field = row.fields[i];
    SCOPED_TRACE(field.name);
    const ParseOutcome without = row.parse(RowBytes(row, i, kNone));
    ASSERT_TRUE(without.parsed);
    EXPECT_EQ(without.initialized, field.label != kRequired) << "left out";
    if (!field.incomplete.Bytes().empty()) {
      const ParseOutcome withIncomplete = row.parse(RowBytes(row, kNone, i));
      ASSERT_TRUE(withIncomplete.parsed);
      EXPECT_FALSE(withIncomplete.initialized) << "incomplete record";
    }
  }
}

// The two records of the schema, complete, for the lists that carry them.
inline WireEncoder DeviceApplicationInfoRecord() {
  return WireEncoder()
      .Varint(1, 1)
      .Message(2, DeviceApplicationDescriptionRecord("app", "App", 42, "host"))
      .Varint(3, 1)
      .Varint(4, 5);
}

inline WireEncoder QNSDKApplicationInfoRecord() {
  return WireEncoder().Varint(1, 1).Message(2, QNSDKApplicationDescriptionRecord("app", 42)).Varint(3, 5);
}

}  // namespace zrptest
