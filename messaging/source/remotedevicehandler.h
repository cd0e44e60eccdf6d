#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class AMessageContext;
class SocketServerClient;

// Keeps the socket-server clients of the headsets this process is connected to, one per
// headset name; a name is kept only with a client that connected and passed the version
// check. Clients handed out stay owned here.
class RemoteDeviceHandler {
 public:
  RemoteDeviceHandler();
  virtual ~RemoteDeviceHandler();
  RemoteDeviceHandler(const RemoteDeviceHandler&) = delete;
  RemoteDeviceHandler& operator=(const RemoteDeviceHandler&) = delete;

  // The context must be a ZMQMessageContext: anything else is a broken precondition.
  SocketServerClient* ConnectRemoteClient(AMessageContext* context, const std::string& deviceName, int devicePort,
                                          uint32_t minimumLevel, std::string& error);
  bool DisconnectRemoteClient(const std::string& deviceName);
  SocketServerClient* GetRemoteClient(const std::string& deviceName) const;
  SocketServerClient* GetRemoteClientByDevice(const std::string& deviceName) const;
  void Cleanup();

 private:
  std::unordered_map<std::string, std::unique_ptr<SocketServerClient>> clients;
};
