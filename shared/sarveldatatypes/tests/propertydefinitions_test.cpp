/*
 * Tests property definition parsing against a registry filled from kTypes. The cases cover how a
 * property's type and default are completed, its label and description defaults, metadata, and the
 * synthetic simple types made from range keys. They also cover the walk over a Properties object
 * by ParseProperties, which calls back once per parsed record and rolls the registry back when the
 * walk fails. A LogCapture around each parse lets the tests compare the exact warning and error
 * text, one message per line.
 */
#include "propertydefinitions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "definitiondocuments.h"
#include "logcapture.h"
#include "propertyutils.h"
#include "variantutils.h"

namespace {

using qn::cfg::CommonProperty;

// Types that the property cases refer to.
const char kTypes[] = R"({
  "EnumerationTypes": {"Speed": {"Values": ["Slow", "Fast"]},
                       "Mode": {"Values": ["Auto", "Manual"], "Default": "Manual"}},
  "SimpleTypes": [{"Name": "gainType", "BaseType": "float"}],
  "ArrayTypes": [{"Name": "samples", "ElementType": "float"}],
  "PropertyCategories": [{"Path": "Display", "Label": "Display"}]
})";

// Each test gets a fresh registry, because parses can register synthetic simple types that later
// tests must not see.
class PropertyDefinitionsTest : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before the body runs, so no case runs against a half-filled
  // registry.
  void SetUp() override { ASSERT_TRUE(ParsePropertyTypes(JsonOf(kTypes), registry_)); }

  // Parses one property object named `name`; the completed record lands in `property`.
  bool Parse(const std::string& name, const std::string& object, CommonProperty& property) {
    // Tests reuse one property object across parses, so it is cleared first; otherwise a Label or
    // Category from an earlier parse would stay in the record.
    property.Clear();
    // The context string becomes the prefix of each message, e.g. "Props 'p' has undefined type
    // 'mystery'".
    return ParseCommonProperty("Props '" + name + "'", name, JsonOf(object), registry_, property);
  }

  PropertyTypeRegistry registry_;
};

// One row of the completion table: the input object, the expected return value, and the record and
// log text expected afterwards.
struct PropertyCase {
  const char* object;
  bool parsed;
  const char* type;     // the completed type
  const char* value;    // the completed default as display text, "-" for none
  const char* problems; // every warning and error, one per line
};

TEST_F(PropertyDefinitionsTest, CompletesTypeAndDefault) {
  // Reading the rows: a Default alone sets the type (3 gives integer, [1.5, 2] gives floatList). A
  // Type alone takes that type's default: the first value "Slow" for Speed, the declared "Manual"
  // for Mode, and 0 from gainType's float base. For "mystery" both problems are logged and the
  // type is still kept. A string default "12" is accepted for integer, but "abc" logs the
  // conversion failure before the mismatch.
  const PropertyCase cases[] = {
      {R"({"Default": 3})", true, "integer", "3", ""},
      {R"({"Default": [1.5, 2]})", true, "floatList", "[1.5, 2]", ""},
      {R"({"Default": "x"})", true, "string", "x", ""},
      {R"({"Type": "vec3"})", true, "vec3", "[0, 0, 0]", ""},
      {R"({"Type": "any"})", true, "any", "-", ""},
      {R"({"Type": "samples"})", true, "samples", "-", ""},
      {R"({"Type": "Speed"})", true, "Speed", "Slow", ""},
      {R"({"Type": "Mode"})", true, "Mode", "Manual", ""},
      {R"({"Type": "gainType"})", true, "gainType", "0", ""},
      {R"({"Type": "mystery"})", false, "mystery", "-",
       "Props 'p' has undefined type 'mystery'\nProps 'p' should have a Default (I can't guess for type mystery)\n"},
      {R"({})", false, "", "-", "Props 'p' should have a Type or Default\n"},
      {R"({"Type": "Speed", "Default": ""})", true, "Speed", "", ""},
      {R"({"Type": "Speed", "Default": "Fast"})", true, "Speed", "Fast", ""},
      {R"({"Type": "Speed", "Default": "fast"})", false, "Speed", "fast",
       "Props 'p' has unknown value 'fast' for enumeration Speed\n"},
      {R"({"Type": "Speed", "Default": 1})", false, "Speed", "1",
       "Props 'p' should have a string value for enumeration Speed\n"},
      {R"({"Type": "integer", "Default": "12"})", true, "integer", "12", ""},
      {R"({"Type": "integer", "Default": "abc"})", false, "integer", "abc",
       "Unexpected value for integer: abc\nProps 'p' has mismatched Type integer and Default abc\n"},
      {R"({"Type": "integer", "Default": 1.5})", false, "integer", "1.5",
       "Props 'p' has mismatched Type integer and Default 1.5\n"},
      {R"({"Type": "gainType", "Default": 2})", true, "gainType", "2", ""},
      {R"({"Type": "rgb", "Default": [1, 0, 0]})", true, "rgb", "[1, 0, 0]", ""},
      {R"({"Default": null})", false, "", "-", "Props 'p' cannot contain null value\n"},
  };
  for (const PropertyCase& c : cases) {
    SCOPED_TRACE(c.object);
    // A new capture per case, so ProblemText holds only this case's messages.
    LogCapture log;
    CommonProperty property;
    EXPECT_EQ(c.parsed, Parse("p", c.object, property));
    EXPECT_EQ(c.problems, log.ProblemText());
    EXPECT_EQ(c.type, property.type());
    // "-" stands for an absent default, which keeps it apart from the Speed row whose default is
    // present and empty.
    EXPECT_EQ(c.value, property.has_default_value() ? ConvertVariantToString(property.default_value(), false)
                                                    : std::string("-"));
  }
}

