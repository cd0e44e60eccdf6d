/*
 * Checks how ParsePropertyTypes and the section parsers it builds on turn a JSON definition
 * document into entries of a PropertyTypeRegistry and what they log, and how MakeLabelFromName and
 * ResolveRelativePathPropertyValue derive labels and paths. Each test builds a fresh registry and
 * a LogCapture, parses text through JsonOf, then inspects the registry with Find or ViewOf and
 * compares the captured problem records. The redefinition tests parse more than once into one
 * registry and expect a refused parse to leave ViewOf exactly as it was, even where earlier
 * sections of the same document had already replaced entries. The path test runs in a forked child
 * because the home and configuration folders are cached per process.
 */
#include "propertyutils.h"

#include <gtest/gtest.h>

#include <string>

#include "definitiondocuments.h"
#include "forkedchild.h"
#include "logcapture.h"
#include "osutils.h"
#include "temphome.h"
#include "variantutils.h"

namespace {

// An empty object, a JSON null and a document whose every section is null must all parse, register
// nothing and log no problem.
TEST(PropertyTypesTest, EmptyAndNullSectionsRegisterNothing) {
  for (const char* document : {"{}", "null",
                               R"({"Constants": null, "EnumerationTypes": null, "SimpleTypes": null,
                                   "ArrayTypes": null, "PropertyCategories": null})"}) {
    // The three documents share one loop body, so the document text is attached to any failure to
    // tell them apart.
    SCOPED_TRACE(document);
    LogCapture log;
    PropertyTypeRegistry registry;
    EXPECT_TRUE(ParsePropertyTypes(JsonOf(document), registry));
    EXPECT_TRUE(ViewOf(registry).empty());
    EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
  }
}

