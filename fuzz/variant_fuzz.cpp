// Configuration values from text (the command line's device settings, converted to the
// property's declared type) and from JSON, shown again as text and JSON.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "fuzzsupport.h"
#include "jsonutils.h"
#include "propertyutils.h"
#include "variantutils.h"

namespace {

// A type of each declared kind beside the built-in names.
constexpr char kTypes[] = R"({
  "Constants": {"COUNT": 3},
  "EnumerationTypes": {"Speed": {"Enums": [{"Name": "Slow"}, {"Name": "Fast"}], "Default": "Slow"},
                       "Level": {"Values": ["Low", "High"]}},
  "SimpleTypes": [{"Name": "percent", "BaseType": "integer", "LowerLimit": 0, "UpperLimit": 100,
                   "OutOfRangeHandling": "clamp"},
                  {"Name": "angle", "BaseType": "float", "LowerLimit": -180, "UpperLimit": 180,
                   "OutOfRangeHandling": "wrap"}],
  "ArrayTypes": [{"Name": "gains", "ElementType": "float", "ElementCount": "COUNT"}]
})";

// Twenty-five names the input picks from: the built-in type names, then the five declared in
// kTypes (two enumerations, two limited simple types and one array), so each declared kind gets
// reached.
const char* const kTypeNames[] = {
    "integer", "float",  "string", "boolean", "integerList", "floatList", "stringList", "booleanList",
    "namedMap", "namedMapList", "point2", "point3", "vec3", "vec4", "quat", "rgb", "rgba", "keyOrButton",
    "analogInput", "any", "Speed", "Level", "percent", "angle", "gains",
};

// Parses kTypes into one static registry on the first call. Every later call only checks the
// stored result and aborts if the declarations did not parse, so calling it from
// LLVMFuzzerInitialize stops the run before the first input.
const PropertyTypeRegistry& Registry() {
  static PropertyTypeRegistry registry;
  static const bool parsed = [] {
    Json::Value root;
    std::ostringstream errors;
    return GetJsonRootOfString(kTypes, root, errors) && ParsePropertyTypes(root, registry);
  }();
  if (!parsed) {
    std::fprintf(stderr, "the declared types of the target do not parse\n");
    std::abort();
  }
  return registry;
}

// Sends a converted value through each output path. The results are dropped, so only a crash or a
// sanitizer report counts; a value that converts to JSON is also converted back.
void Show(const qn::cfg::Variant& variant) {
  ConvertVariantToString(variant, true);
  ConvertVariantToString(variant, false);
  Json::Value json;
  if (ConvertVariantToJson(variant, json)) {
    qn::cfg::Variant back;
    ConvertJsonToVariant("fuzz", json, back);
  }
  GetVariantFloat("fuzz", variant, 0.0f);
  IsEmptyListVariant(variant);
  GetVariantTypeName(static_cast<int>(variant.value_case()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  Registry();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fromJson = input.ConsumeBool();
  const size_t typeCount = sizeof kTypeNames / sizeof kTypeNames[0];
  // The range is inclusive, so pick runs from 0 to 25: 0 to 24 take a listed name, and 25 takes up
  // to 32 bytes of the input as an arbitrary type name.
  const size_t pick = input.ConsumeIntegralInRange<size_t>(0, typeCount);
  const std::string typeName = pick < typeCount ? kTypeNames[pick] : input.ConsumeRandomLengthString(32);
  const std::string text = input.ConsumeRemainingBytesAsString();
  qn::cfg::Variant variant;
  if (fromJson) {
    Json::Value json;
    std::ostringstream errors;
    // Text that is not JSON, or JSON that makes no variant, ends the input with nothing shown.
    if (!GetJsonRootOfString(text, json, errors) || !ConvertJsonToVariant("fuzz", json, variant)) return 0;
    Show(variant);
    // The value is shown a second time only when it could be coerced to the picked type.
    if (CoerceVariantToType(variant, typeName, Registry())) Show(variant);
    return 0;
  }
  if (ConvertStringToVariant(typeName, text, Registry(), variant)) Show(variant);
  return 0;
}
