#include "fuzzsupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "logger.h"
#include "osutils.h"
#include "temphome.h"

namespace fuzzsupport {
namespace {

// Built on the first call, removed at exit; a crash leaves it to the run's own temporary folder.
testsupport::ScopedTempHome& Home() {
  static testsupport::ScopedTempHome home;
  return home;
}

bool KeepLog() {
  const char* value = std::getenv("PELLIX_FUZZ_LOG");
  return value != nullptr && value[0] == '1';
}

}  // namespace

void QuietStart() {
  Home();
  // Help texts and listings are not what a target checks; libFuzzer reports on standard error.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  QuietLogger();
}

const std::string& PrivateHome() { return Home().path(); }

std::string PrivateFolder(const std::string& name) {
  const std::string folder = PrivateHome() + "/" + name + "/";
  CreateDirectoryIfMissing(folder);
  return folder;
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

void QuietLogger() { GetLogger().Reset(KeepLog()); }

std::string Text(const uint8_t* data, size_t size) {
  return size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(data), size);
}

std::vector<std::string> Split(const std::string& text, const std::string& separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = separator.empty() ? std::string::npos : text.find(separator, start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

}  // namespace fuzzsupport
