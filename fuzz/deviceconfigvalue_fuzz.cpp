// A device setting's value text, converted to the type the device declares for it, with the
// enumerations the device sent as the only declared types (as the front end does).
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "fuzzsupport.h"
#include "propertytyperegistry.h"
#include "variantutils.h"

namespace {

constexpr size_t kMaxEnumerations = 3;

const char* const kBuiltInNames[] = {
    "integer", "float",  "string", "boolean", "integerList", "floatList", "stringList", "booleanList",
    "namedMap", "namedMapList", "point2", "point3", "vec3", "vec4", "quat", "rgb", "rgba", "keyOrButton",
    "analogInput", "any",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

// The input is split in order: the count of enumerations, their bytes, the type choice, maybe a
// type name, and the rest as the value text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  PropertyTypeRegistry registry;
  std::vector<std::string> enumerationNames;
  // Zero to three enumerations are attempted, so a short input spends few bytes here and keeps
  // most for the value.
  const size_t enumerations = input.ConsumeIntegralInRange<size_t>(0, kMaxEnumerations);
  for (size_t i = 0; i < enumerations; ++i) {
    auto enumeration = std::make_unique<qn::cfg::Enumeration>();
    // An enumeration that does not parse is dropped and not adopted, so enumerationNames lists
    // only registered names; duplicate names are pushed again.
    if (!enumeration->ParsePartialFromString(input.ConsumeRandomLengthString(512))) continue;
    enumerationNames.push_back(enumeration->name());
    registry.Adopt(enumeration->name(), std::move(enumeration));
  }
  const size_t builtIns = sizeof kBuiltInNames / sizeof kBuiltInNames[0];
  // The range includes one value past the end: with 20 built-ins and 2 enumerations, 0–19 pick a
  // built-in, 20–21 an enumeration, and 22 takes a type name from the input.
  const size_t pick = input.ConsumeIntegralInRange<size_t>(0, builtIns + enumerationNames.size());
  std::string typeName;
  if (pick < builtIns) {
    typeName = kBuiltInNames[pick];
  } else if (pick - builtIns < enumerationNames.size()) {
    typeName = enumerationNames[pick - builtIns];
  } else {
    typeName = input.ConsumeRandomLengthString(64);
  }
  qn::cfg::Variant value;
  // Only a value that converted is turned back into text.
  if (ConvertStringToVariant(typeName, input.ConsumeRemainingBytesAsString(), registry, value)) {
    ConvertVariantToString(value, true);
  }
  return 0;
}
