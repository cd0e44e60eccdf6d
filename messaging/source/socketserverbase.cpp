/*
 * Implements the polled one-frame transfers and byte-order helpers. Send and Recv first wait
 * through PollFor for the socket to be ready in the wanted direction, and only then do a single
 * send or receive without flags. The big-endian readers and writers and the socket-type tables are
 * static and hold no state.
 */
#include "socketserverbase.h"

#include "logger.h"
#include "zmqmessagepipebase.h"

SocketServerBase::SocketServerBase(void* context) : context(context) {}

bool SocketServerBase::PollFor(zmq::socket_ref socket, short events, int64_t timeoutMs, bool* timedOut) {
  // The flag is reset first so a time-out reported by an earlier call is not seen again.
  if (timedOut != nullptr) *timedOut = false;
  const int ready = PollZMQSocket(socket.handle(), events, timeoutMs, timedOut);
  if (ready < 0) QNLOG_ERROR("Error in zmq_poll: %s", zmq_strerror(zmq_errno()));
  // A count of zero, nothing ready within the time-out, and an error both give false; only the
  // error is logged here.
  return ready > 0;
}

bool SocketServerBase::Send(zmq::socket_ref socket, zmq::message_t& message, int64_t timeoutMs, bool* timedOut) {
  if (!PollFor(socket, ZMQ_POLLOUT, timeoutMs, timedOut)) return false;
  return socket.send(message, zmq::send_flags::none).has_value();
}

bool SocketServerBase::Recv(zmq::socket_ref socket, zmq::message_t& message, int64_t timeoutMs, bool* timedOut) {
  if (!PollFor(socket, ZMQ_POLLIN, timeoutMs, timedOut)) return false;
  return socket.recv(message, zmq::recv_flags::none).has_value();
}

// Example: bytes 0x12 0x34 at offset give 0x1234; there is no bounds check, so offset + 1 must lie
// within the buffer.
uint16_t SocketServerBase::ReadUInt16BE(const uint8_t* bytes, size_t offset) {
  return static_cast<uint16_t>((bytes[offset] << 8) | bytes[offset + 1]);
}

uint32_t SocketServerBase::ReadUInt32BE(const uint8_t* bytes, size_t offset) {
  return (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 8) | static_cast<uint32_t>(bytes[offset + 3]);
}

void SocketServerBase::WriteUInt16BE(uint8_t* bytes, size_t offset, uint16_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 1] = static_cast<uint8_t>(value);
}

// Example: 0x01020304 is written as 0x01, 0x02, 0x03, 0x04 from offset on; the caller must provide
// four bytes.
void SocketServerBase::WriteUInt32BE(uint8_t* bytes, size_t offset, uint32_t value) {
  bytes[offset] = static_cast<uint8_t>(value >> 24);
  bytes[offset + 1] = static_cast<uint8_t>(value >> 16);
  bytes[offset + 2] = static_cast<uint8_t>(value >> 8);
  bytes[offset + 3] = static_cast<uint8_t>(value);
}

std::string SocketServerBase::GetSocketTypeName(int type) {
  static const char* const kNames[] = {"ZMQ_PAIR",   "ZMQ_PUB",    "ZMQ_SUB",  "ZMQ_REQ",
                                       "ZMQ_REP",    "ZMQ_DEALER", "ZMQ_ROUTER", "ZMQ_PULL",
                                       "ZMQ_PUSH",   "ZMQ_XPUB",   "ZMQ_XSUB", "ZMQ_STREAM"};
  // The table index is the library's socket-type number, 0 through 11 in this order; any other
  // value is returned as its digits, e.g. 12 gives "12".
  if (type >= 0 && type < static_cast<int>(std::size(kNames))) return kNames[type];
  return std::to_string(type);
}

int SocketServerBase::GetPeerSocketType(int type) {
  switch (type) {
    case ZMQ_PUB: return ZMQ_SUB;
    case ZMQ_SUB: return ZMQ_PUB;
    case ZMQ_REQ: return ZMQ_REP;
    case ZMQ_REP: return ZMQ_REQ;
    case ZMQ_DEALER: return ZMQ_ROUTER;
    case ZMQ_ROUTER: return ZMQ_DEALER;
    case ZMQ_PULL: return ZMQ_PUSH;
    case ZMQ_PUSH: return ZMQ_PULL;
    case ZMQ_XPUB: return ZMQ_XSUB;
    case ZMQ_XSUB: return ZMQ_XPUB;
    // ZMQ_PAIR, ZMQ_STREAM and unknown values are their own peer type.
    default: return type;
  }
}
