// The registry text as every process of the user shares it: read, written, read again.
#include <cstdlib>
#include <vector>

#include "fuzzsupport.h"
#include "serverregistry.h"

namespace {

bool SameServers(const std::vector<ServerDescriptor>& a, const std::vector<ServerDescriptor>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || !(a[i].address == b[i].address) || a[i].pid != b[i].pid ||
        !(a[i].heartbeatAddress == b[i].heartbeatAddress) || !(a[i].memoryEventAddress == b[i].memoryEventAddress) ||
        a[i].protocol != b[i].protocol || a[i].minimumProtocol != b[i].minimumProtocol) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ServerRegistry registry("fuzzYVRegistry.text");
  std::vector<ServerDescriptor> servers;
  registry.DeserializeRegistry(fuzzsupport::Text(data, size), servers);
  // Every server that was read writes a text that reads back as the same servers.
  const std::string text = ServerRegistry::SerializeRegistry(servers);
  std::vector<ServerDescriptor> again;
  if (!registry.DeserializeRegistry(text, again) || !SameServers(servers, again)) std::abort();
  if (ServerRegistry::SerializeRegistry(again) != text) std::abort();
  return 0;
}
