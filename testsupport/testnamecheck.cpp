// Reads CTest's JSON listing of the tests (`ctest --show-only=json-v1`) on standard input and
// fails when a test that runs a GoogleTest executable is not named "<executable>.<...>", or when
// no such test exists at all (a listing that found nothing proves nothing).
//
// The listing is parsed once: its size grows with the number of tests, and so does this check.
#include <json/json.h>

#include <iostream>
#include <string>

namespace {

// A file name without its folder and without everything from its first dot on.
std::string StemOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

// A test run through an executor (a wrapper script) names the executable among the wrapper's
// arguments, so every word of the command may be the one the test is named after.
bool NamedAfterItsProgram(const std::string& name, const Json::Value& command) {
  for (const Json::Value& word : command) {
    if (word.isString() && name.rfind(StemOf(word.asString()) + ".", 0) == 0) return true;
  }
  return false;
}

}  // namespace

int main() {
  Json::Value listing;
  Json::CharReaderBuilder builder;
  std::string parseErrors;
  if (!Json::parseFromStream(builder, std::cin, &listing, &parseErrors) || !listing.isObject() ||
      !listing["tests"].isArray()) {
    std::cerr << "The test listing could not be read: " << parseErrors << "\n";
    return 1;
  }
  bool checked = false;
  std::string bad;
  for (const Json::Value& test : listing["tests"]) {
    const Json::Value& command = test["command"];
    if (!command.isArray() || command.empty() || !command[0].isString()) continue;
    const std::string program = StemOf(command[0].asString());
    // Only GoogleTest executables: a test that runs cmake or ctest (like this check) is skipped.
    if (program == "cmake" || program == "ctest") continue;
    checked = true;
    const std::string name = test["name"].asString();
    if (!NamedAfterItsProgram(name, command)) bad += "\n  " + name + " (runs " + program + ")";
  }
  if (!checked) {
    std::cerr << "No GoogleTest test found in the listing\n";
    return 1;
  }
  if (!bad.empty()) {
    std::cerr << "Tests not named after their executable:" << bad << "\n";
    return 1;
  }
  return 0;
}
