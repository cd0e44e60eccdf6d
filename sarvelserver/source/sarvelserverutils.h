#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "messageaddress.h"
#include "serverdescriptor.h"

class RemoteDeviceHandler;
class ServerRegistry;

// Whether a registered server is still alive, the pruning of dead entries from the registry,
// and the mapping of a server address across a headset's forwarded ports. Time-outs are in
// milliseconds; a `timedOut` flag, when given, is cleared on entry.
namespace SarvelServerUtils {

// The least time a server is given to show its heartbeat, whatever the caller asks for.
constexpr int64_t kMinimumHeartbeatTimeoutMs = 5000;

// Alive: its process runs (a zombie has ended) and, when it publishes a heartbeat address,
// a qn.zrp.ServerHeartbeat arrives there within `timeoutMs`.
bool IsServerAlive(ServerRegistry& registry, const ServerDescriptor& server, int64_t timeoutMs,
                   bool* timedOut = nullptr);
// A registered server that could not be checked (its process, or its heartbeat), and the
// warning that says why.
struct UncheckedServer {
  ServerDescriptor server;
  std::string warning;
};

// Removes the dead entries; the registry is rewritten only when there were some. A server
// that could not be checked stays: it goes to `unchecked` when given, for the caller to
// report, and is reported here otherwise.
bool PurgeDeadServers(ServerRegistry& registry, int64_t timeoutMs, bool* timedOut = nullptr,
                      std::vector<UncheckedServer>* unchecked = nullptr);

// The local side of the device port of `address` on headset `deviceName` for the host role
// (0 reverse, 1 forward). An empty device name maps nothing. The handler is required.
bool MapAddressToLocal(RemoteDeviceHandler* handler, const std::string& deviceName, const MessageAddress& address,
                       int32_t hostRole, MessageAddress& mapped, std::string& error);
// The headset side of the local port of `address`, resolved first.
bool MapAddressToRemote(RemoteDeviceHandler* handler, const std::string& deviceName, const MessageAddress& address,
                        int32_t hostRole, MessageAddress& mapped, std::string& error);

}  // namespace SarvelServerUtils
