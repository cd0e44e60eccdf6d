// Definition documents malformed in every way the parser refuses, each in its own file under
// definitions/. Each must fail with exactly its messages and leave the registry it was parsed
// into exactly as it was: the same entries, unchanged; only the synthetic type of a property
// already handed out stays, since the record names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "definitiondocuments.h"
#include "logcapture.h"
#include "osutils.h"
#include "propertyutils.h"
#include "variantutils.h"

namespace {

// Fixture names from the table and the test bodies are appended straight onto this, so the
// separating slash is added once here.
const std::string kDefinitions = std::string(PELLIX_DEFINITIONS_DIR) + "/";

// "E " a logged error, "SE " an always-shown error, "SW " an always-shown warning.
std::vector<std::string> Encode(const std::vector<CapturedRecord>& problems) {
  std::vector<std::string> encoded;
  for (const CapturedRecord& record : problems) {
    // A record counts as an error only at LOG_ERROR, and every other level encodes as a warning.
    // The raw flag picks the S prefix, so a raw warning "x" becomes "SW x" and a non-raw one
    // becomes "W x".
    const char* kind = record.raw ? (record.level == LOG_ERROR ? "SE " : "SW ") : (record.level == LOG_ERROR ? "E " : "W ");
    encoded.push_back(kind + record.message);
  }
  return encoded;
}

// One malformed fixture and what parsing it must produce. The messages are compared as a whole
// vector, so their count, order and exact text all matter.
struct BadDocument {
  const char* file;
  std::vector<std::string> problems;
  // Left null when the registry must end exactly as it was. Otherwise it names a simple type the
  // failed parse may leave registered, which the test then adds to what it expects.
  const char* keptSimpleType = nullptr;
};

// EveryFixtureHasItsRow checks these rows against the files in the fixture directory, so a fixture
// with no row here, or a file listed twice, fails that test.
const BadDocument kBadDocuments[] = {
    {"root_array.json", {"E Property definitions should be an object"}},
    {"constants_array.json", {"E Constants is not an object"}},
    {"constants_null_value.json", {"E Constants.A cannot contain null value"}},
    {"constants_redefined.json", {"E Redefining Constants.MAX 'MAX'"}},
    {"constants_huge_integer.json", {"SE Integer in Constants.BIG is out of range: 18446744073709551615"}},
    {"constants_huge_float.json", {"SE Float in Constants.WIDE is out of range: 1e+300"}},
    {"constants_mixed_array.json", {"E Array in Constants.MIX must have homogenous elements"}},
    {"constants_nested_list.json", {"E Array in Constants.NEST must consist of scalar elements (not lists)"}},
    {"constants_nested_null.json", {"E Constants.DEEP.a.b.1 cannot contain null value"}},
    {"enumerations_array.json", {"E EnumerationTypes should be an object"}},
    {"enumeration_not_object.json", {"E Enumeration 'Color' is not an object"}},
    {"enumeration_neither.json", {"E Enumeration 'Color' defines neither Values nor Enums"}},
    {"enumeration_default_number.json", {"E Enumeration 'Color' Default should be a string"}},
    {"enumeration_values_text.json", {"SE Enumeration 'Color' Values should be a list"}},
    {"enumeration_values_null.json", {"SE Enumeration 'Color' Values should be a list"}},
    {"enumeration_values_reused.json", {"SE Enumeration 'Color' reused value Red"}},
    {"enumeration_values_reused_as_number.json", {"SE Enumeration 'Level' reused value 1"}},
    {"enumeration_values_object.json", {"E Enumeration 'Color': Values.1 cannot be read as text"}},
    {"enumeration_enums_object.json", {"SE Enumeration 'Color' Enums should be a list"}},
    {"enumeration_enums_text_element.json", {"E Enumeration 'Color'.0 is not an object"}},
    {"enumeration_enums_no_name.json", {"E expected string for Enumeration 'Color'.0.Name field"}},
    {"enumeration_enums_number_name.json", {"E expected string for Enumeration 'Color'.0.Name field"}},
    {"enumeration_enums_number_label.json", {"E expected string for Enumeration 'Color'.0.Label field"}},
    {"enumeration_enums_reused_name.json", {"SE Enumeration 'Color' reused Name A"}},
    {"enumeration_enums_reused_label.json", {"SE Enumeration 'Color' reused Label Same for B"}},
    {"enumeration_enums_made_label_reused.json", {"SE Enumeration 'Color' reused Label Dark red for DarkRed"}},
    {"enumeration_enums_visibility_text.json", {"E Enumeration 'Color'.0: UserVisible cannot be read as a boolean"}},
    {"simpletypes_object.json", {"E SimpleTypes is not an array"}},
    {"simpletype_number.json", {"E SimpleTypes[0] is not an object"}},
    {"simpletype_no_name.json", {"E expected string for SimpleType.Name field"}},
    {"simpletype_no_base.json", {"E expected string for SimpleTypes[t].BaseType field"}},
    {"simpletype_base_list.json", {"E expected string for SimpleTypes[t].BaseType field"}},
    {"simpletype_redefined.json", {"E Redefined SimpleTypes 'gainType'"}},
    {"simpletype_duplicate.json", {"E Redefined SimpleTypes 't'"}},
    {"simpletype_default_null.json", {"E SimpleTypes[t] cannot contain null value"}},
    {"simpletype_handling_one_limit.json",
     {"E SimpleTypes[t] cannot define OutOfRangeHandling unless both LowerLimit and UpperLimit are provided"}},
    {"simpletype_handling_unknown.json", {"E SimpleTypes[t] has unknown OutOfRangeHandling value 'bounce'"}},
    {"simpletype_handling_number.json", {"E expected string for SimpleTypes[t].OutOfRangeHandling field"}},
    {"simpletype_lower_mismatch.json", {"SE SimpleTypes[t] has mismatched Type integer and Lower Limit 0.5"}},
    {"simpletype_upper_text.json",
     {"SE Unexpected value for integer: ten", "SE SimpleTypes[t] has mismatched Type integer and Upper Limit ten"}},
    {"simpletype_limit_huge.json", {"SE Integer in SimpleTypes[t] is out of range: 9223372036854775808"}},
    {"arraytypes_object.json", {"E ArrayTypes is not an array"}},
    {"arraytype_text.json", {"E ArrayTypes[0] is not an object"}},
    {"arraytype_no_element_type.json", {"E expected string for ArrayTypes[a].ElementType field"}},
    {"arraytype_description_number.json", {"E expected string for ArrayTypes[a].Description field"}},
    {"arraytype_unknown_constant.json", {"E expected integer or Constants name for ArrayTypes[a].Size, got MIN"}},
    {"arraytype_fractional_count.json", {"E expected integer or constant name for ArrayTypes[a].Size"}},
    {"arraytype_huge_count.json", {"SE Integer in ArrayTypes[a] is out of range: 18446744073709551615"}},
    {"arraytype_redefined.json", {"E Redefined ArrayTypes samples"}},
    {"categories_object.json", {"E PropertyCategories should be an array"}},
    {"category_no_path.json", {"E PropertyCategories does not have a string Path field"}},
    {"category_number_label.json", {"E PropertyCategories does not have a string Label field"}},
    {"category_text_element.json", {"E PropertyCategories does not have a string Path field"}},
    {"late_failure.json", {"E PropertyCategories does not have a string Label field"}},
    {"properties_array.json", {"E Test: Properties is expected to be an object"}},
    {"property_number.json", {"E Test 'gain' is not an object"}},
    {"property_empty.json", {"SE Test 'gain' should have a Type or Default"}},
    {"property_unknown_type.json",
     {"SW Test 'gain' has undefined type 'mystery'", "SE Test 'gain' should have a Default (I can't guess for type mystery)"}},
    {"property_enumeration_number.json", {"SE Test 'speed' should have a string value for enumeration Speed"}},
    {"property_enumeration_case.json", {"SE Test 'speed' has unknown value 'fast' for enumeration Speed"}},
    {"property_mismatch.json",
     {"SE Unexpected value for integer: many", "SE Test 'count' has mismatched Type integer and Default many"}},
    {"property_overlap.json",
     {"E Test 'volume' unexpectedly overlaps another simple type (volumeSimpleType); make an explicit type or fix "
      "this bug"}},
    {"property_overlap_explicit.json",
     {"E Test 'level' unexpectedly overlaps another simple type (levelSimpleType); make an explicit type or fix "
      "this bug"}},
    {"property_label_list.json", {"E Test 'gain': Label cannot be read as text"}},
    {"property_priority_text.json", {"E Test 'gain': Priority cannot be read as a 32-bit integer"}},
    {"property_visible_text.json", {"E Test 'gain': UserVisible cannot be read as a boolean"}},
    {"property_metadata_list.json", {"E Metadata is not an object"}},
    {"property_metadata_null.json", {"E Test 'gain' cannot contain null value"}},
    {"property_default_null.json", {"E Test 'gain' cannot contain null value"}},
    {"property_default_huge.json", {"SE Integer in Test 'gain' is out of range: 18446744073709551615"}},
    {"property_limit_text.json",
     {"SE Unexpected value for integer: low", "SE Test 'count' has mismatched Type integer and Lower Limit low"}},
    {"property_late_failure.json", {"SE Test 'b' has unknown value 'Medium' for enumeration Speed"}, "aSimpleType"},
};

class BadDefinitionsTest : public ::testing::Test {
 protected:
  // Every test starts from a fresh registry holding baseline.json. A fatal assertion here stops
  // SetUp, and gtest then skips the test body.
  void SetUp() override {
    LogCapture log;
    ASSERT_TRUE(ParseDefinitionDocument(JsonOfFile(kDefinitions + "baseline.json"), registry_, &baseline_))
        << log.ProblemText();
    // The baseline must log nothing at all, warnings included, so the entry count and message
    // comparisons below see only what each bad document adds.
    ASSERT_TRUE(log.Problems().empty()) << log.ProblemText();
  }

