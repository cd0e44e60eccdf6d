/*
 * Runs commands against one headset's socket server over a ZMQ request socket and keeps track of
 * the port mappings made through the accessor. Initialize must run before any command: it forwards
 * a fresh local port to the device port and connects the socket to it. Each command is built by
 * MakeCommand as a single frame, a three- or four-letter word followed by big-endian fields, and
 * goes through Exchange or Send and Recv. IsAck checks the exact answer length, and any other
 * answer goes to HandleErrors. The higher-level calls chain steps in a fixed order: get a local
 * ephemeral port, allocate a remote port with GET, map the two, record the pair in the role's two
 * maps, and then send the command that uses them.
 */
#include "socketserverclient.h"

#include <google/protobuf/message_lite.h>

#include <cstring>

#include "logger.h"
#include "socketutils.h"

namespace {

constexpr int64_t kLongTimeoutMs = 15000;
constexpr uint8_t kProtocolVersion = 0x03;
// Three letters, so the fields of every command except TEST start at offset 3.
constexpr size_t kWordSize = 3;
// The GET answer is "ACK" followed by a 16-bit port, for 3 + 2 = 5 bytes.
constexpr size_t kGetAnswerSize = 5;
constexpr size_t kAckSize = 3;
// The VER answer must hold "ACK" and a 32-bit level, so at least 3 + 4 = 7 bytes.
constexpr size_t kVersionAnswerMinimum = 7;
constexpr const char kSocketIdentity[] = "socket server";
constexpr const char kAck[] = "ACK";
constexpr const char kBadVersionText[] = "Bad VER message";

const uint8_t* BytesOf(const zmq::message_t& message) { return static_cast<const uint8_t*>(message.data()); }

bool StartsWith(const zmq::message_t& message, const char* word) {
  // An answer shorter than the word never matches, so memcmp never reads past the frame.
  return message.size() >= kWordSize && std::memcmp(message.data(), word, kWordSize) == 0;
}

// A command frame: the word, then room for the fields.
zmq::message_t MakeCommand(const char* word, size_t size) {
  // zmq::message_t(size) does not clear its buffer, so every caller writes each byte after the
  // word. TEST needs a four-byte word, and it works here because only strlen(word) bytes are
  // copied.
  zmq::message_t command(size);
  std::memcpy(command.data(), word, std::strlen(word));
  return command;
}

}  // namespace

SocketServerClient::SocketServerClient(void* zmqContext, const std::string& deviceName, int devicePort,
                                       int64_t timeoutSeconds)
    : SocketServerBase(zmqContext),
      devicePort(devicePort),
      deviceName(deviceName),
      timeoutSeconds(timeoutSeconds),
      accessor(std::make_unique<QndbAccessor>(deviceName)),
      socket(CreateZMQSocket(zmqContext, ZMQ_REQ)) {
  // ZMQ applies an identity only to connections made after it is set, so it is set here, before
  // Initialize connects.
  if (zmq_setsockopt(socket.get(), ZMQ_IDENTITY, kSocketIdentity, std::strlen(kSocketIdentity)) != 0) {
    throw zmq::error_t();
  }
  // A headset that went away must not hold up the close or the process exit.
  const int linger = 0;
  if (zmq_setsockopt(socket.get(), ZMQ_LINGER, &linger, sizeof linger) != 0) throw zmq::error_t();
  // A command whose answer never came must not leave the client unable to send: relaxed mode
  // allows the next command, and correlation drops a late answer to the abandoned one. (A new
  // socket would not do: the server refuses a second connection under the same identity
  // while it still holds the first.)
  const int enabled = 1;
  if (zmq_setsockopt(socket.get(), ZMQ_REQ_RELAXED, &enabled, sizeof enabled) != 0 ||
      zmq_setsockopt(socket.get(), ZMQ_REQ_CORRELATE, &enabled, sizeof enabled) != 0) {
    throw zmq::error_t();
  }
}

SocketServerClient::~SocketServerClient() = default;

bool SocketServerClient::Initialize() {
  int localPort = 0;
  // The GET answer's port is not used here; this local port reaches the fixed devicePort, and this
  // mapping is not recorded in the port maps.
  if (!GetEphemeralPort(localPort)) return false;
  if (!accessor->ForwardPort(localPort, devicePort)) return false;
  // A failure to get a port or mapping returns false, but a failed connect throws.
  if (zmq_connect(socket.get(), ("tcp://localhost:" + std::to_string(localPort)).c_str()) != 0) {
    throw zmq::error_t();
  }
  return true;
}

