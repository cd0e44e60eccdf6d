/*
 * Owns one SocketServerClient per name in a map of unique pointers. ConnectRemoteClient creates,
 * initializes and version-checks a client before storing it, and the lookups hand out raw pointers
 * that stay owned by the map. Erasing an entry through DisconnectRemoteClient, Cleanup or the
 * destructor destroys its client, so a pointer obtained earlier is dangling after that.
 */
#include "remotedevicehandler.h"

#include "logger.h"
#include "logstream.h"
#include "socketserverclient.h"
#include "zmqmessagecontext.h"

RemoteDeviceHandler::RemoteDeviceHandler() = default;

RemoteDeviceHandler::~RemoteDeviceHandler() { Cleanup(); }

SocketServerClient* RemoteDeviceHandler::ConnectRemoteClient(AMessageContext* context, const std::string& deviceName,
                                                             int devicePort, uint32_t minimumLevel, std::string& error) {
  error.clear();
  auto* zmqContext = dynamic_cast<ZMQMessageContext*>(context);
  QNCHECK(zmqContext != nullptr) << "RemoteDeviceHandler needs a ZMQMessageContext";
  const auto found = clients.find(deviceName);
  // Same name and port returns the stored client with no new connection; the same name with
  // another port fails and names the port in use.
  if (found != clients.end()) {
    if (found->second->devicePort == devicePort) {
      QNLOG_INFO("Remote client already connected");
      return found->second.get();
    }
    error = "Remote client already connected at port " + std::to_string(found->second->devicePort);
    return nullptr;
  }
  // Owned from the start: a client that fails after its socket and forward mapping exist
  // releases both when it goes out of scope here.
  auto client = std::make_unique<SocketServerClient>(zmqContext->zmqContext, deviceName, devicePort);
  if (!client->Initialize()) {
    error = "Remote client is not available";
    return nullptr;
  }
  // On a failed check `error` is expected to carry the reason from VerifyVersion, and the unstored
  // client is destroyed on return.
  if (!client->VerifyVersion(minimumLevel, error)) return nullptr;
  SocketServerClient* const kept = client.get();
  clients.emplace(deviceName, std::move(client));
  return kept;
}

bool RemoteDeviceHandler::DisconnectRemoteClient(const std::string& deviceName) {
  // True only when a client was stored under that name.
  return clients.erase(deviceName) != 0;
}

SocketServerClient* RemoteDeviceHandler::GetRemoteClient(const std::string& deviceName) const {
  const auto found = clients.find(deviceName);
  return found == clients.end() ? nullptr : found->second.get();
}

// Matches on the client's own deviceName field rather than the map key, scanning every entry; with
// several matches, which one is returned follows the map's unspecified order.
SocketServerClient* RemoteDeviceHandler::GetRemoteClientByDevice(const std::string& deviceName) const {
  for (const auto& entry : clients) {
    if (entry.second->deviceName == deviceName) return entry.second.get();
  }
  return nullptr;
}

void RemoteDeviceHandler::Cleanup() { clients.clear(); }