// The JSON 2 is an integer, but it is stored as a float because gainType's base is float; the
// display text "2" in the table above cannot show that.
TEST_F(PropertyDefinitionsTest, CoercedDefaultTakesTheBaseTypesKind) {
  CommonProperty property;
  ASSERT_TRUE(Parse("gain", R"({"Type": "gainType", "Default": 2})", property));
  EXPECT_EQ(qn::cfg::Variant::kFloatValue, property.default_value().value_case());
}

// With no Label the name becomes the label: "maxSpeed" is kept as is, while "MaxSpeed" gives "Max
// speed". Description and UserVisible are filled in explicitly, so their has_ flags are set even
// at their default values.
TEST_F(PropertyDefinitionsTest, LabelsDescriptionsAndVisibility) {
  CommonProperty property;
  ASSERT_TRUE(Parse("maxSpeed", R"({"Default": 1})", property));
  EXPECT_EQ("maxSpeed", property.label());
  EXPECT_TRUE(property.has_description());
  EXPECT_EQ("", property.description());
  EXPECT_TRUE(property.has_user_visible());
  EXPECT_TRUE(property.user_visible());

  ASSERT_TRUE(Parse("MaxSpeed", R"({"Default": 1})", property));
  EXPECT_EQ("Max speed", property.label());

  // An explicit empty Label is kept as set and empty; it is not replaced by a label built from the
  // name.
  ASSERT_TRUE(Parse("gain", R"({"Default": 1, "Label": "", "Description": "How loud", "UserVisible": false,
                               "Priority": 7, "Category": "Display"})",
                    property));
  EXPECT_TRUE(property.has_label());
  EXPECT_EQ("", property.label());
  EXPECT_EQ("How loud", property.description());
  EXPECT_FALSE(property.user_visible());
  EXPECT_EQ(7, property.priority());
  EXPECT_EQ("Display", property.category());
  // The parse must leave these fields unset when the object does not give them.
  EXPECT_FALSE(property.has_value_12());
  EXPECT_FALSE(property.has_value_16());
  EXPECT_FALSE(property.has_metadata());

  // Keys go through the library's conversions: a number read as a label is its text.
  ASSERT_TRUE(Parse("gain", R"({"Default": 1, "Label": 42})", property));
  EXPECT_EQ("42", property.label());
}