bool SocketServerClient::VerifyVersion(uint32_t minimumLevel, std::string& error) {
  // With no socket, the call returns false and leaves error untouched.
  if (!socket) return false;
  return CommandVersion(minimumLevel, error);
}

bool SocketServerClient::Exchange(zmq::message_t& command, zmq::message_t& answer, int64_t sendTimeoutMs,
                                  int64_t receiveTimeoutMs, bool* sendTimedOut, bool* receiveTimedOut) {
  // This is a non-owning view of the handle, so the ScopedZMQSocket still closes the socket.
  const zmq::socket_ref ref(zmq::from_handle, socket.get());
  if (!Send(ref, command, sendTimeoutMs, sendTimedOut)) return false;
  return Recv(ref, answer, receiveTimeoutMs, receiveTimedOut);
}

bool SocketServerClient::IsAck(const zmq::message_t& answer, size_t length) {
  // The length must match exactly, so a plain command answered with 5 bytes goes to HandleErrors
  // as an unexpected ACK.
  return answer.size() == length && StartsWith(answer, kAck);
}

bool SocketServerClient::ExpectPlainAck(zmq::message_t& command, int64_t sendTimeoutMs, int64_t receiveTimeoutMs) {
  zmq::message_t answer;
  if (!Exchange(command, answer, sendTimeoutMs, receiveTimeoutMs)) return false;
  if (!IsAck(answer, kAckSize)) return HandleErrorsAndLog(answer);
  return true;
}

bool SocketServerClient::CommandGetPort(int& port) {
  // Time-outs are given in seconds; the default of 5 becomes 5000 ms for the send and 5000 ms for
  // the receive.
  const int64_t timeoutMs = timeoutSeconds * 1000;
  zmq::message_t command = MakeCommand("GET", kWordSize);
  zmq::message_t answer;
  if (!Exchange(command, answer, timeoutMs, timeoutMs)) return false;
  if (!IsAck(answer, kGetAnswerSize)) return HandleErrorsAndLog(answer);
  // The port is read big-endian from offset 3; for example, the bytes 0x1F 0x90 give 8080.
  port = ReadUInt16BE(BytesOf(answer), kWordSize);
  QNLOG_VERBOSE("Got ACK %d from remote", port);
  return true;
}

bool SocketServerClient::CommandVersion(uint32_t minimumLevel, std::string& error) {
  // Cleared first, so a failure that is not a time-out leaves error empty unless HandleErrors
  // fills it.
  error.clear();
  const int64_t timeoutMs = timeoutSeconds * 1000;
  zmq::message_t command = MakeCommand("VER", kWordSize + 1);
  // The frame is four bytes: "VER" and the protocol version byte.
  static_cast<uint8_t*>(command.data())[kWordSize] = kProtocolVersion;
  const zmq::socket_ref ref(zmq::from_handle, socket.get());
  // One flag serves both the send and the receive, and each call sets it again.
  bool timedOut = false;
  if (!Send(ref, command, timeoutMs, &timedOut)) {
    if (timedOut) {
      error =
          "Was not able to send version check request.\nBe sure the device is connected properly and that the "
          "com.quendra.yv_server package is running.";
    }
    return false;
  }
  zmq::message_t answer;
  if (!Recv(ref, answer, timeoutMs, &timedOut)) {
    if (timedOut) {
      error =
          "Did not receive a reply to the version check request.\nNOTE: this usually indicates a mismatch between "
          "a consumer vs. R&D device.\nIf you have a consumer device, you need an official release of Tessaly SDK "
          "to talk to it.\nOtherwise, be sure the device is connected properly and that the com.quendra.yv_server "
          "package is running.";
    }
    return false;
  }
  if (!StartsWith(answer, kAck)) {
    HandleErrors(answer, error);
    // For example, "NAK" followed by the text of kBadVersionText gives exactly that text from
    // HandleErrors, and it is replaced here by the advice to update the package.
    if (error == kBadVersionText) {
      error = "The com.quendra.yv_server package on device is out-of-date.  Please install a newer version.";
    }
    return false;
  }
  if (answer.size() < kVersionAnswerMinimum) {
    error =
        "Unexpectedly short reply to VER command.  Verify that Yavrin and the com.quendra.yv_server package match.";
    return false;
  }
  // For example, level bytes 00 00 00 1E give 30, which fails a minimumLevel of 31.
  const uint32_t level = ReadUInt32BE(BytesOf(answer), kWordSize);
  if (level < minimumLevel) {
    error = "The device is running an older platform API level (" + std::to_string(level) + ") " +
            "than the minimum level (" + std::to_string(minimumLevel) + "). " +
            "Verify that you are using a Tessaly SDK and Yavrin compatible with the device image.";
    return false;
  }
  QNLOG_VERBOSE("Got ACK from remote");
  return true;
}

