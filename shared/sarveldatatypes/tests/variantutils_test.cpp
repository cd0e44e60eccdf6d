/*
 * Checks the conversions around the Variant message: ConvertStringToVariant for typed text,
 * CoerceVariantToType for values already built, ConvertJsonToVariant and ConvertVariantToJson in
 * both directions, ConvertVariantToString for display, and helpers for type names and lists.
 * Coercion cases run against a fixture registry and compare the resulting value case and display
 * text, or the single refusal record with its level, raw flag and reporting function. Refusals of
 * text typed for a built-in type, of unknown enumerants and of out-of-range numbers are raw
 * records, while structural problems of a document are not. Two tests fork a child: one to change
 * the process-wide log level, one to check nesting limits through a serialized CommonProperty.
 */
#include "variantutils.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "definitiondocuments.h"
#include "forkedchild.h"
#include "logcapture.h"
#include "propertytyperegistry.h"

namespace {

using qn::cfg::Variant;

// The registry the coercion cases run against: an enumeration, two simple types over
// built-in types and one over another simple type.
class VariantUtilsTest : public ::testing::Test {
 protected:
  // Color holds Red and Green; outer names gainType instead of a built-in, so a case can show that
  // only one level of simple type is resolved.
  void SetUp() override {
    auto color = std::make_unique<qn::cfg::Enumeration>();
    color->set_name("Color");
    color->add_enumerants()->set_name("Red");
    color->add_enumerants()->set_name("Green");
    // Adopt receives the unique_ptr, so the registry owns these entries.
    registry_.Adopt("Color", std::move(color));
    AddSimpleType("gainType", "float");
    AddSimpleType("countType", "integer");
    AddSimpleType("outer", "gainType");
  }

  void AddSimpleType(const std::string& name, const std::string& baseType) {
    auto simpleType = std::make_unique<qn::cfg::SimpleType>();
    simpleType->set_name(name);
    simpleType->set_base_type(baseType);
    registry_.Adopt(name, std::move(simpleType));
  }

