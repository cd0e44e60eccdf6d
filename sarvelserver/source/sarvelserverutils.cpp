#include "sarvelserverutils.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "amessagecontext.h"
#include "amessagepipe.h"
#include "amessagepipeprovider.h"
#include "logger.h"
#include "logstream.h"
#include "process.h"
#include "remotedevicehandler.h"
#include "serverregistry.h"
#include "socketserverclient.h"
#include "waittimeout.h"
#include "zmqmessagemanager.h"
#include "zrp.pb.h"

namespace SarvelServerUtils {

namespace {

// The longest single receive of the heartbeat probe, so its deadline is looked at often.
constexpr int64_t kHeartbeatReceiveStepMs = 100;
// The probe's listener has an identity of its own: the provider keeps one listener per
// address and identity, and the front end's event monitor listens on the server's event
// address with the empty identity. Sharing that listener would let the probe drop the
// events the monitor waits for.
constexpr char kHeartbeatListenerIdentity[] = "heartbeat";
constexpr char kLocalHost[] = "localhost:";

bool SameEntry(const ServerDescriptor& left, const ServerDescriptor& right) {
  return left.name == right.name && left.address == right.address && left.pid == right.pid;
}

int64_t MillisecondsUntil(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return kHeartbeatReceiveStepMs;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return std::clamp<int64_t>(left.count(), 0, kHeartbeatReceiveStepMs);
}

bool IsPast(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  return deadline && std::chrono::steady_clock::now() >= *deadline;
}

// Waits for a qn.zrp.ServerHeartbeat published after the wait began.
bool WaitForHeartbeat(AMessagePipeEventListener* listener, int64_t timeoutMs, bool* timedOut) {
  listener->Subscribe(qn::zrp::ServerHeartbeat::default_instance().GetTypeName());
  const auto deadline = WaitDeadline(timeoutMs);
  // A listener kept from an earlier probe may hold heartbeats from long ago; only one sent
  // after this probe began says the server is alive now.
  while (!IsPast(deadline)) {
    std::unique_ptr<AMessage> stale(listener->ReceiveNext(0, nullptr));
    if (!stale) break;
  }
  bool lastTimedOut = false;
  while (true) {
    std::unique_ptr<AMessage> message(listener->ReceiveNext(MillisecondsUntil(deadline), &lastTimedOut));
    if (message) {
      qn::zrp::ServerHeartbeat heartbeat;
      if (listener->GetContext()->DecodeMessage(message.get(), &heartbeat)) return true;
    } else if (!lastTimedOut && listener->cancelled) {
      // A cancelled listener refuses every receive at once.
      break;
    }
    // Checked after every message too, so a stream of other events cannot stretch the wait.
    if (IsPast(deadline)) break;
  }
  QNLOG_TRACE("Failed to receive reply (timedOut=%d)", lastTimedOut ? 1 : 0);
  if (timedOut != nullptr) *timedOut = lastTimedOut;
  return false;
}

}  // namespace

bool IsServerAlive(ServerRegistry& /*registry*/, const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (!ServerRegistry::ValidateAddress(server.address)) return false;
  if (server.pid == 0) {
    QNLOG_WARNING("Server descriptor has no PID");
    return false;
  }
  // The process handle turns ready when the process ends, so a zombie (ended, but not yet
  // collected by its parent) does not count as running although its pid still exists.
  const Process process(static_cast<int32_t>(server.pid));
  if (!process.IsRunning()) {
    QNLOG_INFO("Server '%s' at %s, pid %d is not running", server.name.c_str(), server.address.ToString().c_str(),
               static_cast<int>(server.pid));
    return false;
  }
  if (server.heartbeatAddress.type == MessageAddress::NONE) return true;

  QNLOG_TRACE("Testing server liveness by checking for server heartbeat");
  try {
    AMessageContext* const context = ZMQMessageManager::GetInstance().GetMessageContext(server.address);
    AMessagePipeEventListener* const listener =
        context != nullptr ? context->pipeProvider->GetEventListener(server.heartbeatAddress,
                                                                     kHeartbeatListenerIdentity, true)
                           : nullptr;
    if (listener == nullptr) {
      QNLOG_TRACE("Failed: no event listener pipe");
      return false;
    }
    return WaitForHeartbeat(listener, timeoutMs, timedOut);
  } catch (const std::exception& error) {
    QNLOG_ERROR("Failed to listen for the heartbeat of '%s' at %s: %s", server.name.c_str(),
                server.heartbeatAddress.ToString().c_str(), error.what());
    return false;
  }
}

bool PurgeDeadServers(ServerRegistry& registry, int64_t timeoutMs, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  std::vector<ServerDescriptor> servers;
  if (!registry.GetServers(servers, timeoutMs, timedOut)) return false;

  const int64_t heartbeatTimeoutMs =
      timeoutMs >= kMinimumHeartbeatTimeoutMs && timeoutMs < kWaitForever ? timeoutMs : kMinimumHeartbeatTimeoutMs;
  std::vector<ServerDescriptor> dead;
  for (const ServerDescriptor& server : servers) {
    if (IsServerAlive(registry, server, heartbeatTimeoutMs)) continue;
    QNLOG_RAW(LOG_WARNING, "Server '%s' at %s appears to be dead; removing", server.name.c_str(),
              server.address.ToString().c_str());
    dead.push_back(server);
  }
  if (dead.empty()) return true;

  // The probes can take seconds; a server that registered meanwhile must not be dropped by
  // writing back the list read before them. So the registry is read again and only the dead
  // lines are taken out of what it holds now.
  std::vector<ServerDescriptor> current;
  if (!registry.GetServers(current, timeoutMs, timedOut)) return false;
  std::vector<ServerDescriptor> kept;
  for (const ServerDescriptor& server : current) {
    const bool isDead = std::any_of(dead.begin(), dead.end(),
                                    [&](const ServerDescriptor& gone) { return SameEntry(gone, server); });
    if (!isDead) kept.push_back(server);
  }
  if (kept.size() == current.size()) return true;
  return registry.RewriteRegistry(kept, timeoutMs, timedOut);
}

bool MapAddressToLocal(RemoteDeviceHandler* handler, const std::string& deviceName, const MessageAddress& address,
                       int32_t hostRole, MessageAddress& mapped, std::string& error) {
  mapped = address;
  error.clear();
  if (deviceName.empty()) return true;
  QNCHECK(handler != nullptr) << "server is not configured for remote communications";
  SocketServerClient* const client = handler->GetRemoteClientByDevice(deviceName);
  if (client == nullptr) {
    error = "Device '" + deviceName + "' is not registered";
    return false;
  }
  const int32_t devicePort = address.GetPort();
  if (devicePort < 0) {
    error = "Address '" + address.ToString() + "' does not have a port";
    return false;
  }
  int localPort = -1;
  if (!client->FindPairedLocalPort(hostRole, devicePort, localPort) &&
      !client->CreateLocalPort(hostRole, devicePort, localPort)) {
    error = "Failed to map remote port to local";
    return false;
  }
  mapped = MessageAddress(MessageAddress::SOCKET, kLocalHost + std::to_string(localPort), "");
  return true;
}

bool MapAddressToRemote(RemoteDeviceHandler* handler, const std::string& deviceName, const MessageAddress& address,
                        int32_t hostRole, MessageAddress& mapped, std::string& error) {
  MessageAddress resolved;
  try {
    AMessageContext* const context = ZMQMessageManager::GetInstance().GetMessageContext(address);
    if (context != nullptr) resolved = context->pipeProvider->Resolve(address, false);
  } catch (const std::exception&) {
    resolved = MessageAddress();
  }
  if (resolved.type == MessageAddress::NONE) {
    error = "failed to resolve " + address.ToString();
    return false;
  }
  mapped = resolved;
  error.clear();
  if (deviceName.empty()) return true;
  QNCHECK(handler != nullptr) << "server is not configured for remote communications";
  SocketServerClient* const client = handler->GetRemoteClientByDevice(deviceName);
  if (client == nullptr) {
    error = "Remote device '" + deviceName + "' is not registered";
    return false;
  }
  const int32_t localPort = resolved.GetPort();
  if (localPort < 0) {
    error = "Address '" + resolved.ToString() + "' does not have a port";
    return false;
  }
  int devicePort = -1;
  if (!client->FindPairedRemotePort(hostRole, localPort, devicePort) &&
      !client->CreateRemotePort(hostRole, localPort, devicePort)) {
    error = "Failed to map local port to remote";
    return false;
  }
  mapped = MessageAddress(MessageAddress::SOCKET, kLocalHost + std::to_string(devicePort), "");
  return true;
}

}  // namespace SarvelServerUtils