  PropertyTypeRegistry registry_;
  std::vector<qn::cfg::CommonProperty> baseline_;
};

TEST_F(BadDefinitionsTest, EachDocumentFailsWithItsMessagesAndChangesNothing) {
  // Taken once and carried across all rows. The same registry is reused for every document, so a
  // leftover from one document would also break every later comparison.
  RegistryView expected = ViewOf(registry_);
  ASSERT_EQ(8u, expected.size());  // two constants, two enumerations, three types, a category
  for (const BadDocument& document : kBadDocuments) {
    // SCOPED_TRACE adds the fixture name to every failure reported inside this iteration.
    SCOPED_TRACE(document.file);
    const Json::Value root = JsonOfFile(kDefinitions + document.file);
    LogCapture log;
    // No property vector is passed; only the result, the log and the registry are checked.
    EXPECT_FALSE(ParseDefinitionDocument(root, registry_));
    EXPECT_EQ(document.problems, Encode(log.Problems()));
    if (document.keptSimpleType != nullptr) {
      const qn::cfg::SimpleType* kept = registry_.GetSimpleTypeRegistry().Find(document.keptSimpleType);
      // ASSERT here returns from the whole test, so a missing kept type also stops the remaining
      // rows.
      ASSERT_NE(nullptr, kept);
      // The key matches the "SimpleType:" key that ViewOf builds. The address and bytes taken now
      // stay in expected, so later rows also check that the type is neither replaced nor changed.
      expected[std::string("SimpleType:") + document.keptSimpleType] = {kept, kept->SerializePartialAsString()};
    }
    // The view compares addresses as well as bytes, so an entry swapped for an equal copy also
    // fails.
    EXPECT_EQ(expected, ViewOf(registry_));
  }
}

TEST_F(BadDefinitionsTest, EveryFixtureHasItsRow) {
  std::set<std::string> listed;
  for (const BadDocument& document : kBadDocuments) listed.insert(document.file);
  for (const std::string& file : ListDirectory(kDefinitions)) {
    if (file == "baseline.json") continue;
    // The set holds each name once, so this fails only for a fixture that has no row.
    EXPECT_EQ(1u, listed.count(file)) << file << " has no expected messages";
  }
  // The set size equals the row count only if no file name is listed twice.
  EXPECT_EQ(std::size(kBadDocuments), listed.size());
}

TEST_F(BadDefinitionsTest, ARefusedSectionStopsTheDocument) {
  // "Constants" given as an array ends the parse before the enumerations are read.
  LogCapture log;
  // Called directly, outside the transaction that ParseDefinitionDocument opens, so anything
  // registered before the failure would stay visible. "Late" being absent shows the enumerations
  // were never read.
  EXPECT_FALSE(ParsePropertyTypes(JsonOfFile(kDefinitions + "constants_array.json"), registry_));
  EXPECT_EQ(nullptr, registry_.GetEnumerationRegistry().Find("Late"));
}

TEST_F(BadDefinitionsTest, DeepNestingIsConvertedOrRefusedByPath) {
  const int depth = 900;
  // Nested lists: the innermost empty list is a text list, which its parent may not hold.
  const std::string lists = std::string(depth, '[') + std::string(depth, ']');
  std::string innerPath = "Constants.DEEP";
  // The error names the innermost list that holds a list. With depth 3, "[[[]]]" gives DEEP,
  // DEEP.0 and the empty DEEP.0.0, and the loop's single pass builds Constants.DEEP.0.
  for (int level = 0; level < depth - 2; ++level) innerPath += ".0";
  LogCapture log;
  EXPECT_FALSE(ParsePropertyTypes(JsonOf("{\"Constants\": {\"DEEP\": " + lists + "}}"), registry_));
  // Exactly one record is expected: once the innermost holder is refused, none of the outer lists
  // is reported.
  EXPECT_EQ(std::vector<std::string>{"E Array in " + innerPath + " must consist of scalar elements (not lists)"},
            Encode(log.Problems()));

  // Nested objects are maps of maps, which no receiver could read this deep: refused where
  // the nesting passes what can be sent.
  std::string objects;
  // Each level opens one object with the key "n". The innermost holds true, and the 900 closing
  // braces end them all.
  for (int level = 0; level < depth; ++level) objects += "{\"n\": ";
  objects += "true" + std::string(depth, '}');
  std::string tooDeepPath = "Constants.DEEP";
  // Thirty "n" steps past DEEP reach the 31st nested map, the first past the limit of 30, while
  // the innermost map lies 900 levels in. So the object case is refused counting from the outside.
  for (int level = 0; level < 30; ++level) tooDeepPath += ".n";
  // Clear drops the list case's record, so the comparison below sees only the object case.
  log.Clear();
  EXPECT_FALSE(ParsePropertyTypes(JsonOf("{\"Constants\": {\"DEEP\": " + objects + "}}"), registry_));
  const std::string refusal = "E " + tooDeepPath + " is nested too deeply to be sent (maps within maps at most 30 deep)";
  EXPECT_EQ(std::vector<std::string>{refusal}, Encode(log.Problems()));
  // Neither refused attempt leaves DEEP registered.
  EXPECT_EQ(nullptr, registry_.GetConstantRegistry().Find("DEEP"));
}

TEST_F(BadDefinitionsTest, HugeDocumentsParse) {
  Json::Value root(Json::objectValue);
  Json::Value& values = root["EnumerationTypes"]["Big"]["Values"];
  // Twenty thousand distinct values and a constant of 1 << 20 = 1,048,576 characters. Neither the
  // count nor the length alone may make the parse fail, and both must arrive whole.
  for (int i = 0; i < 20000; ++i) values.append("value" + std::to_string(i));
  root["Constants"]["LONG"] = std::string(1 << 20, 'x');
  LogCapture log;
  ASSERT_TRUE(ParsePropertyTypes(root, registry_)) << log.ProblemText();
  EXPECT_EQ(20000, registry_.GetEnumerationRegistry().Find("Big")->enumerants_size());
  EXPECT_EQ(size_t{1} << 20, registry_.GetConstantRegistry().Find("LONG")->value().string_value().size());
}

}  // namespace