  PropertyTypeRegistry registry_;
};

// A text typed for a setting of the given type: the value it becomes (its case and display
// text), or the one message that refuses it.
struct CoercionCase {
  const char* type;
  // A std::string rather than const char* so that a case can carry an embedded NUL.
  std::string text;
  Variant::ValueCase valueCase;  // VALUE_NOT_SET: refused
  const char* display;           // the value's display text, or the refusal message
  bool shown;                    // the refusal is a user-facing record
};

// No text case expects an unset result, so VALUE_NOT_SET can double as the marker for an expected
// refusal.
const Variant::ValueCase kRefused = Variant::VALUE_NOT_SET;

TEST_F(VariantUtilsTest, ConvertsCommandLineTexts) {
  // Booleans accept only lower-case true, 1, yes, y, t and false, 0, no, n, f. Integers allow
  // leading whitespace and a sign but no trailing space, hex or fraction, within int64. Floats
  // must be read whole and neither overflow nor underflow a float. Enumerants match regardless of
  // case and take the registered spelling. Types with no built-in reading parse the text as JSON.
  const CoercionCase cases[] = {
      {"boolean", "true", Variant::kBooleanValue, "true", false},
      {"boolean", "1", Variant::kBooleanValue, "true", false},
      {"boolean", "yes", Variant::kBooleanValue, "true", false},
      {"boolean", "y", Variant::kBooleanValue, "true", false},
      {"boolean", "t", Variant::kBooleanValue, "true", false},
      {"boolean", "false", Variant::kBooleanValue, "false", false},
      {"boolean", "0", Variant::kBooleanValue, "false", false},
      {"boolean", "no", Variant::kBooleanValue, "false", false},
      {"boolean", "n", Variant::kBooleanValue, "false", false},
      {"boolean", "f", Variant::kBooleanValue, "false", false},
      {"boolean", "Yes", kRefused, "Unexpected value for boolean: Yes", true},
      {"boolean", "TRUE", kRefused, "Unexpected value for boolean: TRUE", true},
      {"boolean", "", kRefused, "Unexpected value for boolean: ", true},
      {"integer", " 42", Variant::kIntegerValue, "42", false},
      {"integer", "+42", Variant::kIntegerValue, "42", false},
      {"integer", "-17", Variant::kIntegerValue, "-17", false},
      {"integer", "42 ", kRefused, "Unexpected value for integer: 42 ", true},
      {"integer", "0x10", kRefused, "Unexpected value for integer: 0x10", true},
      {"integer", "", kRefused, "Unexpected value for integer: ", true},
      {"integer", "abc", kRefused, "Unexpected value for integer: abc", true},
      {"integer", "1.5", kRefused, "Unexpected value for integer: 1.5", true},
      {"integer", "9223372036854775807", Variant::kIntegerValue, "9223372036854775807", false},
      {"integer", "-9223372036854775808", Variant::kIntegerValue, "-9223372036854775808", false},
      {"integer", "9223372036854775808", kRefused, "Unexpected value for integer: 9223372036854775808", true},
      {"integer", "-9223372036854775809", kRefused, "Unexpected value for integer: -9223372036854775809", true},
      // A NUL inside the text must not cut it short to a number.
      {"integer", std::string("4\0" "2", 3), kRefused, "Unexpected value for integer: 4", true},
      {"countType", "7", Variant::kIntegerValue, "7", false},
      {"float", "1e3", Variant::kFloatValue, "1000", false},
      {"float", ".5", Variant::kFloatValue, "0.5", false},
      {"float", "-2.25", Variant::kFloatValue, "-2.25", false},
      {"float", "3", Variant::kFloatValue, "3", false},
      {"float", "2.5x", kRefused, "Unexpected value for float: 2.5x", true},
      {"float", "1e39", kRefused, "Unexpected value for float: 1e39", true},
      {"float", "1e-50", kRefused, "Unexpected value for float: 1e-50", true},
      // strtof reads these whole and reports no range error: they are floats like any other.
      {"float", "inf", Variant::kFloatValue, "inf", false},
      {"float", "-Infinity", Variant::kFloatValue, "-inf", false},
      {"float", "nan", Variant::kFloatValue, "nan", false},
      {"float", "", kRefused, "Unexpected value for float: ", true},
      {"gainType", "2.5", Variant::kFloatValue, "2.5", false},
      // One level only: outer resolves to gainType, which is no built-in, so the text is JSON.
      {"outer", "1", Variant::kIntegerValue, "1", false},
      {"Color", "GREEN", Variant::kStringValue, "Green", false},
      {"Color", "red", Variant::kStringValue, "Red", false},
      {"Color", "Blue", kRefused, "Unrecognized enumerant 'Blue' for 'Color'", true},
      {"Color", "", kRefused, "Unrecognized enumerant '' for 'Color'", true},
      {"any", "whatever {", Variant::kStringValue, "whatever {", false},
      {"string", "42", Variant::kStringValue, "42", false},
      {"vec3", "[1, 2, 3]", Variant::kIntegerListValue, "[1, 2, 3]", false},
      {"vec3", "[1.0, 2, 3]", Variant::kFloatListValue, "[1, 2, 3]", false},
      {"integerList", "[]", Variant::kStringListValue, "[]", false},
      {"namedMap", "{}", Variant::kNamedMapValue, "{}", false},
      {"namedMap", R"({"b": "x", "a": 1})", Variant::kNamedMapValue, R"({"a": 1, "b": "x"})", false},
      {"namedMapList", R"([{"a": true}, {}])", Variant::kNamedMapListValue, R"([{"a": true}, {}])", false},
      {"stringList", "[1, true]", kRefused, "Array in [1, true] must have homogenous elements", false},
      {"stringList", "[[1]]", kRefused, "Array in [[1]] must consist of scalar elements (not lists)", false},
      {"stringList", "[[{}]]", kRefused, "Unexpected value in [[{}]]", false},
      {"stringList", "[[[{}]]]", kRefused, "Unexpected value in [[[{}]]].0", false},
      {"stringList", "null", kRefused, "null cannot contain null value", false},
      {"stringList", "[1, null]", kRefused, "[1, null].1 cannot contain null value", false},
      // A simple type the registry does not hold (the front end registers only enumerations).
      {"mysteryType", "5", Variant::kIntegerValue, "5", false},
      {"mysteryType", "0.5", Variant::kFloatValue, "0.5", false},
      {"mysteryType", "true", Variant::kBooleanValue, "true", false},
      {"mysteryType", "\"quoted\"", Variant::kStringValue, "quoted", false},
      {"keyOrButton", "18446744073709551615", kRefused,
       "Integer in 18446744073709551615 is out of range: 18446744073709551615", true},
      {"keyOrButton", "9223372036854775808", kRefused,
       "Integer in 9223372036854775808 is out of range: 9223372036854775808", true},
      {"keyOrButton", "9223372036854775807", Variant::kIntegerValue, "9223372036854775807", false},
      {"analogInput", "1e300", kRefused, "Float in 1e300 is out of range: 1e+300", true},
      {"analogInput", "[1, 1e300]", kRefused, "Float in [1, 1e300].1 is out of range: 1e+300", true},
      // The largest float as usually written lies just above it and rounds to it, in JSON as in
      // the float text; past the halfway mark to the next power of two both refuse.
      {"analogInput", "3.4028235e38", Variant::kFloatValue, "3.40282e+38", false},
      {"float", "3.4028235e38", Variant::kFloatValue, "3.40282e+38", false},
      {"analogInput", "-3.4028236e38", kRefused, "Float in -3.4028236e38 is out of range: -3.40282e+38", true},
      {"float", "-3.4028236e38", kRefused, "Unexpected value for float: -3.4028236e38", true},
  };
  for (const CoercionCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " <- '" + c.text + "'");
    LogCapture log;
    Variant value;
    // The prior integer 99 must not survive: a successful conversion replaces the case and a
    // refusal is judged by the log alone.
    value.set_integer_value(99);  // whatever it held is discarded
    const bool converted = ConvertStringToVariant(c.type, c.text, registry_, value);
    if (c.valueCase == kRefused) {
      EXPECT_FALSE(converted);
      const std::vector<CapturedRecord> problems = log.Problems();
      // Exactly one record: a refusal is reported once even when several steps of the conversion
      // see it.
      ASSERT_EQ(1u, problems.size()) << log.ProblemText();
      const CapturedRecord& record = problems[0];
      EXPECT_EQ(c.display, record.message);
      // Every refusal, raw or not, is logged at LOG_ERROR.
      EXPECT_EQ(LOG_ERROR, record.level);
      EXPECT_EQ(c.shown, record.raw);
      // Records name the operation that refused, not a helper of it.
      EXPECT_TRUE(record.function == "CoerceVariantToType" || record.function == "ConvertJsonToVariant")
          << record.function;
    } else {
      EXPECT_TRUE(converted) << log.ProblemText();
      EXPECT_EQ(c.valueCase, value.value_case());
      // Display without quotes, so a string shows bare.
      EXPECT_EQ(c.display, ConvertVariantToString(value, false));
      EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
    }
  }
}

