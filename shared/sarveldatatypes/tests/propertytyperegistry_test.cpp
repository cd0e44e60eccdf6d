/*
 * Tests PropertyTypeRegistry: which names count as defined types, one-level base-type resolution,
 * and the order in which defaults are looked up. It also covers export into a CommonPropertyInfo,
 * ownership of adopted entries, and Transaction rollback and commit. Small helpers build the
 * protobuf messages that the tests adopt or register.
 */
#include "propertytyperegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "definitiondocuments.h"
#include "variantutils.h"

namespace {

// The twenty names every registry treats as types before anything is adopted.
const char* const kBuiltInNames[] = {"integer",     "float",    "string", "boolean",      "integerList",
                                     "floatList",   "stringList", "booleanList", "namedMap", "namedMapList",
                                     "point2",      "point3",   "vec3",   "vec4",         "quat",
                                     "rgb",         "rgba",     "keyOrButton", "analogInput", "any"};

// Returned as a unique_ptr so that Adopt can take ownership of it.
std::unique_ptr<qn::cfg::SimpleType> MakeSimpleType(const std::string& name, const std::string& baseType) {
  auto simpleType = std::make_unique<qn::cfg::SimpleType>();
  simpleType->set_name(name);
  simpleType->set_base_type(baseType);
  return simpleType;
}

// An empty defaultValue leaves the default unset, so this helper cannot give an enumeration an
// empty-string default.
std::unique_ptr<qn::cfg::Enumeration> MakeEnumeration(const std::string& name, std::vector<std::string> enumerants,
                                                      const std::string& defaultValue = "") {
  auto enumeration = std::make_unique<qn::cfg::Enumeration>();
  enumeration->set_name(name);
  for (const std::string& enumerant : enumerants) enumeration->add_enumerants()->set_name(enumerant);
  if (!defaultValue.empty()) enumeration->set_default_value(defaultValue);
  return enumeration;
}

// Copies the repeated float field into a vector, so EXPECT_EQ can compare it with the expected
// list and print it.
std::vector<float> FloatsOf(const qn::cfg::Variant& variant) {
  return {variant.float_list_value().values().begin(), variant.float_list_value().values().end()};
}

// Lookup is case-sensitive ("Integer" is not defined), and a user type is defined only once it has
// been adopted.
TEST(PropertyTypeRegistryTest, BuiltInNamesAreDefinedAndNothingElse) {
  PropertyTypeRegistry registry;
  for (const char* name : kBuiltInNames) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(registry.IsDefinedType(name));
    EXPECT_TRUE(IsBuiltInTypeName(name));
  }
  EXPECT_FALSE(registry.IsDefinedType("Integer"));
  EXPECT_FALSE(registry.IsDefinedType(""));
  EXPECT_FALSE(registry.IsDefinedType("Speed"));
  registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow", "Fast"}));
  EXPECT_TRUE(registry.IsDefinedType("Speed"));
}

// Constants and categories live in the registry under their names, but those names are not types.
TEST(PropertyTypeRegistryTest, ConstantsAndCategoriesDefineNoType) {
  PropertyTypeRegistry registry;
  auto constant = std::make_unique<qn::cfg::Constant>();
  constant->set_name("MAX");
  constant->mutable_value()->set_integer_value(4);
  registry.Adopt("MAX", std::move(constant));
  auto category = std::make_unique<qn::cfg::PropertyCategory>();
  category->set_path("Display");
  category->set_label("Display");
  registry.Adopt("Display", std::move(category));
  EXPECT_FALSE(registry.IsDefinedType("MAX"));
  EXPECT_FALSE(registry.IsDefinedType("Display"));
}

// Resolution follows only one link: "outer" resolves to "gainType", not "float". An unknown name
// comes back unchanged.
TEST(PropertyTypeRegistryTest, ResolveBaseTypeFollowsOneLevel) {
  PropertyTypeRegistry registry;
  registry.Adopt("gainType", MakeSimpleType("gainType", "float"));
  registry.Adopt("outer", MakeSimpleType("outer", "gainType"));
  EXPECT_EQ("float", registry.ResolveBaseType("gainType"));
  EXPECT_EQ("gainType", registry.ResolveBaseType("outer"));
  EXPECT_EQ("unknown", registry.ResolveBaseType("unknown"));
}

struct DefaultCase {
  const char* type;
  std::vector<float> floats;
};