// An undefined category is a raw warning rather than an error: the parse succeeds and the unknown
// path is stored unchanged.
TEST_F(PropertyDefinitionsTest, UndefinedCategoryWarnsAndIsKept) {
  LogCapture log;
  CommonProperty property;
  ASSERT_TRUE(Parse("gain", R"({"Default": 1, "Category": "Audio"})", property));
  const std::vector<CapturedRecord> problems = log.Problems();
  ASSERT_EQ(1u, problems.size());
  EXPECT_EQ("Props 'gain' has undefined category 'Audio'", problems[0].message);
  EXPECT_TRUE(problems[0].raw);
  EXPECT_EQ(LOG_WARNING, problems[0].level);
  EXPECT_EQ("Audio", property.category());
}

// Metadata members are stored sorted by name, so "z", written first, ends up after "a".
TEST_F(PropertyDefinitionsTest, MetadataKeepsEveryMemberInNameOrder) {
  LogCapture log;
  CommonProperty property;
  ASSERT_TRUE(Parse("gain", R"({"Default": 1, "Metadata": {"z": [1, 2], "a": {"b": true}}})", property));
  ASSERT_EQ(2, property.metadata().entries_size());
  EXPECT_EQ("a", property.metadata().entries(0).key());
  // The map is wrapped in a Variant so that ConvertVariantToString can render it; nested values
  // keep their JSON shape.
  EXPECT_EQ("{\"a\": {\"b\": true}, \"z\": [1, 2]}",
            [&] {
              qn::cfg::Variant map;
              *map.mutable_named_map_value() = property.metadata();
              return ConvertVariantToString(map, false);
            }());
  EXPECT_TRUE(log.Has("processing Metadata"));

  // The log is cleared between sub-cases, so ProblemText covers only the next parse.
  log.Clear();
  EXPECT_FALSE(Parse("gain", R"({"Default": 1, "Metadata": [1]})", property));
  EXPECT_EQ("Metadata is not an object\n", log.ProblemText());
  log.Clear();
  // A null nested inside Metadata fails with the same message as a null Default.
  EXPECT_FALSE(Parse("gain", R"({"Default": 1, "Metadata": {"x": null}})", property));
  EXPECT_EQ("Props 'gain' cannot contain null value\n", log.ProblemText());
}

// Range keys replace the declared type with "<name>SimpleType" ("gain" gives "gainSimpleType"),
// and the default 2 is converted to that type's float base.
TEST_F(PropertyDefinitionsTest, RangeKeysMakeASyntheticSimpleType) {
  LogCapture log;
  CommonProperty property;
  ASSERT_TRUE(Parse("gain", R"({"Type": "float", "Default": 2, "LowerLimit": 0, "UpperLimit": 10})", property))
      << log.ProblemText();
  EXPECT_EQ("gainSimpleType", property.type());
  EXPECT_EQ(qn::cfg::Variant::kFloatValue, property.default_value().value_case());
  EXPECT_EQ(2.0f, property.default_value().float_value());
  EXPECT_TRUE(log.Has("Created synthetic SimpleType 'gainSimpleType' for 'gain'"));

  // The synthetic type is registered with the limits converted to float and with no default of its
  // own; the default stays on the property.
  const qn::cfg::SimpleType* synthetic = registry_.GetSimpleTypeRegistry().Find("gainSimpleType");
  ASSERT_NE(nullptr, synthetic);
  EXPECT_EQ("float", synthetic->base_type());
  EXPECT_EQ(0.0f, synthetic->lower_limit().float_value());
  EXPECT_EQ(10.0f, synthetic->upper_limit().float_value());
  EXPECT_FALSE(synthetic->has_default_value());

  // The same property again (a second document): refused, the first synthetic type stays.
  log.Clear();
  // The registry is shared with the first parse, so this "gain" collides with the existing
  // gainSimpleType. The parse is refused, and the same object stays registered, still with base
  // float.
  EXPECT_FALSE(Parse("gain", R"({"Type": "integer", "LowerLimit": 5, "UpperLimit": 6})", property));
  EXPECT_EQ("Props 'gain' unexpectedly overlaps another simple type (gainSimpleType); make an explicit type or fix "
            "this bug\n",
            log.ProblemText());
  EXPECT_EQ(synthetic, registry_.GetSimpleTypeRegistry().Find("gainSimpleType"));
  EXPECT_EQ("float", synthetic->base_type());
}

