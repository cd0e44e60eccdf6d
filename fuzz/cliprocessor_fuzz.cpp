// The option processor on any command line: the input's NUL-separated pieces are the
// elements after the program name.
#include <cstdlib>
#include <string>
#include <vector>

#include "cliprocessor.h"
#include "fuzzsupport.h"
#include "logger.h"

namespace {

constexpr size_t kMaxElements = 64;

bool KeepLog() {
  const char* value = std::getenv("PELLIX_FUZZ_LOG");
  return value != nullptr && value[0] == '1';
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Logging options may add handlers and name log files: each run starts from a quiet logger
  // whose filter drops every record, so no file is written wherever an element points.
  fuzzsupport::QuietLogger();
  if (!KeepLog()) GetLogger().SetFilter([](const LogRecord&) { return false; });
  std::vector<std::string> elements = fuzzsupport::Split(fuzzsupport::Text(data, size), std::string(1, '\0'));
  if (elements.size() > kMaxElements) elements.resize(kMaxElements);
  std::vector<char*> argv;
  std::string program = "pellix";
  argv.push_back(program.data());
  for (std::string& element : elements) argv.push_back(element.data());
  argv.push_back(nullptr);
  CLIProcessor processor;
  processor.ProcessParams(static_cast<int>(argv.size() - 1), argv.data());
  fuzzsupport::QuietLogger();
  return 0;
}