bool SocketServerClient::CommandAdvertiseZRP(int port, const std::string& name) {
  const int64_t timeoutMs = timeoutSeconds * 1000;
  // The frame is the word, a 16-bit port and the name's bytes; the name is not terminated. The
  // name "abc" gives 3 + 2 + 3 = 8 bytes.
  zmq::message_t command = MakeCommand("ZRP", kWordSize + 2 + name.size());
  auto* bytes = static_cast<uint8_t*>(command.data());
  WriteUInt16BE(bytes, kWordSize, static_cast<uint16_t>(port));
  // This is skipped for an empty name, which leaves a 5-byte frame.
  if (!name.empty()) std::memcpy(bytes + kWordSize + 2, name.data(), name.size());
  zmq::message_t answer;
  if (!Exchange(command, answer, timeoutMs, timeoutMs)) return false;
  if (!IsAck(answer, kAckSize)) return HandleErrorsAndLog(answer);
  QNLOG_VERBOSE("Got ACK %d from remote", port);
  return true;
}

bool SocketServerClient::CommandConnectSharedMemory(int writePort, int readPort,
                                                    const google::protobuf::MessageLite& message) {
  // The headset would refuse a message with a required field unset, and the runtime aborts
  // on serialising one: it is never sent.
  if (!message.IsInitialized()) {
    QNLOG_ERROR("protoMessage '%s' is not initialized", message.GetTypeName().c_str());
    return false;
  }
  const std::string serialised = message.SerializeAsString();
  // The frame is the word, the write port at offset 3, the read port at offset 5 and the
  // serialised message from offset 7. Both ports are sent as 16-bit values.
  zmq::message_t command = MakeCommand("MEM", kWordSize + 4 + serialised.size());
  auto* bytes = static_cast<uint8_t*>(command.data());
  WriteUInt16BE(bytes, kWordSize, static_cast<uint16_t>(writePort));
  WriteUInt16BE(bytes, kWordSize + 2, static_cast<uint16_t>(readPort));
  if (!serialised.empty()) std::memcpy(bytes + kWordSize + 4, serialised.data(), serialised.size());
  // The send uses the configured time-out, but the answer may take up to the fixed 15000 ms.
  if (!ExpectPlainAck(command, timeoutSeconds * 1000, kLongTimeoutMs)) return false;
  QNLOG_VERBOSE("Got ACK from remote");
  return true;
}

bool SocketServerClient::CommandDisconnectSharedMemory(const std::string& name, uint8_t byte) {
  // The frame is the word, the single byte and then the name from offset 4.
  zmq::message_t command = MakeCommand("MUM", kWordSize + 1 + name.size());
  auto* bytes = static_cast<uint8_t*>(command.data());
  bytes[kWordSize] = byte;
  if (!name.empty()) std::memcpy(bytes + kWordSize + 1, name.data(), name.size());
  // Both directions use the fixed 15000 ms whatever timeoutSeconds is.
  if (!ExpectPlainAck(command, kLongTimeoutMs, kLongTimeoutMs)) return false;
  QNLOG_VERBOSE("Got ACK from remote");
  return true;
}

