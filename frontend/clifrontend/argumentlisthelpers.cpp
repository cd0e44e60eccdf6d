#include "argumentlisthelpers.h"

#include <getopt.h>

#include <cctype>
#include <cstring>

namespace {

// An element the collectors may read: inside the count and not a null entry.
bool HasElement(char* const argv[], int argc, int index) {
  return argv != nullptr && index >= 0 && index < argc && argv[index] != nullptr;
}

}  // namespace

bool IsOption(const char* text) {
  if (text == nullptr || text[0] != '-') return false;
  return std::isdigit(static_cast<unsigned char>(text[1])) == 0;
}

bool GetNextArg(char* const argv[], int argc, std::string& text) {
  if (!HasElement(argv, argc, optind) || IsOption(argv[optind])) return false;
  text = argv[optind];
  ++optind;
  return true;
}

bool GetArgList(bool includeOptionArgument, char* const argv[], int argc, std::vector<std::string>& list) {
  if (includeOptionArgument && optarg != nullptr) list.emplace_back(optarg);
  while (HasElement(argv, argc, optind) && !IsOption(argv[optind])) {
    list.emplace_back(argv[optind]);
    ++optind;
  }
  return true;
}

bool GetArgPairs(bool includeOptionArgument, char* const argv[], int argc,
                 std::vector<std::pair<std::string, std::string>>& pairs) {
  // Never back past the program name: optind is at least 1 while an option is handled.
  if (includeOptionArgument && optind > 1) --optind;
  bool appended = false;
  while (HasElement(argv, argc, optind)) {
    if (IsOption(argv[optind])) break;
    if (!HasElement(argv, argc, optind + 1) || IsOption(argv[optind + 1])) return false;
    pairs.emplace_back(argv[optind], argv[optind + 1]);
    optind += 2;
    appended = true;
  }
  return appended;
}

bool RemoveArg(int& argc, char* argv[], const std::string& name) {
  if (argv == nullptr) return false;
  for (int index = 0; index < argc; ++index) {
    if (argv[index] == nullptr || std::strncmp(argv[index], name.c_str(), name.size()) != 0) continue;
    for (int later = index + 1; later < argc; ++later) argv[later - 1] = argv[later];
    --argc;
    // Whoever walks the vector to its null entry (exec, getopt) must not see the moved last
    // element twice.
    argv[argc] = nullptr;
    return true;
  }
  return false;
}

bool RemoveArgs(int& argc, char* argv[], const std::vector<std::string>& names) {
  bool removedAll = true;
  for (const std::string& name : names) {
    if (!RemoveArg(argc, argv, name)) removedAll = false;
  }
  return removedAll;
}