// One document reaching every section: both enumeration spellings (Values and Enums), a simple
// type whose UpperLimit is text, and the three ElementCount forms, an integer, resizable and a
// constant name.
TEST(PropertyTypesTest, ReadsEverySection) {
  const Json::Value root = JsonOf(R"({
    "Constants": {"MAX": 4, "NAME": "unit", "SCALE": [1.5, 2]},
    "EnumerationTypes": {
      "Speed": {"Values": ["Slow", "Fast", 3, true, null], "Default": "Fast"},
      "Mode": {"Enums": [{"Name": "AutoFocus"}, {"Name": "Manual", "Label": "By hand", "UserVisible": false}]}
    },
    "SimpleTypes": [
      {"Name": "gainType", "BaseType": "float", "Default": 1, "LowerLimit": 0, "UpperLimit": "10",
       "OutOfRangeHandling": "WRAP"},
      {"Name": "countType", "BaseType": "integer", "LowerLimit": "5"}
    ],
    "ArrayTypes": [
      {"Name": "fixed_list", "ElementType": "float", "ElementCount": 4},
      {"Name": "free", "Label": "Free list", "Description": "any length", "ElementType": "x",
       "ElementCount": "resizable"},
      {"Name": "bounded", "ElementType": "integer", "ElementCount": "MAX"}
    ],
    "PropertyCategories": [{"Path": "Display", "Label": "Display settings"}, {"Path": "Audio", "Label": ""}]
  })");
  LogCapture log;
  PropertyTypeRegistry registry;
  // Asserted rather than expected, since every Find below would be meaningless after a failed
  // parse.
  ASSERT_TRUE(ParsePropertyTypes(root, registry)) << log.ProblemText();
  EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
  // Progress lines are captured as well, one per section and one per named entry ending in an
  // ellipsis, yet they must not appear among Problems.
  EXPECT_TRUE(log.Has("processing Constants"));
  EXPECT_TRUE(log.Has("processing SimpleTypes[gainType]..."));
  EXPECT_TRUE(log.Has("processing ArrayTypes[bounded]..."));

  const qn::cfg::Constant* scale = registry.GetConstantRegistry().Find("SCALE");
  ASSERT_NE(nullptr, scale);
  // The mixed list 1.5 and 2 becomes a float list, so the integer 2 shows as 2 in the unquoted
  // display.
  EXPECT_EQ("[1.5, 2]", ConvertVariantToString(scale->value(), false));
  EXPECT_EQ(qn::cfg::Variant::kFloatListValue, scale->value().value_case());

  const qn::cfg::Enumeration* speed = registry.GetEnumerationRegistry().Find("Speed");
  ASSERT_NE(nullptr, speed);
  // Values keeps all five items whatever their JSON kind: 3 becomes the name '3', true gets the
  // label 'true', and null yields an enumerant with an empty name.
  ASSERT_EQ(5, speed->enumerants_size());
  EXPECT_EQ("3", speed->enumerants(2).name());
  EXPECT_EQ("true", speed->enumerants(3).label());
  EXPECT_EQ("", speed->enumerants(4).name());
  EXPECT_EQ("Fast", speed->default_value());
  const qn::cfg::Enumeration* mode = registry.GetEnumerationRegistry().Find("Mode");
  ASSERT_NE(nullptr, mode);
  // With no Label the label is derived from the name, AutoFocus becoming 'Auto focus', and
  // UserVisible defaults to true.
  EXPECT_EQ("Auto focus", mode->enumerants(0).label());
  EXPECT_TRUE(mode->enumerants(0).user_visible());
  EXPECT_EQ("By hand", mode->enumerants(1).label());
  EXPECT_FALSE(mode->enumerants(1).user_visible());
  // With no Default key the default stays unset instead of falling back to the first enumerant.
  EXPECT_FALSE(mode->has_default_value());

  const qn::cfg::SimpleType* gain = registry.GetSimpleTypeRegistry().Find("gainType");
  ASSERT_NE(nullptr, gain);
  EXPECT_EQ(qn::cfg::OUT_OF_RANGE_WRAP, gain->out_of_range_handling());
  EXPECT_EQ(qn::cfg::Variant::kIntegerValue, gain->default_value().value_case());  // stored, not coerced
  // Limits, unlike the default, are coerced to the float base type: integer 0 and the text '10'
  // both become float values.
  EXPECT_EQ(0.0f, gain->lower_limit().float_value());
  EXPECT_EQ(10.0f, gain->upper_limit().float_value());
  const qn::cfg::SimpleType* count = registry.GetSimpleTypeRegistry().Find("countType");
  ASSERT_NE(nullptr, count);
  // The text '5' is coerced to integer 5 because the base type is integer.
  EXPECT_EQ(5, count->lower_limit().integer_value());
  // Without OutOfRangeHandling the field stays unset.
  EXPECT_FALSE(count->has_out_of_range_handling());

  const qn::cfg::ArrayType* fixed = registry.GetArrayTypeRegistry().Find("fixed_list");
  ASSERT_NE(nullptr, fixed);
  // The label replaces the underscore with a space, and a description is present although the
  // document gives none.
  EXPECT_EQ("fixed list", fixed->label());
  EXPECT_TRUE(fixed->has_description());
  EXPECT_EQ(4, fixed->element_count().integer_value());
  const qn::cfg::ArrayType* free = registry.GetArrayTypeRegistry().Find("free");
  ASSERT_NE(nullptr, free);
  // The text resizable leaves element_count unset, and an ElementType of x that names no
  // registered type is still accepted.
  EXPECT_FALSE(free->has_element_count());
  EXPECT_EQ("any length", free->description());
  // A constant name is stored as its text, not replaced by the constant's value 4.
  EXPECT_EQ("MAX", registry.GetArrayTypeRegistry().Find("bounded")->element_count().string_value());

  ASSERT_NE(nullptr, registry.GetCategoryRegistry().Find("Audio"));
  EXPECT_EQ("Display settings", registry.GetCategoryRegistry().Find("Display")->label());

  // What a device publishes: everything, initialised.
  qn::cfg::CommonPropertyInfo catalogue;
  // The counts mirror the document: three constants, two enumerations, two simple types, three
  // array types and two categories, all with required fields set.
  registry.ExportTo(catalogue);
  EXPECT_TRUE(catalogue.IsInitialized());
  EXPECT_EQ(3, catalogue.constants_size());
  EXPECT_EQ(2, catalogue.enumerations_size());
  EXPECT_EQ(2, catalogue.simple_types_size());
  EXPECT_EQ(3, catalogue.array_types_size());
  EXPECT_EQ(2, catalogue.categories_size());
}