// Stored values rather than display text, which rounds to six digits: INT64_MIN survives exactly
// and 0.1 becomes the nearest float. In a vec3, one non-integer element makes the whole list
// float, and 16777217, one past 2 to the 24th, is not representable and lands on 16777216.
TEST_F(VariantUtilsTest, ExactValuesAtTheEdges) {
  Variant value;
  ASSERT_TRUE(ConvertStringToVariant("integer", "-9223372036854775808", registry_, value));
  EXPECT_EQ(INT64_MIN, value.integer_value());
  ASSERT_TRUE(ConvertStringToVariant("float", "0.1", registry_, value));
  EXPECT_EQ(0.1f, value.float_value());
  ASSERT_TRUE(ConvertStringToVariant("float", "3.4028234e38", registry_, value));
  EXPECT_EQ(3.4028234e38f, value.float_value());
  ASSERT_TRUE(ConvertStringToVariant("analogInput", "3.4028235e38", registry_, value));
  EXPECT_EQ(std::numeric_limits<float>::max(), value.float_value());
  ASSERT_TRUE(ConvertStringToVariant("vec3", "[16777217, 0.1, -1]", registry_, value));
  ASSERT_EQ(Variant::kFloatListValue, value.value_case());
  EXPECT_EQ(16777216.0f, value.float_list_value().values(0));  // the nearest float
  EXPECT_EQ(0.1f, value.float_list_value().values(1));
}

// A type with no built-in reading parses the text as JSON, and the reader's own error text is
// appended to the message.
TEST_F(VariantUtilsTest, UnreadableTextCarriesTheReadersMessages) {
  LogCapture log;
  Variant value;
  EXPECT_FALSE(ConvertStringToVariant("mysteryType", "plain", registry_, value));
  ASSERT_EQ(1u, log.Problems().size());
  EXPECT_TRUE(log.Problems()[0].raw);
  EXPECT_EQ("Failed to convert from string: * Line 1, Column 1\n  Syntax error: value, object or array expected.\n",
            log.Problems()[0].message);
}

