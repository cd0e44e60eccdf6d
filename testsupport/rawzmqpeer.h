#pragma once

#include <string>
#include <vector>

#include <zmq.hpp>

namespace testsupport {

// The far end of a pipe under test, made with cppzmq alone, so that a framing fault of our
// pipes is not mirrored on both sides. It has a context of its own; every socket has a
// linger of 0. Traffic stays on loopback.
class RawZmqPeer {
 public:
  explicit RawZmqPeer(zmq::socket_type type);
  ~RawZmqPeer();
  RawZmqPeer(const RawZmqPeer&) = delete;
  RawZmqPeer& operator=(const RawZmqPeer&) = delete;

  // Binds a free port of 127.0.0.1 and returns it.
  int BindLoopback();
  void Connect(const std::string& endpoint);
  // The frames of the next message; empty when none came within the time-out.
  std::vector<std::string> ReceiveFrames(int timeoutMs);
  // One multi-part message of these frames; false when it could not be sent at once.
  bool SendFrames(const std::vector<std::string>& frames);
  // For options a test sets itself (ZMQ_SUBSCRIBE, ZMQ_REQ_RELAXED, ...).
  zmq::socket_t& Socket() { return socket_; }

 private:
  zmq::context_t context_;
  zmq::socket_t socket_;
};

// Raw bytes as C++ text, for frames with embedded zeros: Bytes({0x01, 0x00}).
std::string Bytes(std::initializer_list<int> values);

}  // namespace testsupport
