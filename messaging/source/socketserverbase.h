#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include <zmq.hpp>

// The framing helpers of the headset socket-server protocol: polled one-frame transfers
// with a time-out, big-endian fields and the names of the ZeroMQ socket types.
class SocketServerBase {
 public:
  // The context is borrowed; the client's socket is created in it.
  explicit SocketServerBase(void* context);
  SocketServerBase(const SocketServerBase&) = delete;
  SocketServerBase& operator=(const SocketServerBase&) = delete;

  // One polled transfer. False on a poll error (logged), on a time-out (the flag is set)
  // or when the library would block; other library errors raise zmq::error_t.
  bool Send(zmq::socket_ref socket, zmq::message_t& message, int64_t timeoutMs, bool* timedOut);
  bool Recv(zmq::socket_ref socket, zmq::message_t& message, int64_t timeoutMs, bool* timedOut);

  static uint16_t ReadUInt16BE(const uint8_t* bytes, size_t offset);
  static uint32_t ReadUInt32BE(const uint8_t* bytes, size_t offset);
  static void WriteUInt16BE(uint8_t* bytes, size_t offset, uint16_t value);
  static void WriteUInt32BE(uint8_t* bytes, size_t offset, uint32_t value);
  static std::string GetSocketTypeName(int type);
  static int GetPeerSocketType(int type);

 protected:
  void* const context;
  std::mutex mutex;

 private:
  bool PollFor(zmq::socket_ref socket, short events, int64_t timeoutMs, bool* timedOut);
};