// 5000 nested brackets exceed the JSON reader's depth limit; the failure must arrive as one log
// record instead of an escaping exception, so only the message prefix is checked.
TEST_F(VariantUtilsTest, NestingBeyondTheReadersLimitIsRefusedWithoutAnException) {
  LogCapture log;
  Variant value;
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_FALSE(ConvertStringToVariant("stringList", deep, registry_, value));
  ASSERT_EQ(1u, log.Problems().size());
  EXPECT_EQ(0u, log.Problems()[0].message.find("Failed to convert from string: ")) << log.Problems()[0].message;
}

// With converted false, CoerceVariantToType refuses and the expected case and display are those of
// the original value.
struct NonTextCase {
  const char* name;
  Variant value;
  const char* type;
  bool converted;
  Variant::ValueCase valueCase;
  const char* display;
};

// Builders for the table values below, each setting exactly one value case.
Variant Integer(int64_t n) {
  Variant v;
  v.set_integer_value(n);
  return v;
}
Variant Float(float f) {
  Variant v;
  v.set_float_value(f);
  return v;
}
Variant Text(const std::string& text) {
  Variant v;
  v.set_string_value(text);
  return v;
}
// Selecting the empty string list case alone, the form an empty JSON list takes.
Variant EmptyTextList() {
  Variant v;
  v.mutable_string_list_value();
  return v;
}
Variant IntegerList(std::initializer_list<int64_t> elements) {
  Variant v;
  qn::cfg::IntList* list = v.mutable_integer_list_value();
  for (int64_t element : elements) list->add_values(element);
  return v;
}
// A named map with a single entry under key.
Variant NamedMapOf(const std::string& key, const Variant& value) {
  Variant v;
  qn::cfg::NamedMapFieldEntry* entry = v.mutable_named_map_value()->add_entries();
  entry->set_key(key);
  *entry->mutable_value() = value;
  return v;
}

// Integers widen to float, also through a simple type, and integer lists to float-list names such
// as rgb; an empty list takes the target's form, padded to three zeros for vec3 and 0 for integer.
// A float never narrows to integer, a single map is not a map list, non-text never becomes string,
// unset is accepted only by any, and a type the registry lacks succeeds without change.
TEST_F(VariantUtilsTest, CoercesValuesThatAreNotTexts) {
  Variant mapList;
  *mapList.mutable_named_map_list_value()->add_maps() = NamedMapOf("a", Integer(1)).named_map_value();
  const NonTextCase cases[] = {
      {"integer to float", Integer(5), "float", true, Variant::kFloatValue, "5"},
      {"integer to simple float", Integer(-3), "gainType", true, Variant::kFloatValue, "-3"},
      {"float to integer", Float(1.5f), "integer", false, Variant::kFloatValue, "1.5"},
      {"integer list to rgb", IntegerList({1, 0, 2}), "rgb", true, Variant::kFloatListValue, "[1, 0, 2]"},
      {"integer list to integerList", IntegerList({1, 2}), "integerList", true, Variant::kIntegerListValue, "[1, 2]"},
      {"empty list to vec3", EmptyTextList(), "vec3", true, Variant::kFloatListValue, "[0, 0, 0]"},
      {"empty list to integer", EmptyTextList(), "integer", true, Variant::kIntegerValue, "0"},
      {"empty list to floatList", EmptyTextList(), "floatList", true, Variant::kFloatListValue, "[]"},
      {"empty list to any", EmptyTextList(), "any", true, Variant::kStringListValue, "[]"},
      {"map to namedMap", NamedMapOf("a", Integer(1)), "namedMap", true, Variant::kNamedMapValue, "{\"a\": 1}"},
      {"map to namedMapList", NamedMapOf("a", Integer(1)), "namedMapList", false, Variant::kNamedMapValue,
       "{\"a\": 1}"},
      {"map list to namedMapList", mapList, "namedMapList", true, Variant::kNamedMapListValue, "[{\"a\": 1}]"},
      {"text to string", Text("5"), "string", true, Variant::kStringValue, "5"},
      {"integer to string", Integer(5), "string", false, Variant::kIntegerValue, "5"},
      {"nothing to any", Variant(), "any", true, Variant::VALUE_NOT_SET, "(not set)"},
      {"nothing to integer", Variant(), "integer", false, Variant::VALUE_NOT_SET, "(not set)"},
      {"integer to unknown", Integer(5), "mysteryType", true, Variant::kIntegerValue, "5"},
  };
  for (const NonTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    // A copy, because coercion rewrites the value in place.
    Variant value = c.value;
    EXPECT_EQ(c.converted, CoerceVariantToType(value, c.type, registry_));
    // A refusal of this kind is the caller's to report, and leaves the value as it was.
    EXPECT_TRUE(log.Problems().empty()) << log.ProblemText();
    EXPECT_EQ(c.valueCase, value.value_case());
    EXPECT_EQ(c.display, ConvertVariantToString(value, false));
  }
}

