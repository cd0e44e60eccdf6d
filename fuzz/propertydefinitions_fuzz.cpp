// Property-definition documents: the type sections, then the properties, with every default
// shown as text and as JSON.
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "fuzzsupport.h"
#include "jsonutils.h"
#include "propertyutils.h"
#include "variantutils.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Json::Value root;
  std::ostringstream errors;
  if (!GetJsonRootOfString(fuzzsupport::Text(data, size), root, errors)) return 0;
  PropertyTypeRegistry registry;
  if (!ParsePropertyTypes(root, registry)) {
    // A document that fails leaves the registry as it was: empty.
    qn::cfg::CommonPropertyInfo left;
    qn::cfg::CommonPropertyInfo empty;
    registry.ExportTo(left);
    PropertyTypeRegistry fresh;
    fresh.ExportTo(empty);
    if (left.SerializeAsString() != empty.SerializeAsString()) {
      std::fprintf(stderr, "a failed document left types behind\n");
      std::abort();
    }
  }
  // A property may name a type nobody declared (with a warning); one whose type was defined
  // when it was handed out must find it defined afterwards, also when the parse failed.
  std::vector<qn::cfg::CommonProperty> kept;
  ParseProperties("fuzz", root, "Properties", registry,
                  [&kept, &registry](const Json::Value&, const qn::cfg::CommonProperty& property) {
                    if (registry.IsDefinedType(property.type())) kept.push_back(property);
                    Json::Value json;
                    ConvertVariantToJson(property.default_value(), json);
                    ConvertVariantToString(property.default_value(), true);
                    return true;
                  });
  for (const qn::cfg::CommonProperty& property : kept) {
    if (!registry.IsDefinedType(property.type())) {
      std::fprintf(stderr, "property %s names type %s, no longer registered\n", property.name().c_str(),
                   property.type().c_str());
      std::abort();
    }
  }
  qn::cfg::CommonPropertyInfo catalogue;
  registry.ExportTo(catalogue);
  return 0;
}