// The limit "low" fails the integer conversion, so the parse fails and countSimpleType is never
// registered.
TEST_F(PropertyDefinitionsTest, SyntheticTypeWithBadLimitsIsNotRegistered) {
  LogCapture log;
  CommonProperty property;
  EXPECT_FALSE(Parse("count", R"({"Type": "integer", "Default": 1, "LowerLimit": "low"})", property));
  EXPECT_EQ("Unexpected value for integer: low\nProps 'count' has mismatched Type integer and Lower Limit low\n",
            log.ProblemText());
  EXPECT_EQ(nullptr, registry_.GetSimpleTypeRegistry().Find("countSimpleType"));
}

// A key of the wrong JSON kind ends the parse with an error naming the key. 4294967296 is 2^32,
// which is outside the 32-bit integer range.
TEST_F(PropertyDefinitionsTest, KeysOfTheWrongKindEndTheParse) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"Default": 1, "Label": [1]})", "Props 'p': Label cannot be read as text\n"},
      {R"({"Default": 1, "Description": {}})", "Props 'p': Description cannot be read as text\n"},
      {R"({"Type": ["float"]})", "Props 'p': Type cannot be read as text\n"},
      {R"({"Default": 1, "UserVisible": "no"})", "Props 'p': UserVisible cannot be read as a boolean\n"},
      {R"({"Default": 1, "Category": {"Path": "Display"}})", "Props 'p': Category cannot be read as text\n"},
      {R"({"Default": 1, "Priority": "high"})", "Props 'p': Priority cannot be read as a 32-bit integer\n"},
      {R"({"Default": 1, "Priority": 4294967296})", "Props 'p': Priority cannot be read as a 32-bit integer\n"},
  };
  // Each case gets its own capture and record, so messages do not carry over between cases.
  for (const auto& [object, problems] : cases) {
    SCOPED_TRACE(object);
    LogCapture log;
    CommonProperty property;
    EXPECT_FALSE(Parse("p", object, property));
    EXPECT_EQ(problems, log.ProblemText());
  }
}

// Members are visited in name order, not document order: zoom, brightness, mode are handed out as
// brightness, mode, zoom. The callback gets each member's raw JSON object and a fully initialized
// record.
TEST_F(PropertyDefinitionsTest, ParsePropertiesWalksMembersInNameOrder) {
  const Json::Value root = JsonOf(R"({"Properties": {
      "zoom": {"Default": 1.5},
      "brightness": {"Type": "float", "LowerLimit": 0, "UpperLimit": 1},
      "mode": {"Type": "Mode"}}})");
  LogCapture log;
  std::vector<std::string> names;
  ASSERT_TRUE(ParseProperties("Camera", root, "Properties", registry_,
                              [&names](const Json::Value& value, const CommonProperty& property) {
                                EXPECT_TRUE(value.isObject());
                                EXPECT_TRUE(property.IsInitialized());
                                names.push_back(property.name());
                                return true;
                              }));
  EXPECT_EQ((std::vector<std::string>{"brightness", "mode", "zoom"}), names);
  EXPECT_TRUE(log.Has("processing Camera 'brightness'..."));
  // The walk succeeded, so brightness's synthetic type stays registered after it.
  EXPECT_NE(nullptr, registry_.GetSimpleTypeRegistry().Find("brightnessSimpleType"));
}

// A missing key and a null value both mean there are no properties: the callback is never called
// and only a non-problem note is logged. A value of the wrong kind is an error and the walk fails.
TEST_F(PropertyDefinitionsTest, ParsePropertiesWithoutTheKeyIsFine) {
  LogCapture log;
  int calls = 0;
  auto count = [&calls](const Json::Value&, const CommonProperty&) { return ++calls, true; };
  EXPECT_TRUE(ParseProperties("Camera", JsonOf("{}"), "Properties", registry_, count));
  EXPECT_TRUE(ParseProperties("Camera", JsonOf(R"({"Properties": null})"), "Properties", registry_, count));
  EXPECT_EQ(0, calls);
  EXPECT_TRUE(log.Has("Camera: no Properties found"));
  EXPECT_TRUE(log.Problems().empty());

  EXPECT_FALSE(ParseProperties("Camera", JsonOf(R"({"Properties": [1]})"), "Properties", registry_, count));
  EXPECT_EQ("Camera: Properties is expected to be an object\n", log.ProblemText());
}