// Integers within int64 stay integers and larger ones become floats; a list holding any real
// becomes a float list whatever its order; an empty list becomes a string list; map display lists
// the keys in order, so z comes after a.
TEST(VariantJsonTest, ConvertsJsonKinds) {
  struct JsonCase {
    const char* json;
    Variant::ValueCase valueCase;
    const char* display;
  };
  const JsonCase cases[] = {
      {"-5", Variant::kIntegerValue, "-5"},
      {"4294967296", Variant::kIntegerValue, "4294967296"},
      {"9223372036854775807", Variant::kIntegerValue, "9223372036854775807"},
      {"-9223372036854775808", Variant::kIntegerValue, "-9223372036854775808"},
      {"0.5", Variant::kFloatValue, "0.5"},
      {"1e20", Variant::kFloatValue, "1e+20"},
      {"3.4028235e38", Variant::kFloatValue, "3.40282e+38"},
      {"100000000000000000000", Variant::kFloatValue, "1e+20"},  // beyond 64 bits the reader makes it real
      {"\"text\"", Variant::kStringValue, "text"},
      {"false", Variant::kBooleanValue, "false"},
      {"[]", Variant::kStringListValue, "[]"},
      {"[1, 2.5]", Variant::kFloatListValue, "[1, 2.5]"},
      {"[2.5, 1]", Variant::kFloatListValue, "[2.5, 1]"},
      {"[true, false]", Variant::kBooleanListValue, "[true, false]"},
      {"[\"a\", \"b\"]", Variant::kStringListValue, "[a, b]"},
      {"{}", Variant::kNamedMapValue, "{}"},
      {R"({"z": 1, "a": {"y": [1], "b": "t"}})", Variant::kNamedMapValue, R"({"a": {"b": "t", "y": [1]}, "z": 1})"},
      {R"([{"b": 1}, {"a": 2}])", Variant::kNamedMapListValue, R"([{"b": 1}, {"a": 2}])"},
  };
  for (const JsonCase& c : cases) {
    SCOPED_TRACE(c.json);
    LogCapture log;
    Variant value;
    // The first argument is the path that prefixes messages; here no message is expected.
    ASSERT_TRUE(ConvertJsonToVariant("path", JsonOf(c.json), value)) << log.ProblemText();
    EXPECT_EQ(c.valueCase, value.value_case());
    EXPECT_EQ(c.display, ConvertVariantToString(value, false));
  }
}

// Each message starts from the given path, extended by member names and array indices joined with
// dots, as in Theme.colors.2; only the out-of-range numbers are raw records.
TEST(VariantJsonTest, RefusalsNameTheElementOrArray) {
  struct RefusalCase {
    const char* json;
    const char* message;
    bool shown;
  };
  const RefusalCase cases[] = {
      {"null", "Theme cannot contain null value", false},
      {R"({"colors": [1, 2, null]})", "Theme.colors.2 cannot contain null value", false},
      {R"({"colors": [1, "red"]})", "Array in Theme.colors must have homogenous elements", false},
      {R"([true, 1])", "Array in Theme must have homogenous elements", false},
      {R"([[1], [2]])", "Array in Theme must consist of scalar elements (not lists)", false},
      {R"([[{"a": 1}]])", "Unexpected value in Theme", false},
      {R"({"big": 18446744073709551615})", "Integer in Theme.big is out of range: 18446744073709551615", true},
      {R"({"wide": -1e39})", "Float in Theme.wide is out of range: -1e+39", true},
      {R"({"edge": 3.4028236e38})", "Float in Theme.edge is out of range: 3.40282e+38", true},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.json);
    LogCapture log;
    Variant value;
    EXPECT_FALSE(ConvertJsonToVariant("Theme", JsonOf(c.json), value));
    ASSERT_EQ(1u, log.Problems().size()) << log.ProblemText();
    EXPECT_EQ(c.message, log.Problems()[0].message);
    EXPECT_EQ(c.shown, log.Problems()[0].raw);
  }
}

