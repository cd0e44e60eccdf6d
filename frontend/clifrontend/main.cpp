#include <google/protobuf/stubs/common.h>

#include "pellixapplication.h"
#include "standardoutput.h"

// The message library's own complaints are routed into the logger by the first message
// context, so main has nothing to install for them.
int main(int argc, char* argv[]) {
  GOOGLE_PROTOBUF_VERIFY_VERSION;
  bool succeeded = false;
  {
    PellixApplication application;
    succeeded = application.ProcessParams(argc, argv);
  }
  // A run whose results did not reach standard output has not succeeded, whatever its commands
  // did. -1 reaches the shell as 255.
  const bool delivered = FinishStandardOutput();
  return succeeded && delivered ? 0 : -1;
}
