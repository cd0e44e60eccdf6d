// Registering and removing a server on a shared block that holds any text: a registry that
// every reader could read stays readable, and what was registered is found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzzsupport.h"
#include "serverregistry.h"
#include "sharedmem.h"

namespace {

constexpr int64_t kTimeoutMs = 2000;

void Fail(const char* what, const std::string& before, const std::string& after) {
  std::fprintf(stderr, "registry %s\nbefore: [%s]\nafter: [%s]\n", what, before.c_str(), after.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ServerRegistry registry("fuzzYVRegistry.block");
  FuzzedDataProvider input(data, size);
  const bool remove = input.ConsumeBool();
  ServerDescriptor server;
  server.name = input.ConsumeRandomLengthString(64);
  server.address = MessageAddress::FromString(input.ConsumeRandomLengthString(64));
  server.pid = input.ConsumeIntegral<uint32_t>();
  server.heartbeatAddress = MessageAddress::FromString(input.ConsumeRandomLengthString(64));
  server.memoryEventAddress = MessageAddress::FromString(input.ConsumeRandomLengthString(64));
  server.protocol = input.ConsumeIntegral<int32_t>();
  server.minimumProtocol = input.ConsumeIntegral<int32_t>();
  std::string text = input.ConsumeRemainingBytesAsString();
  // A block filled to the end without its terminating zero (another writer's, or one cut off)
  // can only be written past the registry, which refuses such a text.
  const bool full = text.size() >= ServerRegistry::kRegistrySize;
  if (full) {
    static const std::shared_ptr<SharedMemory> block = [] {
      auto memory = MakeSharedMemory(std::string("fuzzYVRegistry.block") + ServerRegistry::kMemorySuffix,
                                     ServerRegistry::kRegistrySize, SharedMemory::FILE);
      if (!memory->Open()) Fail("the block could not be opened", "", "");
      return memory;
    }();
    char* bytes = static_cast<char*>(block->Attach(SharedMemory::Write));
    if (bytes == nullptr) Fail("the block could not be mapped", "", "");
    std::memcpy(bytes, text.data(), ServerRegistry::kRegistrySize);
    block->Detach();
  } else if (!registry.WriteRegistry(text, kTimeoutMs)) {
    Fail("write failed", text, "");
  }

  std::vector<ServerDescriptor> servers;
  const bool readable = registry.GetServers(servers, kTimeoutMs);
  const std::string before = registry.ReadRegistry(kTimeoutMs);
  const bool changed = remove ? registry.RemoveServer(server, kTimeoutMs) : registry.RegisterServer(server, kTimeoutMs);
  const std::string after = registry.ReadRegistry(kTimeoutMs);
  std::vector<ServerDescriptor> afterServers;
  const bool readableAfter = registry.GetServers(afterServers, kTimeoutMs);
  if (readable && !readableAfter) Fail(remove ? "unreadable after a removal" : "unreadable after a registration", before, after);
  if (!changed && after != before) Fail("changed by a refused edit", before, after);
  // An edit of a full block also drops the piece of a line at its end.
  if (changed && remove && !full && afterServers.size() + 1 != servers.size()) {
    Fail("removal took other servers", before, after);
  }
  if (changed && !remove) {
    ServerDescriptor found;
    if (!registry.FindServerByName(server.name, found, kTimeoutMs) || !(found.address == server.address) ||
        found.pid != server.pid || found.protocol != server.protocol) {
      Fail("registered server not found", before, after);
    }
  }
  return 0;
}