TEST(VariantJsonTest, ArrayOfListsOfMapsIsUnexpected) {
  // Lists of named maps inside a list: neither scalars nor lists of scalars.
  Json::Value outer(Json::arrayValue);
  outer.append(JsonOf(R"([{"a": 1}])"));
  outer.append(JsonOf(R"([{"b": 2}])"));
  LogCapture log;
  Variant value;
  // The message names only the outer path p, not an index inside it.
  EXPECT_FALSE(ConvertJsonToVariant("p", outer, value));
  EXPECT_EQ("Unexpected value in p", log.Problems().at(0).message);
}

// For each value kind, JSON to Variant and back gives the same styled text, and parsing that text
// again gives a Variant with identical serialized bytes; 0.10000000149011612 is the double value
// of 0.1f, so it survives the float step exactly.
TEST(VariantJsonTest, BackToJsonForEveryCase) {
  const char* documents[] = {
      "-9223372036854775808",
      "9223372036854775807",
      "0.10000000149011612",
      "\"text with \\\"quotes\\\"\"",
      "true",
      "[\"a\", \"b\"]",
      "[1, -2, 3]",
      "[0.5, 1.5]",
      "[false]",
      "[]",
      R"({"a": {"b": [1, 2]}, "c": [{"d": "e"}, {}]})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    const Json::Value original = JsonOf(document);
    Variant value;
    ASSERT_TRUE(ConvertJsonToVariant("doc", original, value));
    Json::Value back;
    ASSERT_TRUE(ConvertVariantToJson(value, back));
    // Compared as text: the library tells a large non-negative integer read from a document
    // (unsigned) from the same number built as int64.
    EXPECT_EQ(original.toStyledString(), back.toStyledString());
    // Through text and back again: the same value.
    Variant again;
    ASSERT_TRUE(ConvertJsonToVariant("doc", JsonOf(back.toStyledString()), again));
    // BytesOf compares the two values through their serialized form.
    EXPECT_EQ(BytesOf(value), BytesOf(again));
  }
}

// An unset Variant has no JSON form: the message gives value case 0 and the record is not raw.
TEST(VariantJsonTest, UnsetValueHasNoJson) {
  LogCapture log;
  Json::Value json;
  EXPECT_FALSE(ConvertVariantToJson(Variant(), json));
  EXPECT_EQ("Unexpected variant type 0 not processed", log.Problems().at(0).message);
  EXPECT_FALSE(log.Problems()[0].raw);

  // A map holding an unset value fails as a whole.
  log.Clear();
  // One unset value inside a map fails the whole map with a single record.
  Variant map = NamedMapOf("a", Variant());
  EXPECT_FALSE(ConvertVariantToJson(map, json));
  EXPECT_EQ(1u, log.Problems().size());
}

// Entries are written in order, so the later duplicate key overwrites the earlier value in the
// JSON object.
TEST(VariantJsonTest, LaterDuplicateKeyWins) {
  Variant map = NamedMapOf("k", Integer(1));
  qn::cfg::NamedMapFieldEntry* second = map.mutable_named_map_value()->add_entries();
  second->set_key("k");
  second->mutable_value()->set_string_value("later");
  Json::Value json;
  ASSERT_TRUE(ConvertVariantToJson(map, json));
  EXPECT_EQ(JsonOf(R"({"k": "later"})"), json);
}

// 100000 integers and a 1 MiB string convert without limit.
TEST(VariantJsonTest, HugeAndDeepValues) {
  Json::Value many(Json::arrayValue);
  for (int i = 0; i < 100000; ++i) many.append(i);
  Variant value;
  ASSERT_TRUE(ConvertJsonToVariant("many", many, value));
  EXPECT_EQ(100000, value.integer_list_value().values_size());
  EXPECT_EQ(99999, value.integer_list_value().values(99999));

  const std::string megabyte(1 << 20, 'x');
  ASSERT_TRUE(ConvertJsonToVariant("text", Json::Value(megabyte), value));
  EXPECT_EQ(megabyte, ConvertVariantToString(value, false));

  // 900 nested objects: within the JSON reader's limit, but refused as a value no receiver
  // could read; such a value made by hand is still written back whole.
  std::string deep;
  for (int i = 0; i < 900; ++i) deep += "{\"n\": ";
  deep += "1";
  deep += std::string(900, '}');
  const Json::Value nested = JsonOf(deep);
  {
    LogCapture log;
    // Scoped so the refusal record is absorbed here.
    EXPECT_FALSE(ConvertJsonToVariant("deep", nested, value));
  }
  Variant byHand;
  byHand.set_integer_value(1);
  for (int i = 0; i < 900; ++i) {
    Variant outer;
    qn::cfg::NamedMapFieldEntry* entry = outer.mutable_named_map_value()->add_entries();
    entry->set_key("n");
    *entry->mutable_value() = std::move(byHand);
    byHand = std::move(outer);
  }
  Json::Value back;
  ASSERT_TRUE(ConvertVariantToJson(byHand, back));
  // The depth refusal applies only to ConvertJsonToVariant; ConvertVariantToJson writes the
  // hand-made value back whole.
  EXPECT_EQ(nested, back);
}