// A failed parse stops at the failure and puts the registry back, except for what records
// already handed out name: "a" has the synthetic type aSimpleType, which must stay registered
// whether the callback then took the record or refused it.
TEST_F(PropertyDefinitionsTest, FailedParseStopsAtTheFailureAndKeepsWhatWasHandedOut) {
  // In name order, "a" parses and gets a synthetic type, "b" parses, and "c" fails because it has
  // neither Type nor Default.
  const Json::Value root = JsonOf(R"({"Properties": {
      "a": {"Type": "float", "LowerLimit": 0, "UpperLimit": 1},
      "b": {"Default": 1},
      "c": {}}})");
  struct FailureCase {
    const char* name;
    bool accept;
    std::vector<std::string> handed;
    const char* problems;
  };
  // When the callback refuses "a", the walk stops at once without logging a problem, so "b" and
  // "c" are never reached.
  const FailureCase cases[] = {
      {"late property fails", true, {"a", "b"}, "Camera 'c' should have a Type or Default\n"},
      {"callback refuses", false, {"a"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A registry per case, because each walk changes the registry it is given.
    PropertyTypeRegistry registry;
    ASSERT_TRUE(ParsePropertyTypes(JsonOf(kTypes), registry));
    // Snapshot taken before the walk; afterwards the only difference allowed is the kept synthetic
    // type.
    RegistryView expected = ViewOf(registry);
    LogCapture log;
    std::vector<CommonProperty> handed;
    EXPECT_FALSE(ParseProperties("Camera", root, "Properties", registry,
                                 [&handed, &c](const Json::Value&, const CommonProperty& property) {
                                   handed.push_back(property);
                                   return c.accept;
                                 }));
    EXPECT_EQ(c.problems, log.ProblemText());
    std::vector<std::string> names;
    for (const CommonProperty& property : handed) names.push_back(property.name());
    EXPECT_EQ(c.handed, names);
    ASSERT_FALSE(handed.empty());
    EXPECT_EQ("aSimpleType", handed[0].type());
    const qn::cfg::SimpleType* kept = registry.GetSimpleTypeRegistry().Find("aSimpleType");
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ("float", kept->base_type());
    EXPECT_EQ(1.0f, kept->upper_limit().float_value());
    // Each entry pairs the object's pointer with its serialized bytes, so the kept type must match
    // in both identity and content.
    expected["SimpleType:aSimpleType"] = {kept, kept->SerializePartialAsString()};
    EXPECT_EQ(expected, ViewOf(registry));
  }
}

// A property whose parse fails after its synthetic type was made was never handed out: the
// type goes with the failed parse.
TEST_F(PropertyDefinitionsTest, SyntheticTypeOfAFailedPropertyGoes) {
  // The synthetic type is made from LowerLimit, then the Default "many" fails the integer
  // conversion, so "a" is never handed out.
  const Json::Value root = JsonOf(R"({"Properties": {
      "a": {"Type": "integer", "Default": "many", "LowerLimit": 0}}})");
  const RegistryView before = ViewOf(registry_);
  LogCapture log;
  int calls = 0;
  EXPECT_FALSE(ParseProperties("Camera", root, "Properties", registry_,
                               [&calls](const Json::Value&, const CommonProperty&) { return ++calls, true; }));
  EXPECT_EQ(0, calls);
  // The registry comes back unchanged, synthetic type included.
  EXPECT_EQ(before, ViewOf(registry_));
}

// The mere presence of any of the three keys counts, even with a null value; a value that is not
// an object has no range info.
TEST_F(PropertyDefinitionsTest, HasRangeInfo) {
  EXPECT_TRUE(HasRangeInfo(JsonOf(R"({"LowerLimit": null})")));
  EXPECT_TRUE(HasRangeInfo(JsonOf(R"({"UpperLimit": 1})")));
  EXPECT_TRUE(HasRangeInfo(JsonOf(R"({"OutOfRangeHandling": "wrap"})")));
  EXPECT_FALSE(HasRangeInfo(JsonOf(R"({"Default": 1})")));
  EXPECT_FALSE(HasRangeInfo(JsonOf("[1]")));
}

}  // namespace
