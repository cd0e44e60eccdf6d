#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "messageaddress.h"

// One running server, as it announces itself in the registry of running servers.
struct ServerDescriptor {
  std::string name;
  // Where the server takes requests.
  MessageAddress address;
  // The protocol level the server speaks, and the oldest one it still accepts.
  int32_t protocol = 0;
  int32_t minimumProtocol = 0;
  uint32_t pid = 0;
  // Where the server publishes its heartbeat and events.
  MessageAddress heartbeatAddress;
  MessageAddress memoryEventAddress;
};

// "ServerDescriptor: address=...; heartbeatAddress=...; ..." (the name is not printed).
std::ostream& operator<<(std::ostream& stream, const ServerDescriptor& descriptor);
