#include "sarvelserverutils.h"

#include <sys/socket.h>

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
#include "uniquefd.h"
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

enum class Liveness { ALIVE, DEAD, UNKNOWN };

// A check that could not be made: the warning goes to `unchecked` when the caller takes it,
// and is shown here otherwise.
Liveness Unchecked(const std::string& warning, std::string* unchecked) {
  if (unchecked != nullptr) {
    *unchecked = warning;
  } else {
    QNLOG_RAW(LOG_WARNING, "%s", warning.c_str());
  }
  return Liveness::UNKNOWN;
}

std::string CannotListen(const ServerDescriptor& server, const std::string& reason) {
  return "Cannot listen for the heartbeat of server '" + server.name + "' at " + server.heartbeatAddress.ToString() +
         " (" + reason + "); it stays registered";
}

// UNKNOWN: the process could not be looked at, or the heartbeat probe could not be made here
// (ZeroMQ unusable, no listener for the address, no descriptor for its connection); neither
// says anything about the server. `unchecked` then gets why, where it was found out.
Liveness CheckLiveness(const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut,
                       std::string* unchecked = nullptr) {
  if (timedOut != nullptr) *timedOut = false;
  if (!ServerRegistry::ValidateAddress(server.address)) return Liveness::DEAD;
  if (server.pid == 0) {
    QNLOG_WARNING("Server descriptor has no PID");
    return Liveness::DEAD;
  }
  // A zombie (ended, but not yet collected by its parent) does not count as running although
  // its pid still exists.
  const ProcessState state = Process::GetPidState(static_cast<int32_t>(server.pid));
  if (state == ProcessState::UNKNOWN) {
    // No heartbeat probe either: under the same shortage its silence would prove nothing.
    const std::string reason = FormatSystemError(errno);
    return Unchecked("Cannot check whether server '" + server.name + "' at " + server.address.ToString() + ", pid " +
                         std::to_string(server.pid) + " is running (" + reason + "); it stays registered",
                     unchecked);
  }
  if (state == ProcessState::ENDED) {
    QNLOG_INFO("Server '%s' at %s, pid %d is not running", server.name.c_str(), server.address.ToString().c_str(),
               static_cast<int>(server.pid));
    return Liveness::DEAD;
  }
  if (server.heartbeatAddress.type == MessageAddress::NONE) return Liveness::ALIVE;

  QNLOG_TRACE("Testing server liveness by checking for server heartbeat");
  try {
    AMessageContext* const context = ZMQMessageManager::GetInstance().GetMessageContext(server.address);
    AMessagePipeEventListener* const listener =
        context != nullptr ? context->pipeProvider->GetEventListener(server.heartbeatAddress,
                                                                     kHeartbeatListenerIdentity, true)
                           : nullptr;
    if (listener == nullptr) {
      QNLOG_TRACE("Failed: no event listener pipe");
      return Liveness::UNKNOWN;
    }
    if (WaitForHeartbeat(listener, timeoutMs, timedOut)) return Liveness::ALIVE;
  } catch (const std::exception& error) {
    return Unchecked(CannotListen(server, error.what()), unchecked);
  }
  // ZeroMQ connects in the background and retries in silence when it gets no socket: where this
  // process has no descriptor left for one, the heartbeat never had a way in.
  const UniqueFd spare(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!spare.IsValid()) return Unchecked(CannotListen(server, FormatSystemError(errno)), unchecked);
  return Liveness::DEAD;
}

}  // namespace

bool IsServerAlive(ServerRegistry& /*registry*/, const ServerDescriptor& server, int64_t timeoutMs, bool* timedOut) {
  return CheckLiveness(server, timeoutMs, timedOut) == Liveness::ALIVE;
}

bool PurgeDeadServers(ServerRegistry& registry, int64_t timeoutMs, bool* timedOut,
                      std::vector<UncheckedServer>* unchecked) {
  if (timedOut != nullptr) *timedOut = false;
  if (unchecked != nullptr) unchecked->clear();
  // Every line that parses is judged; one that does not is reported by the registry and kept.
  std::vector<ServerDescriptor> servers;
  if (!registry.ReadServers(servers, timeoutMs, nullptr, timedOut)) return false;

  const int64_t heartbeatTimeoutMs =
      timeoutMs >= kMinimumHeartbeatTimeoutMs && timeoutMs < kWaitForever ? timeoutMs : kMinimumHeartbeatTimeoutMs;
  std::vector<ServerDescriptor> dead;
  for (const ServerDescriptor& server : servers) {
    // A server whose probe could not be made is not known to be dead: its line stays.
    std::string warning;
    const Liveness liveness = CheckLiveness(server, heartbeatTimeoutMs, nullptr, unchecked ? &warning : nullptr);
    if (!warning.empty()) unchecked->push_back({server, warning});
    if (liveness != Liveness::DEAD) continue;
    QNLOG_RAW(LOG_WARNING, "Server '%s' at %s appears to be dead; removing", server.name.c_str(),
              server.address.ToString().c_str());
    dead.push_back(server);
  }
  if (dead.empty()) return true;
  // The probes can take seconds: the lines are taken out of what the registry holds now, under
  // one hold of its lock, so a server that registered meanwhile stays.
  return registry.RemoveServers(dead, timeoutMs, timedOut);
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