// Every vector type defaults to a float list. The quat default is {1, 0, 0, 0} and rgba gets an
// alpha of 1; floatList defaults to an empty list.
TEST(PropertyTypeRegistryTest, BuiltInVectorDefaults) {
  const DefaultCase cases[] = {
      {"point2", {0, 0}}, {"point3", {0, 0, 0}}, {"vec3", {0, 0, 0}},    {"vec4", {0, 0, 0, 0}},
      {"quat", {1, 0, 0, 0}}, {"rgb", {0, 0, 0}}, {"rgba", {0, 0, 0, 1}}, {"floatList", {}},
  };
  PropertyTypeRegistry registry;
  for (const DefaultCase& c : cases) {
    SCOPED_TRACE(c.type);
    qn::cfg::CommonProperty property;
    property.set_type(c.type);
    qn::cfg::Variant value;
    ASSERT_TRUE(registry.GetTypeDefault(property, value));
    ASSERT_EQ(qn::cfg::Variant::kFloatListValue, value.value_case());
    EXPECT_EQ(c.floats, FloatsOf(value));
  }
}

struct ScalarDefaultCase {
  const char* type;
  qn::cfg::Variant::ValueCase valueCase;
  const char* text;
};

// The free function covers scalar and list types without a registry; each value kind is checked
// along with its text.
TEST(PropertyTypeRegistryTest, ScalarAndEmptyListDefaults) {
  const ScalarDefaultCase cases[] = {
      {"integer", qn::cfg::Variant::kIntegerValue, "0"},
      {"float", qn::cfg::Variant::kFloatValue, "0"},
      {"string", qn::cfg::Variant::kStringValue, ""},
      {"boolean", qn::cfg::Variant::kBooleanValue, "false"},
      {"integerList", qn::cfg::Variant::kIntegerListValue, "[]"},
      {"stringList", qn::cfg::Variant::kStringListValue, "[]"},
      {"booleanList", qn::cfg::Variant::kBooleanListValue, "[]"},
      {"namedMap", qn::cfg::Variant::kNamedMapValue, "{}"},
      {"namedMapList", qn::cfg::Variant::kNamedMapListValue, "[]"},
  };
  for (const ScalarDefaultCase& c : cases) {
    SCOPED_TRACE(c.type);
    qn::cfg::Variant value;
    ASSERT_TRUE(MakeBuiltInTypeDefault(c.type, value));
    EXPECT_EQ(c.valueCase, value.value_case());
    EXPECT_EQ(c.text, ConvertVariantToString(value, false));
  }
}

// Each of these yields no default: the three built-ins that have none, an unknown name, and an
// enumeration with no values. Returning false must leave the caller's variant as it was.
TEST(PropertyTypeRegistryTest, TypesWithoutDefaultLeaveTheOutputAlone) {
  PropertyTypeRegistry registry;
  registry.Adopt("Empty", MakeEnumeration("Empty", {}));
  for (const char* type : {"any", "keyOrButton", "analogInput", "nothing", "Empty"}) {
    SCOPED_TRACE(type);
    qn::cfg::CommonProperty property;
    property.set_type(type);
    qn::cfg::Variant value;
    value.set_string_value("untouched");
    EXPECT_FALSE(registry.GetTypeDefault(property, value));
    EXPECT_EQ("untouched", value.string_value());
  }
}

// Defaults are looked up in this order: the property's own default, then a simple type's default,
// then the enumeration behind it. An enumeration without a declared default falls back to its
// first value, so modeType gives "Auto" while speedType gives Speed's declared "Fast".
TEST(PropertyTypeRegistryTest, DefaultsComeFromPropertyThenSimpleTypeThenEnumeration) {
  PropertyTypeRegistry registry;
  registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow", "Fast"}, "Fast"));
  registry.Adopt("Mode", MakeEnumeration("Mode", {"Auto", "Manual"}));
  registry.Adopt("speedType", MakeSimpleType("speedType", "Speed"));
  registry.Adopt("modeType", MakeSimpleType("modeType", "Mode"));
  auto withDefault = MakeSimpleType("gainType", "float");
  withDefault->mutable_default_value()->set_float_value(0.5f);
  registry.Adopt("gainType", std::move(withDefault));

  const std::pair<const char*, const char*> textCases[] = {{"speedType", "Fast"}, {"modeType", "Auto"},
                                                           {"Speed", "Fast"},     {"Mode", "Auto"}};
  for (const auto& [type, expected] : textCases) {
    SCOPED_TRACE(type);
    qn::cfg::CommonProperty property;
    property.set_type(type);
    qn::cfg::Variant value;
    ASSERT_TRUE(registry.GetTypeDefault(property, value));
    EXPECT_EQ(expected, value.string_value());
  }

  qn::cfg::CommonProperty gain;
  gain.set_type("gainType");
  qn::cfg::Variant value;
  ASSERT_TRUE(registry.GetTypeDefault(gain, value));
  EXPECT_EQ(0.5f, value.float_value());

  // The property's own 2.0 beats gainType's 0.5.
  gain.mutable_default_value()->set_float_value(2.0f);
  ASSERT_TRUE(registry.GetTypeDefault(gain, value));
  EXPECT_EQ(2.0f, value.float_value());
}