bool SocketServerClient::CommandRunRemoteTest(uint8_t byte, uint16_t first, uint16_t second) {
  constexpr size_t kTestWordSize = 4;
  // The frame is 4 + 5 = 9 bytes: "TEST", the byte at offset 4, first at offsets 5–6 and second at
  // offsets 7–8.
  zmq::message_t command = MakeCommand("TEST", kTestWordSize + 5);
  auto* bytes = static_cast<uint8_t*>(command.data());
  bytes[kTestWordSize] = byte;
  WriteUInt16BE(bytes, kTestWordSize + 1, first);
  WriteUInt16BE(bytes, kTestWordSize + 3, second);
  const int64_t timeoutMs = timeoutSeconds * 1000;
  if (!ExpectPlainAck(command, timeoutMs, timeoutMs)) return false;
  QNLOG_VERBOSE("Got ACK from remote");
  return true;
}

bool SocketServerClient::RunRemoteTest(uint8_t byte, uint16_t first, uint16_t second) {
  return CommandRunRemoteTest(byte, first, second);
}

bool SocketServerClient::HandleErrors(const zmq::message_t& answer, std::string& error) {
  // The size check matches the three-letter words that StartsWith compares.
  if (answer.size() > 2 && (StartsWith(answer, "NAK") || StartsWith(answer, "ERR") || StartsWith(answer, kAck))) {
    // The error text is everything after the word; a bare 3-byte "NAK" gives an empty error.
    error.assign(static_cast<const char*>(answer.data()) + kWordSize, answer.size() - kWordSize);
    if (StartsWith(answer, "NAK")) {
      QNLOG_ERROR("Got NAK from server: %s", error.c_str());
    } else if (StartsWith(answer, "ERR")) {
      QNLOG_ERROR("Got ERR from server: %s", error.c_str());
    } else {
      QNLOG_ERROR("Got unexpected ACK from server: %s", error.c_str());
      // An ACK that reaches this point had the wrong length for its command, and its text is
      // replaced by this fixed message.
      error = "Unexpected content in ACK message: client and server may be different versions";
    }
    return false;
  }
  // An answer with no known word is reported whole as text.
  error = answer.to_string();
  QNLOG_ERROR("Got unknown reply from server: %s", error.c_str());
  return false;
}

bool SocketServerClient::HandleErrorsAndLog(const zmq::message_t& answer) {
  std::string error;
  HandleErrors(answer, error);
  // Nothing more is logged for an empty error, since HandleErrors has already logged the reply.
  if (!error.empty()) QNLOG_ERROR("%s", error.c_str());
  return false;
}

bool SocketServerClient::AllocateRemotePort(int& port) {
  if (CommandGetPort(port)) return true;
  // On failure the port is set to -1, so callers never keep whatever GET may have written.
  port = -1;
  return false;
}

bool SocketServerClient::GetPortMaps(int hostRole, PortMap*& localToRemote, PortMap*& remoteToLocal) {
  if (hostRole == kHostRoleForward) {
    localToRemote = &forwardLocalToRemote;
    remoteToLocal = &forwardRemoteToLocal;
    return true;
  }
  if (hostRole == kHostRoleReverse) {
    localToRemote = &reverseLocalToRemote;
    remoteToLocal = &reverseRemoteToLocal;
    return true;
  }
  // Any role other than the two constants is refused, and the output pointers are left as the
  // caller set them.
  QNLOG_ERROR("unexpected hostRole %d", hostRole);
  return false;
}

bool SocketServerClient::PerformPortForwardReverse(int hostRole, int localPort, int remotePort) {
  PortMap* localToRemote = nullptr;
  PortMap* remoteToLocal = nullptr;
  if (!GetPortMaps(hostRole, localToRemote, remoteToLocal)) return false;
  // The maps are written only after the accessor reports success, so they list only mappings that
  // were made.
  const bool mapped = hostRole == kHostRoleForward ? accessor->ForwardPort(localPort, remotePort)
                                                   : accessor->ReversePort(localPort, remotePort);
  if (!mapped) return false;
  (*localToRemote)[localPort] = remotePort;
  (*remoteToLocal)[remotePort] = localPort;
  return true;
}

bool SocketServerClient::PerformPortUnforwardReverse(int hostRole, int localPort, int remotePort) {
  PortMap* localToRemote = nullptr;
  PortMap* remoteToLocal = nullptr;
  if (!GetPortMaps(hostRole, localToRemote, remoteToLocal)) return false;
  const bool removed = hostRole == kHostRoleForward ? accessor->UnforwardPort(localPort, remotePort)
                                                    : accessor->UnreversePort(localPort, remotePort);
  if (!removed) return false;
  // Erasing a port that is absent does nothing, but the accessor's result already decides the
  // return value.
  localToRemote->erase(localPort);
  remoteToLocal->erase(remotePort);
  return true;
}