// When both Values and Enums are present only Values is read, and an empty Values list gives an
// enumeration with zero enumerants rather than an error.
TEST(PropertyTypesTest, ValuesWinOverEnumsAndEmptyValuesGiveNoEnumerants) {
  PropertyTypeRegistry registry;
  ASSERT_TRUE(ParsePropertyTypes(JsonOf(R"({"EnumerationTypes": {
      "Both": {"Values": ["A"], "Enums": [{"Name": "B"}]},
      "None": {"Values": []}}})"),
                                 registry));
  EXPECT_EQ("A", registry.GetEnumerationRegistry().Find("Both")->enumerants(0).name());
  EXPECT_EQ(1, registry.GetEnumerationRegistry().Find("Both")->enumerants_size());
  EXPECT_EQ(0, registry.GetEnumerationRegistry().Find("None")->enumerants_size());
}

// The label check applies to a visible enumerant against every earlier label, hidden or not, while
// a hidden enumerant may repeat any label; so only the second document, where the visible B
// follows a hidden A, is refused.
TEST(PropertyTypesTest, HiddenEnumerantsMayShareALabel) {
  LogCapture log;
  PropertyTypeRegistry registry;
  EXPECT_TRUE(ParsePropertyTypes(JsonOf(R"({"EnumerationTypes": {"E": {"Enums": [
      {"Name": "A", "Label": "Same"}, {"Name": "B", "Label": "Same", "UserVisible": false}]}}})"),
                                 registry));
  // Enumerations may be replaced, so the reused label is the only problem reported for this second
  // parse of E.
  EXPECT_FALSE(ParsePropertyTypes(JsonOf(R"({"EnumerationTypes": {"E": {"Enums": [
      {"Name": "A", "Label": "Same", "UserVisible": false}, {"Name": "B", "Label": "Same"}]}}})"),
                                  registry));
  // ProblemText joins the problem messages, each followed by a newline.
  EXPECT_EQ("Enumeration 'E' reused Label Same for B\n", log.ProblemText());
}

// Constants and simple types refuse redefinition while enumerations and categories may be
// replaced, and a refused whole-document parse must leave the registry exactly as after the first
// parse.
TEST(PropertyTypesTest, SecondParseOfTheSameDocumentFailsAtTheFirstRedefinition) {
  const Json::Value withConstants = JsonOf(R"({
    "Constants": {"MAX": 4},
    "EnumerationTypes": {"Speed": {"Values": ["Slow"]}},
    "SimpleTypes": [{"Name": "gainType", "BaseType": "float"}]})");
  const Json::Value withoutConstants = JsonOf(R"({
    "EnumerationTypes": {"Speed": {"Values": ["Slow"]}},
    "SimpleTypes": [{"Name": "gainType", "BaseType": "float"}]})");
  const Json::Value replaceable = JsonOf(R"({
    "EnumerationTypes": {"Speed": {"Values": ["Fast"]}},
    "PropertyCategories": [{"Path": "Display", "Label": "Again"}]})");
  LogCapture log;
  PropertyTypeRegistry registry;
  ASSERT_TRUE(ParsePropertyTypes(withConstants, registry));
  const RegistryView first = ViewOf(registry);

  // Constants come first in the document's processing, so the repeat stops at MAX and nothing
  // later is reported.
  EXPECT_FALSE(ParsePropertyTypes(withConstants, registry));
  EXPECT_EQ("Redefining Constants.MAX 'MAX'\n", log.ProblemText());
  EXPECT_EQ(first, ViewOf(registry));

  log.Clear();
  // EnumerationTypes is processed before SimpleTypes, so Speed has already been replaced when
  // gainType is refused.
  EXPECT_FALSE(ParsePropertyTypes(withoutConstants, registry));
  EXPECT_EQ("Redefined SimpleTypes 'gainType'\n", log.ProblemText());
  EXPECT_EQ(first, ViewOf(registry));  // the enumeration parsed before it is put back too

  log.Clear();
  // Both replaceable sections accept the same document twice with no problem, and the later
  // content wins.
  EXPECT_TRUE(ParsePropertyTypes(replaceable, registry));
  EXPECT_TRUE(ParsePropertyTypes(replaceable, registry));
  EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
  EXPECT_EQ("Fast", registry.GetEnumerationRegistry().Find("Speed")->enumerants(0).name());
  EXPECT_EQ("Again", registry.GetCategoryRegistry().Find("Display")->label());
}

