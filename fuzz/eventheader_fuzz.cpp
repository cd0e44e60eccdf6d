// The first frame of every event a server publishes.
#include <cstdlib>

#include "fuzzsupport.h"
#include "zmqeventheader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string typeName;
  std::string channelName;
  int32_t index = 0;
  if (!DecodeEventHeader(data, size, typeName, channelName, index)) return 0;
  // A header that decodes is exactly what the encoder makes of its parts.
  if (EncodeEventHeader(typeName, channelName, index) != fuzzsupport::Text(data, size)) std::abort();
  return 0;
}
