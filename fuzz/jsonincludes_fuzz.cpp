// JSON files that include each other: the input is up to four files, cut at "\n--8<--\n",
// written as f0.json .. f3.json in one folder; f0.json is loaded.

#include <sstream>

#include "fuzzsupport.h"
#include "jsonutils.h"
#include "temphome.h"

namespace {

// Pieces after the fourth are never written, so they cannot be reached by name.
constexpr size_t kMaxFiles = 4;

// Every field getter runs on every member of an object, TryGetStringField in both argument orders;
// results are dropped, so only crashes and sanitizer faults count. Anything not an object is
// ignored.
void ReadFields(const Json::Value& value) {
  if (!value.isObject()) return;
  for (const std::string& name : value.getMemberNames()) {
    const Json::Value& member = value[name];
    bool flag = false;
    double real = 0;
    int32_t integer = 0;
    std::string text;
    TryGetBoolField(member, name, &flag);
    TryGetDoubleField(member, name, &real);
    TryGetIntField(member, name, &integer);
    TryGetStringField(name, member, &text);
    TryGetStringField("fuzz", value, name, &text, true, "");
    GetIntField(member, name, 0);
    GetDoubleField(member, name, 0.0);
    GetBoolField(member, name, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = fuzzsupport::PrivateFolder("json");
  std::vector<std::string> files = fuzzsupport::Split(fuzzsupport::Text(data, size), "\n--8<--\n");
  // Names beyond this input's pieces are removed, so an include cannot reach a file an earlier
  // input wrote.
  for (size_t i = 0; i < kMaxFiles; ++i) {
    const std::string path = folder + "f" + std::to_string(i) + ".json";
    if (i < files.size()) {
      testsupport::WriteFileText(path, files[i]);
    } else {
      ::remove(path.c_str());
    }
  }
  Json::Value root;
  std::ostringstream errors;
  // Load errors are ignored; whatever root holds is read.
  LoadJsonFile(folder + "f0.json", root, errors);
  ReadFields(root);
  Json::Value alone;
  std::ostringstream aloneErrors;
  // Split always returns at least one piece, even for empty input, so files[0] exists; the same
  // first piece is parsed from memory as well as from its file.
  if (GetJsonRootOfString(files[0], alone, aloneErrors)) ReadFields(alone);
  return 0;
}
