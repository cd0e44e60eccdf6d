/*
 * Tests how the generated FindServerSharedMemory_Reply keeps its oneof of value_7 and
 * portable_configuration consistent through parsing, setters, clearing, merging and the
 * completeness check. Every parsed case starts from FoundMemoryHead, so the reply's required
 * fields are always present and only the oneof bytes vary. The bytes come from WireEncoder and
 * FromHex rather than from the library under test. Cases are parsed with ParsePartial and then
 * call IsInitialized themselves, so an incomplete configuration shows up as a checked result
 * instead of a parse failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "wireencoder.h"
#include "schematest.h"
#include "zrprequests.pb.h"
#include "zrprequests_records.h"

using qn::zrp::FindServerSharedMemory_Reply;
using testsupport::HexBytes;
using zrptest::FromHex;
using schematest::ParsePartial;
using zrptest::WireEncoder;

namespace {

// Fields 1 to 6 of a found memory, all required; the oneof follows them on the wire.
std::string FoundMemoryHead() { return FromHex("08 01 12 01 61 1a 00 22 00 28 80 20 30 00"); }

// Builds a configuration with value_1 set to value and a transmission (field 2) with both of its
// fields set. This makes it the "complete configuration" that the initialization test below
// expects to pass.
WireEncoder Configuration(uint32_t value) {
  return WireEncoder().Varint(1, value).Message(2, WireEncoder().Varint(1, 1).Varint(2, 0));
}

}  // namespace

// Whichever member arrives last holds the oneof; a second configuration merges into the first.
TEST(ZrpRequestsOneofTest, LastMemberOnTheWireWins) {
  // One parse case: the bytes appended after the head, and the member the reply must end up
  // holding.
  struct WireCase {
    const char* name;
    std::string oneofBytes;
    FindServerSharedMemory_Reply::ConfigurationCase expected;
  };
  // The flag-false case shows that a false value_7 still selects the oneof member; presence does
  // not depend on the value being true.
  const WireCase cases[] = {
      {"neither member", "", FindServerSharedMemory_Reply::CONFIGURATION_NOT_SET},
      {"flag false is a set member", FromHex("38 00"), FindServerSharedMemory_Reply::kValue7},
      {"configuration", WireEncoder().Message(8, Configuration(3)).Bytes(),
       FindServerSharedMemory_Reply::kPortableConfiguration},
      {"flag then configuration", FromHex("38 01") + WireEncoder().Message(8, Configuration(3)).Bytes(),
       FindServerSharedMemory_Reply::kPortableConfiguration},
      {"configuration then flag", WireEncoder().Message(8, Configuration(3)).Bytes() + FromHex("38 01"),
       FindServerSharedMemory_Reply::kValue7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case parses its bytes into a fresh reply, so no state carries over from one case to the
    // next.
    const auto reply = ParsePartial<FindServerSharedMemory_Reply>(FoundMemoryHead() + c.oneofBytes);
    EXPECT_EQ(reply.configuration_case(), c.expected);
    // The has_ accessors must agree with configuration_case, so at most one of them is true in any
    // case.
    EXPECT_EQ(reply.has_value_7(), c.expected == FindServerSharedMemory_Reply::kValue7);
    EXPECT_EQ(reply.has_portable_configuration(), c.expected == FindServerSharedMemory_Reply::kPortableConfiguration);
    EXPECT_TRUE(reply.IsInitialized());
    // An empty unknown-field buffer shows the member that lost was dropped, not kept aside as an
    // unknown field.
    EXPECT_EQ(reply.unknown_fields(), "");
  }

  // Two configuration messages arrive in a row: the first sets only value_1 = 3, the second only a
  // transmission with 9 and 1. The parser merges them into one configuration, so both values
  // survive, and together they are complete.
  const auto merged = ParsePartial<FindServerSharedMemory_Reply>(
      FoundMemoryHead() + WireEncoder().Message(8, WireEncoder().Varint(1, 3)).Bytes() +
      WireEncoder().Message(8, WireEncoder().Message(2, WireEncoder().Varint(1, 9).Varint(2, 1))).Bytes());
  // ASSERT rather than EXPECT, because on the wrong case the accessors below would only read the
  // default instance.
  ASSERT_EQ(merged.configuration_case(), FindServerSharedMemory_Reply::kPortableConfiguration);
  EXPECT_EQ(merged.portable_configuration().value_1(), 3u);
  EXPECT_EQ(merged.portable_configuration().transmission().value_1(), 9u);
  EXPECT_TRUE(merged.IsInitialized());
}

TEST(ZrpRequestsOneofTest, SettingOneMemberDiscardsTheOther) {
  FindServerSharedMemory_Reply reply;
  ASSERT_TRUE(reply.ParsePartialFromString(FoundMemoryHead()));
  // Setting only value_1 through the mutable accessor is enough to make the configuration the held
  // member.
  reply.mutable_portable_configuration()->set_value_1(3);
  EXPECT_EQ(reply.configuration_case(), FindServerSharedMemory_Reply::kPortableConfiguration);

  // Setting the flag, even to false, switches the oneof and destroys the configuration built
  // above.
  reply.set_value_7(false);
  EXPECT_EQ(reply.configuration_case(), FindServerSharedMemory_Reply::kValue7);
  EXPECT_FALSE(reply.has_portable_configuration());
  // Once the configuration is no longer held, its accessor returns the shared default instance,
  // checked here by address.
  EXPECT_EQ(&reply.portable_configuration(), &qn::zrp::PortableSharedMemoryConfiguration::default_instance());
  // The serialized form is the head plus the same flag bytes as the parse case, so a false flag is
  // still written.
  EXPECT_EQ(HexBytes(reply.SerializeAsString()), HexBytes(FoundMemoryHead() + FromHex("38 00")));

  // Asking to change the configuration switches back to it, empty.
  EXPECT_EQ(reply.mutable_portable_configuration()->value_1(), 0u);
  EXPECT_FALSE(reply.has_value_7());
  // Partial serialization is needed because the new, empty configuration lacks its required
  // fields, which leaves the reply not initialized.
  EXPECT_EQ(HexBytes(reply.SerializePartialAsString()), HexBytes(FoundMemoryHead() + FromHex("42 00")));
}

TEST(ZrpRequestsOneofTest, ClearingEmptiesTheOneof) {
  auto reply = ParsePartial<FindServerSharedMemory_Reply>(FoundMemoryHead() +
                                                           WireEncoder().Message(8, Configuration(3)).Bytes());
  // clear_configuration empties only the oneof; the head fields stay, as the serialization below
  // shows.
  reply.clear_configuration();
  EXPECT_EQ(reply.configuration_case(), FindServerSharedMemory_Reply::CONFIGURATION_NOT_SET);
  EXPECT_EQ(&reply.portable_configuration(), &qn::zrp::PortableSharedMemoryConfiguration::default_instance());
  EXPECT_EQ(HexBytes(reply.SerializeAsString()), HexBytes(FoundMemoryHead()));

  reply.set_value_7(true);
  // Clear also resets the head's required fields, which is why the check below uses partial
  // serialization and expects no bytes at all.
  reply.Clear();
  EXPECT_EQ(reply.configuration_case(), FindServerSharedMemory_Reply::CONFIGURATION_NOT_SET);
  EXPECT_EQ(reply.SerializePartialAsString(), "");
}

// A merge takes the source's member: its flag replaces the target's configuration, its
// configuration replaces the target's flag or merges into the target's configuration, and a
// source without a member leaves the target's alone.
TEST(ZrpRequestsOneofTest, MergeTakesTheSourcesMember) {
  FindServerSharedMemory_Reply withFlag;
  withFlag.set_value_7(true);
  FindServerSharedMemory_Reply withConfiguration;
  withConfiguration.mutable_portable_configuration()->set_value_1(3);
  FindServerSharedMemory_Reply withTransmission;
  withTransmission.mutable_portable_configuration()->mutable_transmission()->set_value_1(9);
  const FindServerSharedMemory_Reply empty;

  // The target starts as a copy of withConfiguration, holding a configuration with value_1 = 3.
  FindServerSharedMemory_Reply target(withConfiguration);
  // The source's flag replaces the target's configuration outright.
  target.MergeFrom(withFlag);
  EXPECT_EQ(target.configuration_case(), FindServerSharedMemory_Reply::kValue7);
  EXPECT_TRUE(target.value_7());

  // The source's configuration replaces the target's flag.
  target.MergeFrom(withConfiguration);
  ASSERT_EQ(target.configuration_case(), FindServerSharedMemory_Reply::kPortableConfiguration);
  EXPECT_EQ(target.portable_configuration().value_1(), 3u);

  // withTransmission sets no value_1, so the merge keeps 3 and adds the transmission value 9
  // alongside it.
  target.MergeFrom(withTransmission);
  ASSERT_EQ(target.configuration_case(), FindServerSharedMemory_Reply::kPortableConfiguration);
  EXPECT_EQ(target.portable_configuration().value_1(), 3u);
  EXPECT_EQ(target.portable_configuration().transmission().value_1(), 9u);

  // The empty source holds no member, so the target keeps its configuration.
  target.MergeFrom(empty);
  EXPECT_EQ(target.configuration_case(), FindServerSharedMemory_Reply::kPortableConfiguration);
}

// The oneof is never required, but a configuration it holds must be complete.
TEST(ZrpRequestsOneofTest, OnlyAHeldConfigurationMustBeComplete) {
  // One completeness case: the oneof bytes after the head, and the IsInitialized result expected
  // for them.
  struct InitCase {
    const char* name;
    std::string oneofBytes;
    bool initialized;
  };
  const InitCase cases[] = {
      {"empty oneof", "", true},
      {"flag", FromHex("38 00"), true},
      {"complete configuration", WireEncoder().Message(8, Configuration(3)).Bytes(), true},
      {"configuration without transmission", WireEncoder().Message(8, WireEncoder().Varint(1, 3)).Bytes(), false},
      {"incomplete configuration replaced by the flag",
       WireEncoder().Message(8, WireEncoder().Varint(1, 3)).Bytes() + FromHex("38 00"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A flag arriving after an incomplete configuration discards it, so only the member that ends
    // up held counts toward completeness.
    EXPECT_EQ(ParsePartial<FindServerSharedMemory_Reply>(FoundMemoryHead() + c.oneofBytes).IsInitialized(),
              c.initialized);
  }
}