// Each section on its own, with no transaction around it to undo a replacement: a refused
// redefinition must leave the earlier entry registered, the same object with the same content.
TEST(PropertyTypesTest, RefusedRedefinitionKeepsTheEarlierEntry) {
  using SectionParser = bool (*)(const Json::Value&, const std::string&, PropertyTypeRegistry&);
  // One case per section parser: its first document, a conflicting second one and the single
  // problem line expected; the array message leaves the name unquoted where the simple type
  // message quotes it.
  struct RedefinitionCase {
    SectionParser parse;
    const char* first;
    const char* again;
    const char* problem;
  };
  const RedefinitionCase cases[] = {
      {ParseConstants, R"({"Constants": {"MAX": 4}})", R"({"Constants": {"MAX": 5}})",
       "Redefining Constants.MAX 'MAX'\n"},
      {ParseSimpleTypes, R"({"SimpleTypes": [{"Name": "t", "BaseType": "float"}]})",
       R"({"SimpleTypes": [{"Name": "t", "BaseType": "integer"}]})", "Redefined SimpleTypes 't'\n"},
      {ParseArrayTypes, R"({"ArrayTypes": [{"Name": "a", "ElementType": "float"}]})",
       R"({"ArrayTypes": [{"Name": "a", "ElementType": "integer"}]})", "Redefined ArrayTypes a\n"},
  };
  for (const RedefinitionCase& c : cases) {
    SCOPED_TRACE(c.again);
    const Json::Value first = JsonOf(c.first);
    // A section parser takes the section key besides the whole document, and the key here is the
    // document's only member.
    const std::string key = first.getMemberNames().front();
    PropertyTypeRegistry registry;
    ASSERT_TRUE(c.parse(first, key, registry));
    const RegistryView before = ViewOf(registry);
    LogCapture log;
    // The second document differs in content from the first, so the refusal rests on the repeated
    // name alone.
    EXPECT_FALSE(c.parse(JsonOf(c.again), key, registry));
    EXPECT_EQ(c.problem, log.ProblemText());
    EXPECT_EQ(before, ViewOf(registry));
  }
}

// A base type that names nothing registered produces a warning, not a failure, and the name is
// kept as written.
TEST(PropertyTypesTest, UndefinedBaseTypeWarnsAndIsStored) {
  LogCapture log;
  PropertyTypeRegistry registry;
  ASSERT_TRUE(ParsePropertyTypes(JsonOf(R"({"SimpleTypes": [{"Name": "t", "BaseType": "later"}]})"), registry));
  const std::vector<CapturedRecord> problems = log.Problems();
  ASSERT_EQ(1u, problems.size());
  EXPECT_EQ("SimpleTypes[t] has undefined base type 'later'", problems[0].message);
  EXPECT_EQ(LOG_WARNING, problems[0].level);
  // Marked raw, the flag the coercion tests treat as a user-facing record.
  EXPECT_TRUE(problems[0].raw);
  EXPECT_EQ("later", registry.GetSimpleTypeRegistry().Find("t")->base_type());
}

