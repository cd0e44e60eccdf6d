// Message addresses come from the command line, the environment and the registry.
#include <cstdlib>

#include "fuzzsupport.h"
#include "messageaddress.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MessageAddress address = MessageAddress::FromString(fuzzsupport::Text(data, size));
  address.GetPort();
  // What an address writes, it reads back as the same address: the registry relies on it.
  const MessageAddress again = MessageAddress::FromString(address.ToString());
  if (address.type != MessageAddress::NONE && !(again == address)) std::abort();
  return 0;
}
