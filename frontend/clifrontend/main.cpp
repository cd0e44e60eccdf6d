#include <google/protobuf/stubs/common.h>

#include <string>

#include "logger.h"
#include "pellixapplication.h"

namespace {

// The message library's own complaints (a reply that does not parse) would otherwise go
// straight to standard error, which carries only our records.
void RouteProtobufLog(google::protobuf::LogLevel, const char* file, int line, const std::string& message) {
  if (GetLogger().GetLevel() >= LOG_VERBOSE) {
    LogMessage(false, "", file, line, "google::protobuf", LOG_VERBOSE, "%s", message.c_str());
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  google::protobuf::SetLogHandler(&RouteProtobufLog);
  bool succeeded = false;
  {
    PellixApplication application;
    succeeded = application.ProcessParams(argc, argv);
  }
  // -1 reaches the shell as 255.
  return succeeded ? 0 : -1;
}
