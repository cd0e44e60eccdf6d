#pragma once

// Keeps the socket-server clients of the connected headsets.
class RemoteDeviceHandler {
 public:
  RemoteDeviceHandler() = default;
  virtual ~RemoteDeviceHandler() = default;
  RemoteDeviceHandler(const RemoteDeviceHandler&) = delete;
  RemoteDeviceHandler& operator=(const RemoteDeviceHandler&) = delete;

  void Cleanup() {}
};
