// Configuration values, property definitions, settings and device-property groups.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "configurationsettings.pb.h"
#include "coreschema_testutil.h"
#include "deviceproperties.pb.h"
#include "properties.pb.h"

namespace {

using namespace coreschema;
using qn::cfg::Variant;

// Each block hands one .proto file's message types, each paired with its fully qualified name, to
// ExpectDeclaredInOrder. The list order is the expected declaration order, so a message added to
// or moved in the schema needs its row inserted at the matching position here. Nested scopes keep
// the three groups apart.
TEST(CoreSchemaPropertiesTest, DeclaresEveryMessageUnderItsFullNameInOrder) {
  {
    // The trace label names the .proto file of the group, so a failing row reports which file it
    // belongs to.
    SCOPED_TRACE("properties");
    ExpectDeclaredInOrder({
        Type<qn::cfg::StringList>("qn.cfg.StringList"),
        Type<qn::cfg::IntList>("qn.cfg.IntList"),
        Type<qn::cfg::FloatList>("qn.cfg.FloatList"),
        Type<qn::cfg::BoolList>("qn.cfg.BoolList"),
        Type<qn::cfg::NamedMapFieldEntry>("qn.cfg.NamedMapFieldEntry"),
        Type<qn::cfg::NamedMap>("qn.cfg.NamedMap"),
        Type<qn::cfg::NamedMapList>("qn.cfg.NamedMapList"),
        Type<qn::cfg::Variant>("qn.cfg.Variant"),
        Type<qn::cfg::Constant>("qn.cfg.Constant"),
        Type<qn::cfg::SimpleType>("qn.cfg.SimpleType"),
        Type<qn::cfg::Enumerant>("qn.cfg.Enumerant"),
        Type<qn::cfg::Enumeration>("qn.cfg.Enumeration"),
        Type<qn::cfg::ArrayType>("qn.cfg.ArrayType"),
        Type<qn::cfg::PropertyCategory>("qn.cfg.PropertyCategory"),
        Type<qn::cfg::CommonProperty>("qn.cfg.CommonProperty"),
        Type<qn::cfg::CommonPropertyInfo>("qn.cfg.CommonPropertyInfo"),
    });
  }
  {
    // Only two messages come from this file; ConfigurationProperty is listed before
    // ConfigurationSetting, matching the row order in the field table below.
    SCOPED_TRACE("configurationsettings");
    ExpectDeclaredInOrder({
        Type<qn::cfg::ConfigurationProperty>("qn.cfg.ConfigurationProperty"),
        Type<qn::cfg::ConfigurationSetting>("qn.cfg.ConfigurationSetting"),
    });
  }
  {
    // DeviceProperty is declared after DevicePropertyEntry even though the entry refers to it, so
    // the expected order follows declaration, not dependency.
    SCOPED_TRACE("deviceproperties");
    ExpectDeclaredInOrder({
        Type<qn::cfg::DevicePropertyEntry>("qn.cfg.DevicePropertyEntry"),
        Type<qn::cfg::DevicePropertyGroup>("qn.cfg.DevicePropertyGroup"),
        Type<qn::cfg::DeviceProperty>("qn.cfg.DeviceProperty"),
        Type<qn::cfg::ChannelMessageMapping>("qn.cfg.ChannelMessageMapping"),
        Type<qn::cfg::MessagePropertyMapping>("qn.cfg.MessagePropertyMapping"),
        Type<qn::cfg::PropertyFieldMapping>("qn.cfg.PropertyFieldMapping"),
    });
  }
}

// Every field of the tables, in declaration order: see the CORE_ rows in coreschema_testutil.h.
TEST(CoreSchemaPropertiesTest, EveryFieldHasItsTypeDefaultNumberAndEncoding) {
  {
    using namespace qn::cfg;
    // Rows run message by message in field-declaration order, giving owner, field, C++ type, field
    // number and, for scalars, the default. Numbers are not always contiguous: CommonProperty goes
    // from 3 straight to 10, a gap probed in GapNumbersAreKeptAsUnknownFields. The non-zero
    // defaults here (OUT_OF_RANGE_CLAMP and the two user_visible rows set to true) are checked
    // again in NonZeroDefaultsReadUnsetAndComeBackOnClear.
    ExpectFieldRows("properties.proto", {
        CORE_REPEATED(StringList, values, std::string, 1),
        CORE_REPEATED(IntList, values, int64_t, 1),
        CORE_REPEATED(FloatList, values, float, 1),
        CORE_REPEATED(BoolList, values, bool, 1),
        CORE_FIELD(NamedMapFieldEntry, key, std::string, 1, ""),
        CORE_MESSAGE(NamedMapFieldEntry, value, Variant, 2),
        CORE_REPEATED_MESSAGE(NamedMap, entries, NamedMapFieldEntry, 1),
        CORE_REPEATED_MESSAGE(NamedMapList, maps, NamedMap, 1),
        CORE_ONEOF_FIELD(Variant, value, string_value, std::string, 1, ""),
        CORE_ONEOF_FIELD(Variant, value, integer_value, int64_t, 2, 0),
        CORE_ONEOF_FIELD(Variant, value, float_value, float, 3, 0.0f),
        CORE_ONEOF_FIELD(Variant, value, boolean_value, bool, 4, false),
        CORE_ONEOF_MESSAGE(Variant, value, string_list_value, StringList, 5),
        CORE_ONEOF_MESSAGE(Variant, value, integer_list_value, IntList, 6),
        CORE_ONEOF_MESSAGE(Variant, value, float_list_value, FloatList, 7),
        CORE_ONEOF_MESSAGE(Variant, value, boolean_list_value, BoolList, 8),
        CORE_ONEOF_MESSAGE(Variant, value, named_map_value, NamedMap, 9),
        CORE_ONEOF_MESSAGE(Variant, value, named_map_list_value, NamedMapList, 10),
        CORE_FIELD(Constant, name, std::string, 1, ""),
        CORE_MESSAGE(Constant, value, Variant, 2),
        CORE_FIELD(SimpleType, name, std::string, 1, ""),
        CORE_FIELD(SimpleType, base_type, std::string, 2, ""),
        CORE_MESSAGE(SimpleType, default_value, Variant, 3),
        CORE_MESSAGE(SimpleType, lower_limit, Variant, 4),
        CORE_MESSAGE(SimpleType, upper_limit, Variant, 5),
        CORE_FIELD(SimpleType, out_of_range_handling, OutOfRangeHandling, 6, OUT_OF_RANGE_CLAMP),
        CORE_FIELD(Enumerant, name, std::string, 1, ""),
        CORE_FIELD(Enumerant, label, std::string, 2, ""),
        CORE_FIELD(Enumerant, user_visible, bool, 3, true),
        CORE_FIELD(Enumeration, name, std::string, 1, ""),
        CORE_REPEATED_MESSAGE(Enumeration, enumerants, Enumerant, 2),
        CORE_FIELD(Enumeration, default_value, std::string, 3, ""),
        CORE_FIELD(ArrayType, name, std::string, 1, ""),
        CORE_FIELD(ArrayType, label, std::string, 2, ""),
        CORE_FIELD(ArrayType, description, std::string, 3, ""),
        CORE_FIELD(ArrayType, element_type, std::string, 4, ""),
        CORE_MESSAGE(ArrayType, element_count, Variant, 5),
        CORE_FIELD(PropertyCategory, path, std::string, 1, ""),
        CORE_FIELD(PropertyCategory, label, std::string, 2, ""),
        CORE_FIELD(PropertyCategory, value_3, std::string, 3, ""),
        CORE_FIELD(PropertyCategory, value_4, int32_t, 4, 0),
        CORE_FIELD(CommonProperty, name, std::string, 1, ""),
        CORE_FIELD(CommonProperty, type, std::string, 2, ""),
        CORE_MESSAGE(CommonProperty, default_value, Variant, 3),
        CORE_FIELD(CommonProperty, label, std::string, 10, ""),
        CORE_FIELD(CommonProperty, description, std::string, 11, ""),
        CORE_FIELD(CommonProperty, value_12, std::string, 12, ""),
        CORE_FIELD(CommonProperty, category, std::string, 13, ""),
        CORE_FIELD(CommonProperty, priority, int32_t, 14, 0),
        CORE_FIELD(CommonProperty, user_visible, bool, 15, true),
        CORE_FIELD(CommonProperty, value_16, bool, 16, false),
        CORE_MESSAGE(CommonProperty, metadata, NamedMap, 17),
        CORE_REPEATED_MESSAGE(CommonPropertyInfo, categories, PropertyCategory, 1),
        CORE_REPEATED_MESSAGE(CommonPropertyInfo, constants, Constant, 2),
        CORE_REPEATED_MESSAGE(CommonPropertyInfo, simple_types, SimpleType, 3),
        CORE_REPEATED_MESSAGE(CommonPropertyInfo, enumerations, Enumeration, 4),
        CORE_REPEATED_MESSAGE(CommonPropertyInfo, array_types, ArrayType, 5),
    });
  }
  {
    using namespace qn::cfg;
    // ConfigurationSetting puts value under number 9, not 2, so numbers 2 to 8 are free;
    // SettingIsNameThenValueUnderNumberNine relies on that gap when it feeds unknown records 2, 5
    // and 8.
    ExpectFieldRows("configurationsettings.proto", {
        CORE_MESSAGE(ConfigurationProperty, property, CommonProperty, 1),
        CORE_FIELD(ConfigurationSetting, name, std::string, 1, ""),
        CORE_MESSAGE(ConfigurationSetting, value, Variant, 9),
    });
  }
  {
    using namespace qn::cfg;
    // read_only and reset of DeviceProperty are strings rather than bools, and
    // PropertyFieldMapping.mapping_kind is the one string field in these tables whose default is
    // not empty ("simple").
    ExpectFieldRows("deviceproperties.proto", {
        CORE_FIELD(DevicePropertyEntry, name, std::string, 1, ""),
        CORE_MESSAGE(DevicePropertyEntry, property, DeviceProperty, 2),
        CORE_FIELD(DevicePropertyGroup, name, std::string, 1, ""),
        CORE_FIELD(DevicePropertyGroup, value_2, std::string, 2, ""),
        CORE_FIELD(DevicePropertyGroup, value_3, std::string, 3, ""),
        CORE_REPEATED_MESSAGE(DevicePropertyGroup, entries, DevicePropertyEntry, 4),
        CORE_REPEATED_MESSAGE(DevicePropertyGroup, channel_mappings, ChannelMessageMapping, 5),
        CORE_FIELD(DevicePropertyGroup, value_6, std::string, 6, ""),
        CORE_MESSAGE(DeviceProperty, property, CommonProperty, 1),
        CORE_FIELD(DeviceProperty, read_only, std::string, 2, ""),
        CORE_FIELD(DeviceProperty, reset, std::string, 3, ""),
        CORE_FIELD(DeviceProperty, value_4, std::string, 4, ""),
        CORE_FIELD(ChannelMessageMapping, value_1, std::string, 1, ""),
        CORE_FIELD(ChannelMessageMapping, value_2, std::string, 2, ""),
        CORE_FIELD(ChannelMessageMapping, value_3, std::string, 3, ""),
        CORE_FIELD(ChannelMessageMapping, value_4, std::string, 4, ""),
        CORE_REPEATED(ChannelMessageMapping, value_5, std::string, 5),
        CORE_FIELD(MessagePropertyMapping, value_1, std::string, 1, ""),
        CORE_REPEATED_MESSAGE(MessagePropertyMapping, field_mappings, PropertyFieldMapping, 2),
        CORE_FIELD(PropertyFieldMapping, mapping_kind, std::string, 1, "simple"),
        CORE_FIELD(PropertyFieldMapping, value_2, std::string, 2, ""),
        CORE_FIELD(PropertyFieldMapping, value_3, std::string, 3, ""),
    });
  }
}

// The values by name and number.
TEST(CoreSchemaPropertiesTest, EnumerationsHaveExactlyTheirValues) {
  // The static_asserts pin each enumerator's number at compile time, because the golden bytes
  // elsewhere write these numbers directly (OUT_OF_RANGE_WRAP appears as Varint(6, 2)).
  // ExpectEnumValues is then given the validity function together with the full list of numbers it
  // is expected to accept.
  static_assert(qn::cfg::OUT_OF_RANGE_NONE == 0);
  static_assert(qn::cfg::OUT_OF_RANGE_CLAMP == 1);
  static_assert(qn::cfg::OUT_OF_RANGE_WRAP == 2);
  ExpectEnumValues(qn::cfg::OutOfRangeHandling_IsValid, {0, 1, 2});
}

// Builds the encoding of one NamedMapFieldEntry: the key as a length-delimited string under 1,
// then the given Variant encoding nested under 2. For example, Entry("k", WireEncoder().Varint(2,
// 3)) is key "k" holding the integer member 3.
WireEncoder Entry(std::string_view key, const WireEncoder& value) {
  return WireEncoder().String(1, key).Message(2, value);
}

// One row per Variant member: the setter lambda fills a fresh Variant, wire is the exact
// serialisation expected, and valueCase is the oneof case the setters should leave selected.
struct VariantCase {
  const char* name;
  // Takes the Variant by reference so each lambda can call the mutable_ accessors, which select
  // the member as a side effect.
  std::function<void(Variant&)> fill;
  // Expected bytes as produced by WireEncoder; an empty string means nothing is written at all.
  std::string wire;
  Variant::ValueCase valueCase;
};

// One Variant per member, filled through the setters the conversions use.
std::vector<VariantCase> VariantCases() {
  // Rows follow the member numbers 1 to 10, preceded by the unset case. Because generated oneof
  // case values equal the member numbers, IncompleteNamedMapEntry filters this list by comparing
  // against kBooleanListValue, so reordering rows is harmless but renumbering members is not.
  return {
      {"none", [](Variant&) {}, "", Variant::VALUE_NOT_SET},
      {"string", [](Variant& v) { v.set_string_value("ab"); }, WireEncoder().String(1, "ab").Bytes(),
       Variant::kStringValue},
      {"integer", [](Variant& v) { v.set_integer_value(-5); },
       WireEncoder().Varint(2, static_cast<uint64_t>(int64_t{-5})).Bytes(), Variant::kIntegerValue},
      {"float", [](Variant& v) { v.set_float_value(1.5f); }, WireEncoder().Float(3, 1.5f).Bytes(),
       Variant::kFloatValue},
      {"boolean", [](Variant& v) { v.set_boolean_value(true); }, WireEncoder().Varint(4, 1).Bytes(),
       Variant::kBooleanValue},
      {"string list",
       [](Variant& v) {
         // The second element is an empty string; it is still written as its own tag-1 record, so
         // the expected nested message carries two strings and the count survives a round trip.
         v.mutable_string_list_value()->add_values("a");
         v.mutable_string_list_value()->add_values("");
       },
       WireEncoder().Message(5, WireEncoder().String(1, "a").String(1, "")).Bytes(), Variant::kStringListValue},
      {"integer list",
       [](Variant& v) {
         // -2 in an int64 list is written as the 64-bit two's complement varint, which is why the
         // expected bytes cast int64_t{-2} to uint64_t; each element gets its own tag rather than
         // one packed record.
         v.mutable_integer_list_value()->add_values(1);
         v.mutable_integer_list_value()->add_values(-2);
       },
       WireEncoder().Message(6, WireEncoder().Varint(1, 1).Varint(1, static_cast<uint64_t>(int64_t{-2}))).Bytes(),
       Variant::kIntegerListValue},
      {"float list",
       [](Variant& v) {
         // Float elements are written as fixed 32-bit values, one tag-1 record per element.
         v.mutable_float_list_value()->add_values(0.5f);
         v.mutable_float_list_value()->add_values(2.0f);
       },
       WireEncoder().Message(7, WireEncoder().Float(1, 0.5f).Float(1, 2.0f)).Bytes(), Variant::kFloatListValue},
      {"boolean list",
       [](Variant& v) {
         // The false element is still written as Varint(1, 0); repeated elements are emitted
         // whatever their value, so zero is not skipped.
         v.mutable_boolean_list_value()->add_values(true);
         v.mutable_boolean_list_value()->add_values(false);
       },
       WireEncoder().Message(8, WireEncoder().Varint(1, 1).Varint(1, 0)).Bytes(), Variant::kBooleanListValue},
      {"named map",
       [](Variant& v) {
         // add_entries selects named_map_value and returns a new entry, so the expected bytes nest
         // three levels: Variant member 9, then NamedMap field 1, then the entry built by Entry.
         qn::cfg::NamedMapFieldEntry* entry = v.mutable_named_map_value()->add_entries();
         entry->set_key("k");
         entry->mutable_value()->set_integer_value(3);
       },
       WireEncoder().Message(9, WireEncoder().Message(1, Entry("k", WireEncoder().Varint(2, 3)))).Bytes(),
       Variant::kNamedMapValue},
      {"named map list",
       [](Variant& v) {
         // The first map holds one entry with a string value; the expected encoding nests Variant
         // member 10, NamedMapList field 1, NamedMap field 1 and then the entry.
         qn::cfg::NamedMap* map = v.mutable_named_map_list_value()->add_maps();
         qn::cfg::NamedMapFieldEntry* entry = map->add_entries();
         entry->set_key("k");
         entry->mutable_value()->set_string_value("v");
         // A second map with no entries is added; it serialises as a zero-length record under 1,
         // which is the trailing Message(1, WireEncoder()) in the expected bytes.
         v.mutable_named_map_list_value()->add_maps();
       },
       WireEncoder()
           .Message(10, WireEncoder()
                            .Message(1, WireEncoder().Message(1, Entry("k", WireEncoder().String(1, "v"))))
                            .Message(1, WireEncoder()))
           .Bytes(),
       Variant::kNamedMapListValue},
  };
}

// For every row the Variant is built through setters, checked for its selected case, its exact
// bytes and completeness, then the expected bytes are parsed back and must select the same case
// and re-serialise to the identical bytes. Building and parsing therefore have to agree byte for
// byte for each member.
TEST(CoreSchemaPropertiesTest, VariantWritesOnlyItsSetMemberUnderTheMemberNumber) {
  for (const VariantCase& c : VariantCases()) {
    SCOPED_TRACE(c.name);
    Variant built;
    c.fill(built);
    EXPECT_EQ(built.value_case(), c.valueCase);
    EXPECT_WIRE(built, c.wire);
    // Every row must be complete right after the setters run, including the named map rows,
    // because each entry built there sets both key and value.
    EXPECT_TRUE(built.IsInitialized());

    const Variant parsed = ParsePartial<Variant>(c.wire);
    EXPECT_EQ(parsed.value_case(), c.valueCase);
    EXPECT_WIRE(parsed, c.wire);
  }
  // The shared default instance selects no member and serialises to nothing, the same as the
  // "none" row.
  EXPECT_EQ(Variant::default_instance().value_case(), Variant::VALUE_NOT_SET);
  EXPECT_WIRE(Variant::default_instance(), "");
}

// A parse case with the raw bytes, the member expected to win, and a callback that checks the
// losing member reads back as its default.
struct OneofParseCase {
  const char* name;
  std::string wire;
  Variant::ValueCase valueCase;
  std::function<void(const Variant&)> check;
};

// Each wire holds two oneof members in sequence; the member read last must be selected and the
// earlier one must read as its default. When the same list member appears twice the two records
// merge instead, so the integer list collects 1, 2 and then 3.
TEST(CoreSchemaPropertiesTest, VariantParseLetsTheLastMemberReadWin) {
  const OneofParseCase cases[] = {
      {"integer then text", WireEncoder().Varint(2, 5).String(1, "x").Bytes(), Variant::kStringValue,
       [](const Variant& v) {
         // Text arrives after the integer, so string_value wins and integer_value falls back to 0
         // although 5 was on the wire.
         EXPECT_EQ(v.string_value(), "x");
         EXPECT_EQ(v.integer_value(), 0);
       }},
      {"integer list twice merges",
       WireEncoder()
           .Message(6, WireEncoder().Varint(1, 1).Varint(1, 2))
           .Message(6, WireEncoder().Varint(1, 3))
           .Bytes(),
       Variant::kIntegerListValue,
       [](const Variant& v) {
         // ASSERT rather than EXPECT, so the index reads below are skipped if the merged list has
         // the wrong length.
         ASSERT_EQ(v.integer_list_value().values_size(), 3);
         EXPECT_EQ(v.integer_list_value().values(0), 1);
         EXPECT_EQ(v.integer_list_value().values(1), 2);
         EXPECT_EQ(v.integer_list_value().values(2), 3);
       }},
      {"string list then integer", WireEncoder().Message(5, WireEncoder().String(1, "a")).Varint(2, 7).Bytes(),
       Variant::kIntegerValue,
       [](const Variant& v) {
         EXPECT_EQ(v.integer_value(), 7);
         // The string list read first is discarded when the integer arrives; its accessor then
         // yields the empty default list.
         EXPECT_EQ(v.string_list_value().values_size(), 0);
       }},
      {"float list then string list", 
       WireEncoder().Message(7, WireEncoder().Float(1, 1.0f)).Message(5, WireEncoder().String(1, "b")).Bytes(),
       Variant::kStringListValue,
       [](const Variant& v) {
         ASSERT_EQ(v.string_list_value().values_size(), 1);
         EXPECT_EQ(v.string_list_value().values(0), "b");
         // Switching from one list member to another does not carry elements over: the float list
         // reads as empty.
         EXPECT_EQ(v.float_list_value().values_size(), 0);
       }},
      {"boolean then float", WireEncoder().Varint(4, 1).Float(3, 2.5f).Bytes(), Variant::kFloatValue,
       [](const Variant& v) {
         EXPECT_EQ(v.float_value(), 2.5f);
         // The boolean true read first is lost once float_value is selected, so the accessor
         // returns false.
         EXPECT_FALSE(v.boolean_value());
       }},
  };
  for (const OneofParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Parses without the completeness requirement; none of these wires contain required fields, so
    // only the oneof selection is under test.
    const Variant v = ParsePartial<Variant>(c.wire);
    EXPECT_EQ(v.value_case(), c.valueCase);
    c.check(v);
  }
}

// Setters, clear_value and MergeFrom must all keep exactly one member selected. A setter for
// another member drops the current one; a merge appends for the same list member, replaces for a
// different member, and changes nothing when the source has no member set.
TEST(CoreSchemaPropertiesTest, VariantSettersAndMergeFollowTheSourceMember) {
  Variant held;
  // mutable_string_list_value selects the list member and the add places "gone" in it; the
  // following integer setter then drops the list entirely.
  held.mutable_string_list_value()->add_values("gone");
  held.set_integer_value(7);
  EXPECT_EQ(held.value_case(), Variant::kIntegerValue);
  EXPECT_EQ(held.string_list_value().values_size(), 0);
  // Only the integer member is written, under number 2; nothing of the dropped list remains in the
  // bytes.
  EXPECT_WIRE(held, WireEncoder().Varint(2, 7).Bytes());

  // clear_value deselects the member, after which the Variant reads as unset and writes no bytes.
  held.clear_value();
  EXPECT_EQ(held.value_case(), Variant::VALUE_NOT_SET);
  EXPECT_WIRE(held, "");

  // A list merged into the same member appends; another member replaces what is held.
  Variant target;
  target.mutable_integer_list_value()->add_values(1);
  Variant source;
  source.mutable_integer_list_value()->add_values(2);
  // Both sides hold the integer list, so the merge appends: [1] merged with [2] gives [1, 2],
  // written inside one nested message under 6.
  target.MergeFrom(source);
  EXPECT_WIRE(target, WireEncoder().Message(6, WireEncoder().Varint(1, 1).Varint(1, 2)).Bytes());

  Variant text;
  text.set_string_value("t");
  // The source selects a different member, so the merge replaces the integer list with string "t"
  // instead of combining the two.
  target.MergeFrom(text);
  EXPECT_EQ(target.value_case(), Variant::kStringValue);
  EXPECT_WIRE(target, WireEncoder().String(1, "t").Bytes());

  // A default Variant has no member selected, so merging it leaves the held string as it is.
  target.MergeFrom(Variant());
  EXPECT_EQ(target.value_case(), Variant::kStringValue);
  EXPECT_EQ(target.string_value(), "t");
}

// Repeated scalars must be read both packed and unpacked, and written back one tag per element.
// Packed input, unpacked input and mixtures of the two all re-serialise in the unpacked form,
// keeping element order.
TEST(CoreSchemaPropertiesTest, ListsAreWrittenOneTagPerElementAndReadPackedToo) {
  const std::string unpacked = WireEncoder().Varint(1, 1).Varint(1, 300).Varint(1, 2).Bytes();
  // Here 1 and 300 share a single packed record and 2 follows as a plain tag; the parsed list must
  // come back as three separate tags in the order 1, 300, 2.
  const std::string packed = WireEncoder().PackedVarints(1, {1, 300}).Varint(1, 2).Bytes();
  EXPECT_WIRE(ParsePartial<qn::cfg::IntList>(packed), unpacked);
  EXPECT_WIRE(ParsePartial<qn::cfg::BoolList>(WireEncoder().PackedVarints(1, {1, 0, 1}).Bytes()),
              WireEncoder().Varint(1, 1).Varint(1, 0).Varint(1, 1).Bytes());
  // Mixed the other way round: one unpacked float, then a packed record of two; the result is
  // three unpacked floats in wire order.
  EXPECT_WIRE(ParsePartial<qn::cfg::FloatList>(WireEncoder().Float(1, 1.0f).PackedFloats(1, {2.0f, 3.0f}).Bytes()),
              WireEncoder().Float(1, 1.0f).Float(1, 2.0f).Float(1, 3.0f).Bytes());

  qn::cfg::FloatList floats;
  qn::cfg::BoolList bools;
  for (int i = 0; i < 4; ++i) {
    floats.add_values(static_cast<float>(i));
    bools.add_values(i % 2 == 0);
  }
  // Unpacked floats cost one tag byte plus four data bytes each, so 4 elements take 20 bytes; a
  // packed record would take 2 + 16 = 18, so the size pins the unpacked form. Bools take one tag
  // plus one varint byte, 8 bytes for four, against 6 if packed.
  EXPECT_EQ(Wire(floats).size(), 5u * 4);
  EXPECT_EQ(Wire(bools).size(), 2u * 4);
}

// NamedMap is a repeated entry message, not a protobuf map, so a repeated key is kept as a
// separate entry in wire order: "a", "b", "a", with the second "a" holding 3, and re-serialising
// gives the original bytes.
TEST(CoreSchemaPropertiesTest, NamedMapKeepsEntriesInOrderWithRepeatedKeys) {
  const std::string wire = WireEncoder()
                               .Message(1, Entry("a", WireEncoder().Varint(2, 1)))
                               .Message(1, Entry("b", WireEncoder().Varint(2, 2)))
                               .Message(1, Entry("a", WireEncoder().Varint(2, 3)))
                               .Bytes();
  const qn::cfg::NamedMap map = ParsePartial<qn::cfg::NamedMap>(wire);
  ASSERT_EQ(map.entries_size(), 3);
  EXPECT_EQ(map.entries(0).key(), "a");
  EXPECT_EQ(map.entries(1).key(), "b");
  EXPECT_EQ(map.entries(2).key(), "a");
  EXPECT_EQ(map.entries(2).value().integer_value(), 3);
  EXPECT_WIRE(map, wire);
}

// An entry lacking key or value makes the entry and every message that holds it incomplete,
// however deep; an entry whose value is an empty Variant is complete. Each case is embedded in a
// map, in Variant members 9 and 10, two levels down, and in a setting, a constant and a property,
// and every one of them must report the entry's own completeness.
TEST(CoreSchemaPropertiesTest, IncompleteNamedMapEntryLeavesEveryHolderUninitialised) {
  // noValue carries only the key, noKey only the Variant under 2, and emptyValue both fields with
  // a Variant that selects no member.
  const WireEncoder noValue = WireEncoder().String(1, "k");
  const WireEncoder noKey = WireEncoder().Message(2, WireEncoder().Varint(2, 1));
  const WireEncoder emptyValue = Entry("k", WireEncoder());
  struct Case {
    const char* name;
    WireEncoder entry;
    bool initialised;
  };
  const Case cases[] = {{"entry without value", noValue, false},
                        {"entry without key", noKey, false},
                        {"entry whose value holds nothing", emptyValue, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same entry is wrapped step by step: map is a NamedMap with one entry, inMap places it in
    // Variant member 9, and inMapList goes through member 10 and one NamedMapList element.
    const WireEncoder map = WireEncoder().Message(1, c.entry);
    const WireEncoder inMap = WireEncoder().Message(9, map);
    const WireEncoder inMapList = WireEncoder().Message(10, WireEncoder().Message(1, map));
    // Two levels down: a map whose entry holds a map list with the entry under test.
    const WireEncoder deep = WireEncoder().Message(9, WireEncoder().Message(1, Entry("outer", inMapList)));
    // The entry alone is checked first, then each wrapper, so a failure shows at which depth the
    // required-field check stops descending.
    EXPECT_EQ(ParsePartial<qn::cfg::NamedMapFieldEntry>(c.entry.Bytes()).IsInitialized(), c.initialised);
    EXPECT_EQ(ParsePartial<qn::cfg::NamedMap>(map.Bytes()).IsInitialized(), c.initialised);
    EXPECT_EQ(ParsePartial<Variant>(inMap.Bytes()).IsInitialized(), c.initialised);
    EXPECT_EQ(ParsePartial<Variant>(inMapList.Bytes()).IsInitialized(), c.initialised);
    EXPECT_EQ(ParsePartial<Variant>(deep.Bytes()).IsInitialized(), c.initialised);
    // The setting carries its required name, so only the nested entry can make it incomplete.
    EXPECT_EQ(ParsePartial<qn::cfg::ConfigurationSetting>(WireEncoder().String(1, "s").Message(9, inMap).Bytes())
                  .IsInitialized(),
              c.initialised);
    // The constant's value is the two-level Variant, so its completeness depends on the entry
    // sitting deepest.
    EXPECT_EQ(ParsePartial<qn::cfg::Constant>(WireEncoder().String(1, "c").Message(2, deep).Bytes()).IsInitialized(),
              c.initialised);
    // Name and type are given to satisfy CommonProperty's own required fields, and the map goes
    // straight into metadata under 17 without a Variant around it.
    EXPECT_EQ(ParsePartial<qn::cfg::CommonProperty>(
                  WireEncoder().String(1, "p").String(2, "t").Message(17, map).Bytes())
                  .IsInitialized(),
              c.initialised);
  }
  // Rows from "none" up to "boolean list" hold no NamedMapFieldEntry, so once parsed they must be
  // complete; the comparison uses the fact that oneof case values equal member numbers, 0 to 8
  // here.
  for (const VariantCase& c : VariantCases()) {
    if (c.valueCase <= Variant::kBooleanListValue) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(ParsePartial<Variant>(c.wire).IsInitialized());
    }
  }
}

// Checks the setting layout: name under 1, value under 9, in either order on input; unknown
// numbers in between are kept; value is required, and an empty Variant still counts as present.
TEST(CoreSchemaPropertiesTest, SettingIsNameThenValueUnderNumberNine) {
  qn::cfg::ConfigurationSetting setting;
  setting.set_name("a");
  setting.mutable_value()->set_integer_value(3);
  // The literal bytes and the encoder form on the next line describe the same serialisation, so
  // this also pins what WireEncoder itself produces.
  EXPECT_WIRE(setting, Bytes({0x0a, 0x01, 0x61, 0x4a, 0x02, 0x10, 0x03}));
  EXPECT_WIRE(setting, WireEncoder().String(1, "a").Message(9, WireEncoder().Varint(2, 3)).Bytes());

  // Read in either order; numbers 2 to 8 are no fields of a setting.
  const qn::cfg::ConfigurationSetting reversed =
      ParsePartial<qn::cfg::ConfigurationSetting>(WireEncoder().Message(9, WireEncoder().Varint(2, 3)).String(1, "a").Bytes());
  // The value record comes before the name here, and the parse must still find both required
  // fields.
  EXPECT_TRUE(reversed.IsInitialized());
  EXPECT_EQ(reversed.value().integer_value(), 3);
  // The extra records use numbers 2, 5 and 8, none of which is a field of a setting, and three
  // different wire types: string, varint and empty nested message.
  ExpectUnknownKeptAfterKnown<qn::cfg::ConfigurationSetting>(
      Wire(setting), WireEncoder().String(2, "x").Varint(5, 1).Message(8, WireEncoder()).Bytes());

  qn::cfg::ConfigurationSetting nameOnly;
  nameOnly.set_name("a");
  // value is required, so a setting holding only its name is incomplete.
  EXPECT_FALSE(nameOnly.IsInitialized());
  qn::cfg::ConfigurationSetting checked;
  // ParseFromString, unlike ParsePartial, fails when required fields are missing, so the name-only
  // bytes are refused.
  EXPECT_FALSE(checked.ParseFromString(Wire(nameOnly)));

  // A setting whose value holds nothing is complete.
  qn::cfg::ConfigurationSetting unset;
  unset.set_name("a");
  // mutable_value creates an empty Variant and marks value present; Variant has no required
  // fields, so the setting is complete and writes a zero-length record under 9.
  unset.mutable_value();
  EXPECT_TRUE(unset.IsInitialized());
  EXPECT_WIRE(unset, WireEncoder().String(1, "a").Message(9, WireEncoder()).Bytes());
}

// Every field of a property definition is set, and the encoding must match the listed bytes
// exactly, written in ascending field number with 3 followed directly by 10.
TEST(CoreSchemaPropertiesTest, FullySetPropertyDefinitionMatchesGoldenBytes) {
  qn::cfg::CommonProperty property;
  property.set_name("gain");
  property.set_type("float");
  // default_value is a Variant, so the float 0.25 sits under member number 3 inside a nested
  // message under field 3.
  property.mutable_default_value()->set_float_value(0.25f);
  property.set_label("Gain");
  property.set_description("Amplifier gain");
  property.set_value_12("v12");
  property.set_category("audio/input");
  // priority is int32, so -3 is sign-extended and written as a 64-bit varint, which is why the
  // expected bytes cast int64_t{-3} to uint64_t.
  property.set_priority(-3);
  // false differs from the default true and is explicitly set, so it is written as Varint(15, 0)
  // instead of being left out.
  property.set_user_visible(false);
  property.set_value_16(true);
  qn::cfg::NamedMapFieldEntry* entry = property.mutable_metadata()->add_entries();
  entry->set_key("unit");
  entry->mutable_value()->set_string_value("dB");

  const std::string golden = WireEncoder()
                                 .String(1, "gain")
                                 .String(2, "float")
                                 .Message(3, WireEncoder().Float(3, 0.25f))
                                 .String(10, "Gain")
                                 .String(11, "Amplifier gain")
                                 .String(12, "v12")
                                 .String(13, "audio/input")
                                 .Varint(14, static_cast<uint64_t>(int64_t{-3}))
                                 .Varint(15, 0)
                                 .Varint(16, 1)
                                 .Message(17, WireEncoder().Message(1, Entry("unit", WireEncoder().String(1, "dB"))))
                                 .Bytes();
  EXPECT_WIRE(property, golden);

  qn::cfg::ConfigurationProperty wrapped;
  *wrapped.mutable_property() = property;
  // A nested message shares the length-delimited form of a string, so wrapping the golden bytes
  // with String(1, ...) gives the same bytes as Message(1, ...).
  EXPECT_WIRE(wrapped, WireEncoder().String(1, golden).Bytes());
}

// A catalogue with one element in each of its five lists, each element fully set, must serialise
// to the listed bytes, be complete, and round-trip unchanged through a parse.
TEST(CoreSchemaPropertiesTest, FullySetCatalogueMatchesGoldenBytes) {
  qn::cfg::CommonPropertyInfo info;
  qn::cfg::PropertyCategory* category = info.add_categories();
  category->set_path("p");
  category->set_label("P");
  category->set_value_3("c3");
  category->set_value_4(4);
  qn::cfg::Constant* constant = info.add_constants();
  constant->set_name("N");
  // The constant's value is a Variant holding an integer, written as Varint(2, 2) nested under
  // field 2 of the constant.
  constant->mutable_value()->set_integer_value(2);
  qn::cfg::SimpleType* simple = info.add_simple_types();
  simple->set_name("Percent");
  simple->set_base_type("integer");
  simple->mutable_default_value()->set_integer_value(50);
  simple->mutable_lower_limit()->set_integer_value(0);
  simple->mutable_upper_limit()->set_integer_value(100);
  // WRAP is 2 per the static_asserts above, so the golden bytes carry Varint(6, 2).
  simple->set_out_of_range_handling(qn::cfg::OUT_OF_RANGE_WRAP);
  qn::cfg::Enumeration* enumeration = info.add_enumerations();
  enumeration->set_name("Mode");
  qn::cfg::Enumerant* enumerant = enumeration->add_enumerants();
  enumerant->set_name("fast");
  enumerant->set_label("Fast");
  // Setting user_visible to false against its default true makes it appear as Varint(3, 0) inside
  // the enumerant.
  enumerant->set_user_visible(false);
  enumeration->set_default_value("fast");
  qn::cfg::ArrayType* array = info.add_array_types();
  array->set_name("Points");
  array->set_label("Points");
  array->set_description("d");
  array->set_element_type("float");
  // element_count is a Variant; here its string member holds "N", written as String(1, "N") nested
  // under field 5.
  array->mutable_element_count()->set_string_value("N");

  const std::string golden =
      WireEncoder()
          .Message(1, WireEncoder().String(1, "p").String(2, "P").String(3, "c3").Varint(4, 4))
          .Message(2, WireEncoder().String(1, "N").Message(2, WireEncoder().Varint(2, 2)))
          .Message(3, WireEncoder()
                          .String(1, "Percent")
                          .String(2, "integer")
                          .Message(3, WireEncoder().Varint(2, 50))
                          .Message(4, WireEncoder().Varint(2, 0))
                          .Message(5, WireEncoder().Varint(2, 100))
                          .Varint(6, 2))
          .Message(4, WireEncoder()
                          .String(1, "Mode")
                          .Message(2, WireEncoder().String(1, "fast").String(2, "Fast").Varint(3, 0))
                          .String(3, "fast"))
          .Message(5, WireEncoder()
                          .String(1, "Points")
                          .String(2, "Points")
                          .String(3, "d")
                          .String(4, "float")
                          .Message(5, WireEncoder().String(1, "N")))
          .Bytes();
  EXPECT_WIRE(info, golden);
  EXPECT_TRUE(info.IsInitialized());
  // Parsing the golden bytes and writing them again must reproduce them, so no field is lost or
  // reordered on the way back.
  EXPECT_WIRE(ParsePartial<qn::cfg::CommonPropertyInfo>(golden), golden);
}

// Each row gives a field number, whether that field is expected to be required, and one encoding
// of that field alone; ExpectRequiredFields works from these rows, and the rows marked true
// together form a complete message.
TEST(CoreSchemaPropertiesTest, RequiredFieldsOfDefinitionsAndSettings) {
  // An integer Variant used wherever a row needs message content; it goes through String because a
  // nested message shares the length-delimited form.
  const std::string variant = WireEncoder().Varint(2, 1).Bytes();
  {
    SCOPED_TRACE("NamedMapFieldEntry");
    ExpectRequiredFields<qn::cfg::NamedMapFieldEntry>(
        {{1, true, WireEncoder().String(1, "k").Bytes()}, {2, true, WireEncoder().String(2, variant).Bytes()}});
  }
  {
    SCOPED_TRACE("Constant");
    ExpectRequiredFields<qn::cfg::Constant>(
        {{1, true, WireEncoder().String(1, "c").Bytes()}, {2, true, WireEncoder().String(2, variant).Bytes()}});
  }
  {
    SCOPED_TRACE("SimpleType");
    ExpectRequiredFields<qn::cfg::SimpleType>({{1, true, WireEncoder().String(1, "s").Bytes()},
                                               {2, true, WireEncoder().String(2, "integer").Bytes()},
                                               {3, false, WireEncoder().String(3, variant).Bytes()},
                                               {4, false, WireEncoder().String(4, variant).Bytes()},
                                               {5, false, WireEncoder().String(5, variant).Bytes()},
                                               {6, false, WireEncoder().Varint(6, 0).Bytes()}});
  }
  {
    SCOPED_TRACE("Enumerant");
    ExpectRequiredFields<qn::cfg::Enumerant>({{1, true, WireEncoder().String(1, "e").Bytes()},
                                              {2, false, WireEncoder().String(2, "E").Bytes()},
                                              {3, false, WireEncoder().Varint(3, 1).Bytes()}});
  }
  {
    SCOPED_TRACE("Enumeration");
    ExpectRequiredFields<qn::cfg::Enumeration>(
        {{1, true, WireEncoder().String(1, "m").Bytes()},
         {2, false, WireEncoder().Message(2, WireEncoder().String(1, "e")).Bytes()},
         {3, false, WireEncoder().String(3, "e").Bytes()}});
  }
  {
    SCOPED_TRACE("ArrayType");
    ExpectRequiredFields<qn::cfg::ArrayType>({{1, true, WireEncoder().String(1, "a").Bytes()},
                                              {2, true, WireEncoder().String(2, "A").Bytes()},
                                              {3, false, WireEncoder().String(3, "d").Bytes()},
                                              {4, true, WireEncoder().String(4, "float").Bytes()},
                                              {5, false, WireEncoder().String(5, variant).Bytes()}});
  }
  {
    SCOPED_TRACE("PropertyCategory");
    ExpectRequiredFields<qn::cfg::PropertyCategory>({{1, true, WireEncoder().String(1, "p").Bytes()},
                                                     {2, true, WireEncoder().String(2, "P").Bytes()},
                                                     {3, false, WireEncoder().String(3, "x").Bytes()},
                                                     {4, false, WireEncoder().Varint(4, 9).Bytes()}});
  }
  // The CommonProperty rows are kept in a variable because ConfigurationProperty nests the same
  // definition as its field 1 through Join.
  const std::vector<WireField> property = {
      {1, true, WireEncoder().String(1, "p").Bytes()},      {2, true, WireEncoder().String(2, "t").Bytes()},
      {3, false, WireEncoder().String(3, variant).Bytes()}, {10, false, WireEncoder().String(10, "l").Bytes()},
      {11, false, WireEncoder().String(11, "d").Bytes()},   {12, false, WireEncoder().String(12, "x").Bytes()},
      {13, false, WireEncoder().String(13, "c").Bytes()},   {14, false, WireEncoder().Varint(14, 1).Bytes()},
      {15, false, WireEncoder().Varint(15, 1).Bytes()},     {16, false, WireEncoder().Varint(16, 0).Bytes()},
      {17, false, WireEncoder().Message(17, WireEncoder()).Bytes()}};
  {
    SCOPED_TRACE("CommonProperty");
    ExpectRequiredFields<qn::cfg::CommonProperty>(property);
  }
  {
    SCOPED_TRACE("ConfigurationProperty");
    ExpectRequiredFields<qn::cfg::ConfigurationProperty>({{1, true, WireEncoder().String(1, Join(property)).Bytes()}});
  }
  {
    SCOPED_TRACE("ConfigurationSetting");
    ExpectRequiredFields<qn::cfg::ConfigurationSetting>(
        {{1, true, WireEncoder().String(1, "s").Bytes()}, {9, true, WireEncoder().String(9, variant).Bytes()}});
  }
  {
    SCOPED_TRACE("CommonPropertyInfo");
    // The catalogue itself has no required field; each row supplies one element that is complete
    // on its own, so only the row's field is under test.
    ExpectRequiredFields<qn::cfg::CommonPropertyInfo>(
        {{1, false, WireEncoder().Message(1, WireEncoder().String(1, "p").String(2, "P")).Bytes()},
         {2, false, WireEncoder().Message(2, WireEncoder().String(1, "c").String(2, variant)).Bytes()},
         {3, false, WireEncoder().Message(3, WireEncoder().String(1, "s").String(2, "integer")).Bytes()},
         {4, false, WireEncoder().Message(4, WireEncoder().String(1, "m")).Bytes()},
         {5, false, WireEncoder().Message(5, WireEncoder().String(1, "a").String(2, "A").String(4, "f")).Bytes()}});
    // One incomplete element anywhere makes the catalogue incomplete.
    EXPECT_FALSE(ParsePartial<qn::cfg::CommonPropertyInfo>(WireEncoder().Message(2, WireEncoder().String(1, "c")).Bytes())
                     .IsInitialized());
    // An array type given name and element_type but no label under 2 is incomplete, and that makes
    // the whole catalogue incomplete.
    EXPECT_FALSE(
        ParsePartial<qn::cfg::CommonPropertyInfo>(WireEncoder().Message(5, WireEncoder().String(1, "a").String(4, "f")).Bytes())
            .IsInitialized());
  }
}

// Required fields of device messages, built bottom-up from complete inner encodings, plus checks
// that an incomplete nested element spoils the holder.
TEST(CoreSchemaPropertiesTest, RequiredFieldsOfDevicePropertyGroups) {
  // The smallest complete definition: name and type, the two required fields of CommonProperty.
  const std::string definition = WireEncoder().String(1, "p").String(2, "t").Bytes();
  const std::string deviceProperty = WireEncoder().String(1, definition).Bytes();
  // An entry needs both its name and its device property, which in turn needs the nested
  // definition.
  const std::string entry = WireEncoder().String(1, "e").String(2, deviceProperty).Bytes();
  const std::string channelMapping = WireEncoder().String(1, "a").String(2, "b").Bytes();
  {
    SCOPED_TRACE("DevicePropertyEntry");
    ExpectRequiredFields<qn::cfg::DevicePropertyEntry>(
        {{1, true, WireEncoder().String(1, "e").Bytes()}, {2, true, WireEncoder().String(2, deviceProperty).Bytes()}});
  }
  {
    SCOPED_TRACE("DevicePropertyGroup");
    ExpectRequiredFields<qn::cfg::DevicePropertyGroup>({{1, true, WireEncoder().String(1, "g").Bytes()},
                                                        {2, true, WireEncoder().String(2, "v2").Bytes()},
                                                        {3, false, WireEncoder().String(3, "v3").Bytes()},
                                                        {4, false, WireEncoder().String(4, entry).Bytes()},
                                                        {5, false, WireEncoder().String(5, channelMapping).Bytes()},
                                                        {6, false, WireEncoder().String(6, "v6").Bytes()}});
    const std::string head = WireEncoder().String(1, "g").String(2, "v2").Bytes();
    EXPECT_FALSE(ParsePartial<qn::cfg::DevicePropertyGroup>(head + WireEncoder().Message(4, WireEncoder().String(1, "e")).Bytes())
                     .IsInitialized());
    EXPECT_FALSE(ParsePartial<qn::cfg::DevicePropertyGroup>(head + WireEncoder().Message(5, WireEncoder().String(1, "a")).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("DeviceProperty");
    ExpectRequiredFields<qn::cfg::DeviceProperty>({{1, true, WireEncoder().String(1, definition).Bytes()},
                                                   {2, false, WireEncoder().String(2, "yes").Bytes()},
                                                   {3, false, WireEncoder().String(3, "always").Bytes()},
                                                   {4, false, WireEncoder().String(4, "v4").Bytes()}});
    // The nested definition has a name but no type, so the device property that holds it is
    // incomplete.
    EXPECT_FALSE(ParsePartial<qn::cfg::DeviceProperty>(WireEncoder().Message(1, WireEncoder().String(1, "p")).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("ChannelMessageMapping");
    ExpectRequiredFields<qn::cfg::ChannelMessageMapping>({{1, true, WireEncoder().String(1, "a").Bytes()},
                                                          {2, true, WireEncoder().String(2, "b").Bytes()},
                                                          {3, false, WireEncoder().String(3, "c").Bytes()},
                                                          {4, false, WireEncoder().String(4, "d").Bytes()},
                                                          {5, false, WireEncoder().String(5, "e").String(5, "f").Bytes()}});
  }
  // A complete field mapping leaves mapping_kind out, because that field is optional and defaults
  // to "simple".
  const std::string fieldMapping = WireEncoder().String(2, "f").String(3, "p").Bytes();
  {
    SCOPED_TRACE("MessagePropertyMapping");
    ExpectRequiredFields<qn::cfg::MessagePropertyMapping>(
        {{1, true, WireEncoder().String(1, "m").Bytes()}, {2, false, WireEncoder().String(2, fieldMapping).Bytes()}});
  }
  {
    SCOPED_TRACE("PropertyFieldMapping");
    // mapping_kind is the only optional field of PropertyFieldMapping; value_2 and value_3 are
    // both required.
    ExpectRequiredFields<qn::cfg::PropertyFieldMapping>({{1, false, WireEncoder().String(1, "linear").Bytes()},
                                                         {2, true, WireEncoder().String(2, "f").Bytes()},
                                                         {3, true, WireEncoder().String(3, "p").Bytes()}});
  }
}

// A named callback so each default check runs under its own trace label.
struct DefaultCase {
  const char* name;
  std::function<void()> check;
};

// Fields whose default is not zero or empty must read that default while unset, report no
// presence, be written only when set, and return to the default after Clear or their own clear_
// method.
TEST(CoreSchemaPropertiesTest, NonZeroDefaultsReadUnsetAndComeBackOnClear) {
  const DefaultCase cases[] = {
      {"SimpleType.out_of_range_handling",
       [] {
         qn::cfg::SimpleType m;
         EXPECT_EQ(m.out_of_range_handling(), qn::cfg::OUT_OF_RANGE_CLAMP);
         // The accessor gives CLAMP even though has_ reports the field unset; the default comes
         // from the schema, not from the bytes.
         EXPECT_FALSE(m.has_out_of_range_handling());
         m.set_out_of_range_handling(qn::cfg::OUT_OF_RANGE_NONE);
         // NONE is 0, yet it is written because it was set explicitly and presence is tracked, not
         // the value.
         EXPECT_WIRE(m, WireEncoder().Varint(6, 0).Bytes());
         m.Clear();
         // After Clear the accessor is back on CLAMP and nothing is written.
         EXPECT_EQ(m.out_of_range_handling(), qn::cfg::OUT_OF_RANGE_CLAMP);
         EXPECT_WIRE(m, "");
       }},
      {"Enumerant.user_visible",
       [] {
         // Parsing only the name leaves user_visible unset, so it reads true from its default.
         qn::cfg::Enumerant m = ParsePartial<qn::cfg::Enumerant>(WireEncoder().String(1, "e").Bytes());
         EXPECT_TRUE(m.user_visible());
         EXPECT_FALSE(m.has_user_visible());
         m.set_user_visible(false);
         m.Clear();
         EXPECT_TRUE(m.user_visible());
       }},
      {"CommonProperty.user_visible and value_16",
       [] {
         qn::cfg::CommonProperty m =
             ParsePartial<qn::cfg::CommonProperty>(WireEncoder().String(1, "p").String(2, "t").Bytes());
         EXPECT_TRUE(m.user_visible());
         // value_16 sits beside user_visible but defaults to false, so the two have opposite
         // defaults.
         EXPECT_FALSE(m.value_16());
         EXPECT_FALSE(m.has_user_visible());
         m.set_user_visible(false);
         m.set_value_16(true);
         m.Clear();
         EXPECT_TRUE(m.user_visible());
         EXPECT_FALSE(m.value_16());
         EXPECT_WIRE(m, "");
       }},
      {"PropertyFieldMapping.mapping_kind",
       [] {
         qn::cfg::PropertyFieldMapping m;
         EXPECT_EQ(m.mapping_kind(), "simple");
         EXPECT_FALSE(m.has_mapping_kind());
         // The fresh mapping reads "simple" but is incomplete, because value_2 and value_3 are
         // required.
         EXPECT_FALSE(m.IsInitialized());
         m.set_value_2("f");
         m.set_value_3("p");
         EXPECT_TRUE(m.IsInitialized());
         // The default "simple" is not written, since mapping_kind was never set.
         EXPECT_WIRE(m, WireEncoder().String(2, "f").String(3, "p").Bytes());

         m.mutable_mapping_kind()->append("-changed");
         EXPECT_EQ(m.mapping_kind(), "simple-changed");
         EXPECT_EQ(qn::cfg::PropertyFieldMapping().mapping_kind(), "simple");
         EXPECT_EQ(qn::cfg::PropertyFieldMapping::default_instance().mapping_kind(), "simple");
         m.Clear();
         EXPECT_EQ(m.mapping_kind(), "simple");
         EXPECT_FALSE(m.has_mapping_kind());
         m.set_mapping_kind("linear");
         // clear_mapping_kind restores "simple" just as Clear does for the whole message.
         m.clear_mapping_kind();
         EXPECT_EQ(m.mapping_kind(), "simple");
       }},
  };
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

// Numbers 0 to 2 parse into out_of_range_handling; 3 and 300 are outside the enum, so the field
// stays unset and reads CLAMP, while the raw record is kept and written again after the known
// fields.
TEST(CoreSchemaPropertiesTest, OutOfRangeHandlingOutsideTheEnumIsKeptUnknown) {
  const std::string head = WireEncoder().String(1, "s").String(2, "integer").Bytes();
  // Each valid number must set the field and read back unchanged when cast to an integer.
  for (const uint64_t value : {0, 1, 2}) {
    SCOPED_TRACE(value);
    const qn::cfg::SimpleType m = ParsePartial<qn::cfg::SimpleType>(head + WireEncoder().Varint(6, value).Bytes());
    EXPECT_TRUE(m.has_out_of_range_handling());
    EXPECT_EQ(static_cast<uint64_t>(m.out_of_range_handling()), value);
  }
  for (const uint64_t value : {3, 300}) {
    SCOPED_TRACE(value);
    const std::string refused = WireEncoder().Varint(6, value).Bytes();
    const qn::cfg::SimpleType m = ParsePartial<qn::cfg::SimpleType>(refused + head);
    EXPECT_FALSE(m.has_out_of_range_handling());
    EXPECT_EQ(m.out_of_range_handling(), qn::cfg::OUT_OF_RANGE_CLAMP);
    EXPECT_WIRE(m, head + refused);
  }
  // The validity function also rejects -1 and 3, just below and just above the range 0 to 2.
  EXPECT_FALSE(qn::cfg::OutOfRangeHandling_IsValid(-1));
  EXPECT_FALSE(qn::cfg::OutOfRangeHandling_IsValid(3));
}

// Numbers 4, 6 and 9 lie in CommonProperty's gap between 3 and 10 and use three wire types:
// varint, string and fixed 32-bit; each must be kept as unknown data.
TEST(CoreSchemaPropertiesTest, GapNumbersAreKeptAsUnknownFields) {
  ExpectUnknownKeptAfterKnown<qn::cfg::CommonProperty>(
      WireEncoder().String(1, "p").String(2, "t").String(10, "l").Bytes(),
      WireEncoder().Varint(4, 1).String(6, "six").Fixed32(9, 9).Bytes());
  // A declared number under another wire type is no field either.
  ExpectUnknownKeptAfterKnown<qn::cfg::CommonProperty>(WireEncoder().String(1, "p").String(2, "t").Bytes(),
                                                       WireEncoder().Varint(2, 5).Bytes());
}

}  // namespace
