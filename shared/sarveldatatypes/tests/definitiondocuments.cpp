/*
 * Test helpers that read JSON for the tests and fail the current gtest test on unreadable input.
 * They also snapshot a PropertyTypeRegistry as a map from "<kind>:<name>" to each entry's address
 * and serialized bytes. They parse a whole definition document inside a registry transaction.
 */
#include "definitiondocuments.h"

#include <gtest/gtest.h>

#include "propertydefinitions.h"
#include "propertyutils.h"
#include "temphome.h"

Json::Value JsonOf(const std::string& text) {
  Json::Reader reader;
  Json::Value root;
  // The third argument turns off comment collection. On a parse error the root is still returned,
  // so the calling test carries on with it.
  if (!reader.parse(text, root, false)) ADD_FAILURE() << "bad JSON in the test: " << reader.getFormattedErrorMessages();
  return root;
}

Json::Value JsonOfFile(const std::string& path) {
  const std::string text = testsupport::ReadFileText(path);
  if (text.empty()) ADD_FAILURE() << "cannot read " << path;
  return JsonOf(text);
}

namespace {

template <typename T>
void AddView(RegistryView& view, const char* kind, const SimpleRegistry<std::string, T>& registry,
             const std::string& (T::*key)() const) {
  for (const T* entry : registry.GetAll()) {
    // Partial serialization yields bytes even for an entry whose required fields are unset. The
    // kind prefix keeps equal names in different registries apart.
    view[std::string(kind) + ":" + (entry->*key)()] = {entry, entry->SerializePartialAsString()};
  }
}

}  // namespace

RegistryView ViewOf(const PropertyTypeRegistry& registry) {
  RegistryView view;
  AddView(view, "Enumeration", registry.GetEnumerationRegistry(), &qn::cfg::Enumeration::name);
  AddView(view, "Constant", registry.GetConstantRegistry(), &qn::cfg::Constant::name);
  AddView(view, "SimpleType", registry.GetSimpleTypeRegistry(), &qn::cfg::SimpleType::name);
  AddView(view, "ArrayType", registry.GetArrayTypeRegistry(), &qn::cfg::ArrayType::name);
  AddView(view, "Category", registry.GetCategoryRegistry(), &qn::cfg::PropertyCategory::path);
  return view;
}

bool ParseDefinitionDocument(const Json::Value& root, PropertyTypeRegistry& registry,
                             std::vector<qn::cfg::CommonProperty>* properties) {
  PropertyTypeRegistry::Transaction transaction(registry);
  const bool parsed =
      ParsePropertyTypes(root, registry) &&
      ParseProperties("Test", root, "Properties", registry,
                      [properties](const Json::Value&, const qn::cfg::CommonProperty& property) {
                        if (properties != nullptr) properties->push_back(property);
                        return true;
                      });
  return transaction.Commit(parsed);
}

std::string BytesOf(const qn::cfg::Variant& variant) { return variant.SerializePartialAsString(); }