// Floats show at most six significant digits, 1234567 becoming 1.23457e+06, and whole floats drop
// the decimal point. The quote flag affects only a bare string: list elements stay unquoted with
// it set, while string values inside maps are quoted without it.
TEST(VariantDisplayTest, DisplayTexts) {
  Variant floats;
  for (float f : {0.5f, 3.0f, 1234567.0f}) floats.mutable_float_list_value()->add_values(f);
  Variant texts;
  texts.mutable_string_list_value()->add_values("a");
  texts.mutable_string_list_value()->add_values("b");
  Variant map = NamedMapOf("gain", Integer(3));
  qn::cfg::NamedMapFieldEntry* mode = map.mutable_named_map_value()->add_entries();
  mode->set_key("mode");
  mode->mutable_value()->set_string_value("fast");
  Variant maps;
  *maps.mutable_named_map_list_value()->add_maps() = map.named_map_value();
  maps.mutable_named_map_list_value()->add_maps();
  Variant booleans;
  booleans.mutable_boolean_list_value()->add_values(true);
  booleans.mutable_boolean_list_value()->add_values(false);

  struct DisplayCase {
    const char* name;
    Variant value;
    bool quote;
    const char* text;
  };
  const DisplayCase cases[] = {
      {"unset", Variant(), true, "(not set)"},
      {"text", Text("say \"hi\""), false, "say \"hi\""},
      {"quoted text", Text("fast"), true, "\"fast\""},
      {"negative", Integer(-12), false, "-12"},
      {"half", Float(0.5f), false, "0.5"},
      {"whole float", Float(3.0f), false, "3"},
      {"large float", Float(1234567.0f), false, "1.23457e+06"},
      {"floats", floats, false, "[0.5, 3, 1.23457e+06]"},
      {"text list quoted", texts, true, "[a, b]"},
      {"booleans", booleans, false, "[true, false]"},
      {"empty list", EmptyTextList(), false, "[]"},
      {"map", map, false, "{\"gain\": 3, \"mode\": \"fast\"}"},
      {"map list", maps, false, "[{\"gain\": 3, \"mode\": \"fast\"}, {}]"},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, ConvertVariantToString(c.value, c.quote));
  }
}

// Integers are widened to float; any other case returns the given fallback and logs one warning,
// not raw, naming the value case number, 4 for boolean.
TEST(VariantHelpersTest, FloatOfAValue) {
  LogCapture log;
  EXPECT_EQ(2.5f, GetVariantFloat("gain", Float(2.5f), -1));
  EXPECT_EQ(7.0f, GetVariantFloat("gain", Integer(7), -1));
  EXPECT_TRUE(log.Problems().empty());
  Variant flag;
  flag.set_boolean_value(true);
  EXPECT_EQ(-1.0f, GetVariantFloat("gain", flag, -1));
  ASSERT_EQ(1u, log.Problems().size());
  EXPECT_EQ("Expected float or integer for 'gain', got type 4", log.Problems()[0].message);
  EXPECT_EQ(LOG_WARNING, log.Problems()[0].level);
  EXPECT_FALSE(log.Problems()[0].raw);
}