// Each document goes straight to ParseSimpleType against an empty registry: 0.5 cannot be an
// integer limit, the text ten yields two lines, first the coercion's own message and then the
// mismatch, OutOfRangeHandling needs both limits, an unknown handling name is refused, and null
// for a limit or the handling counts as absent.
TEST(PropertyTypesTest, LimitsAreCoercedToTheBaseType) {
  struct LimitCase {
    const char* document;
    bool parsed;
    const char* problems;
  };
  const LimitCase cases[] = {
      {R"({"Name": "t", "BaseType": "integer", "LowerLimit": 5})", true, ""},
      {R"({"Name": "t", "BaseType": "integer", "LowerLimit": 0.5})", false,
       "SimpleTypes[t] has mismatched Type integer and Lower Limit 0.5\n"},
      {R"({"Name": "t", "BaseType": "integer", "UpperLimit": "ten"})", false,
       "Unexpected value for integer: ten\nSimpleTypes[t] has mismatched Type integer and Upper Limit ten\n"},
      {R"({"Name": "t", "BaseType": "float", "LowerLimit": 1, "UpperLimit": 2, "OutOfRangeHandling": "Clamp"})", true,
       ""},
      {R"({"Name": "t", "BaseType": "float", "LowerLimit": 1, "OutOfRangeHandling": "clamp"})", false,
       "SimpleTypes[t] cannot define OutOfRangeHandling unless both LowerLimit and UpperLimit are provided\n"},
      {R"({"Name": "t", "BaseType": "float", "LowerLimit": 1, "UpperLimit": 2, "OutOfRangeHandling": "bounce"})",
       false, "SimpleTypes[t] has unknown OutOfRangeHandling value 'bounce'\n"},
      {R"({"Name": "t", "BaseType": "float", "LowerLimit": null, "OutOfRangeHandling": null})", true, ""},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.document);
    LogCapture log;
    qn::cfg::SimpleType simpleType;
    PropertyTypeRegistry registry;
    // Only the return value and the log are checked; the content left in simpleType is not
    // examined.
    EXPECT_EQ(c.parsed, ParseSimpleType(JsonOf(c.document), registry, simpleType));
    EXPECT_EQ(c.problems, log.ProblemText());
  }
}

// ElementCount may be an integer, JSON null, exactly resizable or the name of a registered
// constant; Resizable differs in case and fails like any unknown name. Text gets a message ending
// in the offending value, while any other JSON kind gets a shorter one without it.
TEST(PropertyTypesTest, ElementCounts) {
  struct CountCase {
    const char* count;
    bool parsed;
    const char* stored;  // display text of the count, "" for none
    const char* problem;
  };
  const CountCase cases[] = {
      {"4", true, "4", ""},
      {"\"resizable\"", true, "", ""},
      {"null", true, "", ""},
      {"\"MAX\"", true, "MAX", ""},
      {"\"MIN\"", false, "", "expected integer or Constants name for ArrayTypes[a].Size, got MIN\n"},
      {"\"Resizable\"", false, "", "expected integer or Constants name for ArrayTypes[a].Size, got Resizable\n"},
      {"2.5", false, "", "expected integer or constant name for ArrayTypes[a].Size\n"},
      {"[4]", false, "", "expected integer or constant name for ArrayTypes[a].Size\n"},
  };
  PropertyTypeRegistry registry;
  // MAX is registered first because a text count is looked up among the constants; MIN is not
  // registered, so it fails.
  ASSERT_TRUE(ParsePropertyTypes(JsonOf(R"({"Constants": {"MAX": 4}})"), registry));
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.count);
    LogCapture log;
    qn::cfg::ArrayType arrayType;
    const Json::Value object =
        JsonOf(std::string(R"({"Name": "a", "ElementType": "float", "ElementCount": )") + c.count + "}");
    EXPECT_EQ(c.parsed, ParseArrayType("ArrayTypes", object, registry, arrayType));
    EXPECT_EQ(c.problem, log.ProblemText());
    if (c.parsed) {
      // The stored count is shown unquoted, so a constant name appears bare; an unset count
      // compares as the empty string.
      EXPECT_EQ(c.stored, arrayType.has_element_count() ? ConvertVariantToString(arrayType.element_count(), false)
                                                         : std::string());
    }
  }
}

