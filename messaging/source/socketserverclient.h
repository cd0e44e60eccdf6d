#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include <zmq.hpp>

#include "qndbaccessor.h"
#include "socketserverbase.h"
#include "zmqsocket.h"

namespace google::protobuf {
class MessageLite;
}

// Host roles of a port mapping: software on the headset connects through a reverse
// mapping, the host through a forward one.
constexpr int kHostRoleReverse = 0;
constexpr int kHostRoleForward = 1;

// The client of one headset's socket server, reached through a forward mapping of the
// debug-bridge tool. Commands are one frame each, with big-endian fields, and are answered
// by "ACK", "NAK" or "ERR".
class SocketServerClient : public SocketServerBase {
 public:
  static constexpr int64_t kDefaultTimeoutSeconds = 5;

  // Raises zmq::error_t when the socket cannot be made. The time-out bounds each send and each
  // receive of a command (tests pass a shorter one).
  SocketServerClient(void* zmqContext, const std::string& deviceName, int devicePort,
                     int64_t timeoutSeconds = kDefaultTimeoutSeconds);
  ~SocketServerClient();

  bool Initialize();
  bool VerifyVersion(uint32_t minimumLevel, std::string& error);

  bool CommandGetPort(int& port);
  bool CommandVersion(uint32_t minimumLevel, std::string& error);
  bool CommandAdvertiseZRP(int port, const std::string& name);
  bool CommandConnectSharedMemory(int writePort, int readPort, const google::protobuf::MessageLite& message);
  bool CommandDisconnectSharedMemory(const std::string& name, uint8_t byte);
  bool CommandRunRemoteTest(uint8_t byte, uint16_t first, uint16_t second);
  bool RunRemoteTest(uint8_t byte, uint16_t first, uint16_t second);

  bool AllocateRemotePort(int& port);
  bool AdvertiseZRP(int localPort, const std::string& name);
  bool ConnectSharedMemory(const google::protobuf::MessageLite& message, int& readLocalPort, int& writeLocalPort,
                           int& writeRemotePort, int& readRemotePort);
  bool DisconnectSharedMemory(const std::string& name, uint8_t byte, int readLocalPort, int writeLocalPort,
                              int writeRemotePort, int readRemotePort);

  bool PerformPortForwardReverse(int hostRole, int localPort, int remotePort);
  bool PerformPortUnforwardReverse(int hostRole, int localPort, int remotePort);
  bool CreateLocalPort(int hostRole, int remotePort, int& localPort);
  bool CreateRemotePort(int hostRole, int localPort, int& remotePort);
  bool CreatePortPair(int hostRole, int& localPort, int& remotePort);
  bool FindPairedLocalPort(int hostRole, int remotePort, int& localPort);
  bool FindPairedRemotePort(int hostRole, int localPort, int& remotePort);

  // Interpret an answer that is not the expected acknowledgement; both always return false.
  bool HandleErrors(const zmq::message_t& answer, std::string& error);
  bool HandleErrorsAndLog(const zmq::message_t& answer);

  const int devicePort;
  const std::string deviceName;
  const int64_t timeoutSeconds;

 private:
  using PortMap = std::unordered_map<int, int>;

  // One command exchange: send the frame, receive the answer. False on a failed transfer.
  bool Exchange(zmq::message_t& command, zmq::message_t& answer, int64_t sendTimeoutMs, int64_t receiveTimeoutMs,
                bool* sendTimedOut = nullptr, bool* receiveTimedOut = nullptr);
  // True for an answer of exactly `length` bytes that starts with "ACK".
  static bool IsAck(const zmq::message_t& answer, size_t length);
  bool ExpectPlainAck(zmq::message_t& command, int64_t sendTimeoutMs, int64_t receiveTimeoutMs);
  bool GetPortMaps(int hostRole, PortMap*& localToRemote, PortMap*& remoteToLocal);

  // Declared before the socket so that the socket closes first and the accessor then
  // removes every mapping it made.
  std::unique_ptr<QndbAccessor> accessor;
  ScopedZMQSocket socket;
  PortMap forwardLocalToRemote;
  PortMap reverseLocalToRemote;
  PortMap forwardRemoteToLocal;
  PortMap reverseRemoteToLocal;
};
