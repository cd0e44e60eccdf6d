#include <google/protobuf/stubs/common.h>

#include "pellixapplication.h"

// The message library's own complaints are routed into the logger by the first message
// context, so main has nothing to install for them.
int main(int argc, char* argv[]) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  bool succeeded = false;
  {
    PellixApplication application;
    succeeded = application.ProcessParams(argc, argv);
  }
  // -1 reaches the shell as 255.
  return succeeded ? 0 : -1;
}