TEST(VariantHelpersTest, TypeNamesAndListTests) {
  const char* names[] = {"",          "string",   "integer",  "float",        "boolean", "stringList",
                         "integerList", "floatList", "booleanList", "namedMap", "namedMapList"};
  // Value cases 0 to 10 map to these names in order; 0 and numbers outside that range give the
  // empty string.
  for (int valueCase = 0; valueCase <= 10; ++valueCase) EXPECT_EQ(names[valueCase], GetVariantTypeName(valueCase));
  EXPECT_EQ("", GetVariantTypeName(11));
  EXPECT_EQ("", GetVariantTypeName(-1));

  // Float-list type names match exactly, case included, so Vec3 is not one.
  for (const char* name : {"floatList", "point2", "point3", "vec3", "vec4", "rgb", "rgba", "quat"}) {
    EXPECT_TRUE(IsFloatListTypeName(name)) << name;
  }
  for (const char* name : {"Vec3", "float", "integerList", "", "color"}) EXPECT_FALSE(IsFloatListTypeName(name)) << name;

  Variant emptyMaps;
  emptyMaps.mutable_named_map_list_value();
  Variant emptyMap;
  emptyMap.mutable_named_map_value();
  // An empty list of any kind counts, map lists included; an empty named map, an empty string and
  // an unset value do not.
  EXPECT_TRUE(IsEmptyListVariant(EmptyTextList()));
  EXPECT_TRUE(IsEmptyListVariant(emptyMaps));
  EXPECT_TRUE(IsEmptyListVariant(IntegerList({})));
  EXPECT_FALSE(IsEmptyListVariant(emptyMap));
  EXPECT_FALSE(IsEmptyListVariant(IntegerList({1})));
  EXPECT_FALSE(IsEmptyListVariant(Text("")));
  EXPECT_FALSE(IsEmptyListVariant(Variant()));
}

}  // namespace

namespace {

// A value the user typed is refused on the console even when the log level hides errors; a
// structural problem of a document is an ordinary record that the level hides.
TEST(VariantMessagesTest, UserFacingRefusalsIgnoreTheLogLevel) {
  // The log level is process-wide, so it is changed only in a child; with LOG_FATAL set, the raw
  // refusal of Yes must still reach stderr while the non-raw null refusal must not, and stdout
  // stays empty.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    GetLogger().SetLevel(LOG_FATAL);
    PropertyTypeRegistry registry;
    Variant value;
    EXPECT_FALSE(ConvertStringToVariant("boolean", "Yes", registry, value));
    EXPECT_FALSE(ConvertStringToVariant("stringList", "null", registry, value));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode);
  EXPECT_NE(std::string::npos, outcome.err.find("Unexpected value for boolean: Yes")) << outcome.err;
  EXPECT_EQ(std::string::npos, outcome.err.find("null value")) << outcome.err;
  EXPECT_EQ("", outcome.out);
}

// A value travels inside messages, and the message runtime reads at most 100 levels: maps
// within maps are taken 30 deep, which a receiver reads even inside a property record, and
// refused from 31 deep, before anything is sent. A list of maps counts one level more.
TEST(VariantNestingTest, MapsNestedBeyondWhatAReceiverReadsAreRefused) {
  struct NestingCase {
    int objects;
    bool inList;
    bool converted;
  };
  // Maps alone pass at 30 and fail from 31; inside a list, 29 pass and 30 fail, because the list
  // adds one level.
  const NestingCase cases[] = {
      {1, false, true}, {30, false, true}, {31, false, false}, {34, false, false},
      {29, true, true}, {30, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.objects) + (c.inList ? " in a list" : ""));
    std::string text;
    // Builds objects nested one inside another under the key n, closing with a 1 and a brace for
    // each.
    for (int level = 0; level < c.objects; ++level) text += "{\"n\": ";
    text += "1" + std::string(c.objects, '}');
    if (c.inList) text = "[" + text + "]";
    LogCapture log;
    Variant variant;
    ASSERT_EQ(c.converted, ConvertJsonToVariant("Deep", JsonOf(text), variant)) << log.ProblemText();
    if (!c.converted) {
      EXPECT_NE(std::string::npos, log.ProblemText().find("is nested too deeply to be sent")) << log.ProblemText();
      continue;
    }
    qn::cfg::CommonProperty property;
    property.set_name("p");
    *property.mutable_default_value() = variant;
    qn::cfg::CommonProperty received;
    // Serializing and reparsing the property shows that a receiver reads the deepest accepted
    // value, and the JSON written back must equal the input.
    EXPECT_TRUE(received.ParsePartialFromString(property.SerializePartialAsString()));
    Json::Value back;
    ASSERT_TRUE(ConvertVariantToJson(received.default_value(), back));
    EXPECT_EQ(JsonOf(text), back);
  }
}

}  // namespace