// As the table shows: underscores and hyphens become spaces and letter case is kept; without
// separators, a name starting with a capital gets a space before each later capital that follows a
// non-capital byte, and that capital is lowered. HelloWorldAgain thus becomes 'Hello world again',
// while in GPUFrameRate only R follows a lower-case letter, giving 'GPUFrame rate'; maxSpeed
// starts lower case and is unchanged.
TEST(PropertyTypesTest, LabelsMadeFromNames) {
  const std::pair<std::string, std::string> cases[] = {
      {"MaxSpeed", "Max speed"},
      {"max_speed", "max speed"},
      {"Max_Speed", "Max Speed"},
      {"maxSpeed", "maxSpeed"},
      {"GPUFrameRate", "GPUFrame rate"},
      {"frame-rate", "frame rate"},
      {"a__b", "a  b"},
      {"", ""},
      {"X", "X"},
      {"HelloWorldAgain", "Hello world again"},
      // Bytes above 127 are no capitals and pass through unchanged.
      {"\xC3\x84rgerFall", "\xC3\x84rgerFall"},  // F is the first capital
      {"Caf\xC3\xA9Name", "Caf\xC3\xA9 name"},
  };
  for (const auto& [name, label] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(label, MakeLabelFromName(name));
  }
}

// NONE keeps the value, an absolute value passes through under any root, USER_HOME and USER_TEMP
// resolve to the home and configuration folders, and QN_ZRP_DATA and QNSDK take their folder from
// the environment variable of that name.
TEST(RelativePathTest, RootsResolveToTheirFolders) {
  // The home and configuration folders are cached per process: a private HOME in a child.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    testsupport::ScopedTempHome home;
    testsupport::ScopedTempDir sdk;
    // The variable ends in a slash yet the expected result has a single slash before maps, so the
    // join must not double it.
    testsupport::ScopedEnv data("QN_ZRP_DATA", sdk.path() + "/data/");
    LogCapture log(LOG_WARNING);

    EXPECT_EQ("file.txt", ResolveRelativePathPropertyValue("NONE", "file.txt"));
    // The absolute check runs before the root name is examined, which is why UNKNOWN logs nothing
    // here.
    EXPECT_EQ("/abs/file.txt", ResolveRelativePathPropertyValue("UNKNOWN", "/abs/file.txt"));
    EXPECT_EQ("/abs/file.txt", ResolveRelativePathPropertyValue("USER_HOME", "/abs/file.txt"));
    EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();

    EXPECT_EQ(home.path() + "/notes.txt", ResolveRelativePathPropertyValue("USER_HOME", "notes.txt"));
    EXPECT_EQ(home.ConfigDirectory() + "/cache.bin", ResolveRelativePathPropertyValue("USER_TEMP", "cache.bin"));
    // The configuration folder must exist after USER_TEMP has been resolved.
    EXPECT_TRUE(IsDirectory(home.ConfigDirectory()));
    EXPECT_EQ(sdk.path() + "/data/maps/a.json", ResolveRelativePathPropertyValue("QN_ZRP_DATA", "maps/a.json"));

    {
      // Unset and empty QNSDK both leave the value relative and log no problem.
      testsupport::ScopedEnv unset("QNSDK", std::nullopt);
      EXPECT_EQ("lib/x.so", ResolveRelativePathPropertyValue("QNSDK", "lib/x.so"));
    }
    {
      testsupport::ScopedEnv empty("QNSDK", std::string());
      EXPECT_EQ("lib/x.so", ResolveRelativePathPropertyValue("QNSDK", "lib/x.so"));
    }
    {
      testsupport::ScopedEnv set("QNSDK", sdk.path());
      EXPECT_EQ(sdk.path() + "/lib/x.so", ResolveRelativePathPropertyValue("QNSDK", "lib/x.so"));
    }
    EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();

    // Root names are case-sensitive: user_home is unhandled, logs one problem and the value comes
    // back unchanged.
    EXPECT_EQ("notes.txt", ResolveRelativePathPropertyValue("user_home", "notes.txt"));
    EXPECT_EQ("Unhandled RelativePathRoot 'user_home'\n", log.ProblemText());
    // The parent checks this exit code at the end and prints the child's stdout and stderr when it
    // differs.
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

}  // namespace