bool SocketServerClient::FindPairedRemotePort(int hostRole, int localPort, int& remotePort) {
  // -1 is returned both for an unknown role and for a port with no recorded pair.
  remotePort = -1;
  PortMap* localToRemote = nullptr;
  PortMap* remoteToLocal = nullptr;
  if (!GetPortMaps(hostRole, localToRemote, remoteToLocal)) return false;
  const auto found = localToRemote->find(localPort);
  if (found == localToRemote->end()) return false;
  remotePort = found->second;
  return true;
}

bool SocketServerClient::FindPairedLocalPort(int hostRole, int remotePort, int& localPort) {
  localPort = -1;
  PortMap* localToRemote = nullptr;
  PortMap* remoteToLocal = nullptr;
  if (!GetPortMaps(hostRole, localToRemote, remoteToLocal)) return false;
  const auto found = remoteToLocal->find(remotePort);
  if (found == remoteToLocal->end()) return false;
  localPort = found->second;
  return true;
}

bool SocketServerClient::CreateLocalPort(int hostRole, int remotePort, int& localPort) {
  if (!GetEphemeralPort(localPort)) return false;
  return PerformPortForwardReverse(hostRole, localPort, remotePort);
}

// A port the headset did not give (-1) is never handed to the tool.
bool SocketServerClient::CreateRemotePort(int hostRole, int localPort, int& remotePort) {
  if (!AllocateRemotePort(remotePort)) return false;
  return PerformPortForwardReverse(hostRole, localPort, remotePort);
}

bool SocketServerClient::CreatePortPair(int hostRole, int& localPort, int& remotePort) {
  if (!GetEphemeralPort(localPort)) return false;
  // The local port is taken first, so a failed GET leaves localPort set and remotePort set to -1.
  if (!AllocateRemotePort(remotePort)) return false;
  return PerformPortForwardReverse(hostRole, localPort, remotePort);
}

bool SocketServerClient::AdvertiseZRP(int localPort, const std::string& name) {
  int remotePort = -1;
  // The mapping is reverse, so software on the headset reaches the host's localPort through
  // remotePort, and only that remote port is advertised.
  if (!AllocateRemotePort(remotePort) || !PerformPortForwardReverse(kHostRoleReverse, localPort, remotePort)) {
    QNLOG_ERROR("Failed to allocate port to device %s", name.c_str());
    return false;
  }
  return CommandAdvertiseZRP(remotePort, name);
}

bool SocketServerClient::ConnectSharedMemory(const google::protobuf::MessageLite& message, int& readLocalPort,
                                             int& writeLocalPort, int& writeRemotePort, int& readRemotePort) {
  // The read pair is set up first as a reverse mapping and the write pair second as a forward one.
  // A failure leaves the out-parameters with whatever values were reached.
  if (!GetEphemeralPort(readLocalPort) || !AllocateRemotePort(readRemotePort) ||
      !PerformPortForwardReverse(kHostRoleReverse, readLocalPort, readRemotePort)) {
    QNLOG_ERROR("Failed to allocate read port to device");
    return false;
  }
  if (!GetEphemeralPort(writeLocalPort) || !AllocateRemotePort(writeRemotePort) ||
      !PerformPortForwardReverse(kHostRoleForward, writeLocalPort, writeRemotePort)) {
    QNLOG_ERROR("Failed to allocate write port to device");
    return false;
  }
  // The remote ports are passed write first, matching the field order of MEM.
  return CommandConnectSharedMemory(writeRemotePort, readRemotePort, message);
}

bool SocketServerClient::DisconnectSharedMemory(const std::string& name, uint8_t byte, int readLocalPort,
                                                int writeLocalPort, int writeRemotePort, int readRemotePort) {
  // The command comes first; the read mapping is removed only if the command is acknowledged, and
  // the write mapping only if that removal succeeds.
  return CommandDisconnectSharedMemory(name, byte) &&
         PerformPortUnforwardReverse(kHostRoleReverse, readLocalPort, readRemotePort) &&
         PerformPortUnforwardReverse(kHostRoleForward, writeLocalPort, writeRemotePort);
}