// ExportTo empties the target's lists before copying, so the export from the empty registry leaves
// a zero-size message with all five stale lists gone.
TEST(PropertyTypeRegistryTest, ExportCopiesEverythingAndEmptiesStaleLists) {
  PropertyTypeRegistry empty;
  qn::cfg::CommonPropertyInfo catalogue;
  catalogue.add_constants()->set_name("stale");
  catalogue.add_categories()->set_path("stale");
  catalogue.add_simple_types()->set_name("stale");
  catalogue.add_enumerations()->set_name("stale");
  catalogue.add_array_types()->set_name("stale");
  empty.ExportTo(catalogue);
  EXPECT_EQ(0u, catalogue.ByteSizeLong());

  PropertyTypeRegistry registry;
  registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow", "Fast"}));
  registry.Adopt("gainType", MakeSimpleType("gainType", "float"));
  registry.Adopt("outer", MakeSimpleType("outer", "gainType"));
  registry.ExportTo(catalogue);
  // Both simple types are exported, including the nested "outer", and enumerant order is kept.
  EXPECT_EQ(1, catalogue.enumerations_size());
  EXPECT_EQ(2, catalogue.simple_types_size());
  EXPECT_EQ(0, catalogue.constants_size());
  EXPECT_EQ("Slow", catalogue.enumerations(0).enumerants(0).name());
}

// The registry owns what it adopts: a replaced entry is deleted (LeakSanitizer would report it
// otherwise), a refused one too, and what remains is deleted with the registry.
TEST(PropertyTypeRegistryTest, AdoptReplacesAndFreesTheEarlierEntry) {
  PropertyTypeRegistry registry;
  EXPECT_FALSE(registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow"})));
  EXPECT_TRUE(registry.Adopt("Speed", MakeEnumeration("Speed", {"Fast"})));
  ASSERT_NE(nullptr, registry.GetEnumerationRegistry().Find("Speed"));
  EXPECT_EQ("Fast", registry.GetEnumerationRegistry().Find("Speed")->enumerants(0).name());
}

// An entry registered by raw pointer stays the caller's: replacing it through Adopt, and
// destroying the registry with an uncommitted transaction, must not free own, which is read again
// after the scope.
TEST(PropertyTypeRegistryTest, CallerOwnedEntriesStayTheCallers) {
  qn::cfg::Enumeration own;
  own.set_name("Speed");
  {
    PropertyTypeRegistry registry;
    registry.GetEnumerationRegistry().Register("Speed", &own);
    registry.Adopt("Speed", MakeEnumeration("Speed", {"Fast"}));
    PropertyTypeRegistry::Transaction transaction(registry);
    registry.Adopt("Other", MakeEnumeration("Other", {"A"}));
  }
  EXPECT_EQ("Speed", own.name());
}

// A nested Commit does not make anything permanent; only the outer transaction decides.
// Commit(false) on the outer one puts the old Speed back and removes newType.
TEST(PropertyTypeRegistryTest, TransactionWithoutCommitPutsEverythingBack) {
  PropertyTypeRegistry registry;
  registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow"}));
  registry.Adopt("gainType", MakeSimpleType("gainType", "float"));
  const RegistryView before = ViewOf(registry);
  {
    PropertyTypeRegistry::Transaction transaction(registry);
    registry.Adopt("Speed", MakeEnumeration("Speed", {"Fast"}));
    registry.Adopt("newType", MakeSimpleType("newType", "integer"));
    {
      PropertyTypeRegistry::Transaction inner(registry);  // nested: the outer one decides
      inner.Commit();
    }
    // Changes are visible inside the transaction before it decides.
    EXPECT_EQ("Fast", registry.GetEnumerationRegistry().Find("Speed")->enumerants(0).name());
    transaction.Commit(false);
  }
  EXPECT_EQ(before, ViewOf(registry));
  EXPECT_EQ(nullptr, registry.GetSimpleTypeRegistry().Find("newType"));
}

TEST(PropertyTypeRegistryTest, CommittedTransactionKeepsTheNewEntries) {
  PropertyTypeRegistry registry;
  registry.Adopt("Speed", MakeEnumeration("Speed", {"Slow"}));
  {
    PropertyTypeRegistry::Transaction transaction(registry);
    registry.Adopt("Speed", MakeEnumeration("Speed", {"Fast"}));
    // Commit() returns true and keeps the replacement after the transaction ends.
    EXPECT_TRUE(transaction.Commit());
  }
  EXPECT_EQ("Fast", registry.GetEnumerationRegistry().Find("Speed")->enumerants(0).name());
}

}  // namespace
