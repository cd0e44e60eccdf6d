/*
 * Wraps one cppzmq socket with a context of its own, so a test can bind or connect it on loopback
 * and swap whole multi-part messages with the code under test. Receiving waits through a poll;
 * sending never blocks.
 */
#include "rawzmqpeer.h"

#include <cstdlib>

namespace testsupport {

// One I/O thread; a linger of 0 lets the close in the destructor drop unsent messages instead of
// waiting on them.
RawZmqPeer::RawZmqPeer(zmq::socket_type type) : context_(1), socket_(context_, type) {
  socket_.set(zmq::sockopt::linger, 0);
}

RawZmqPeer::~RawZmqPeer() {
  socket_.close();
  context_.close();
}

int RawZmqPeer::BindLoopback() {
  socket_.bind("tcp://127.0.0.1:*");
  const std::string endpoint = socket_.get(zmq::sockopt::last_endpoint);
  return std::atoi(endpoint.substr(endpoint.rfind(':') + 1).c_str());
}

void RawZmqPeer::Connect(const std::string& endpoint) { socket_.connect(endpoint); }

std::vector<std::string> RawZmqPeer::ReceiveFrames(int timeoutMs) {
  std::vector<std::string> frames;
  zmq::pollitem_t item{socket_.handle(), 0, ZMQ_POLLIN, 0};
  if (zmq::poll(&item, 1, std::chrono::milliseconds(timeoutMs)) <= 0) return frames;
  // The parts of a message arrive together, so once the poll has seen the first part the blocking
  // reads that follow do not wait.
  bool more = true;
  while (more) {
    zmq::message_t frame;
    if (!socket_.recv(frame, zmq::recv_flags::none)) break;
    frames.push_back(frame.to_string());
    more = frame.more();
  }
  return frames;
}

bool RawZmqPeer::SendFrames(const std::vector<std::string>& frames) {
  for (size_t index = 0; index < frames.size(); ++index) {
    const auto flags = index + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
    zmq::message_t frame(frames[index].data(), frames[index].size());
    // With dontwait a full queue fails the send at once instead of blocking the test.
    if (!socket_.send(frame, flags | zmq::send_flags::dontwait)) return false;
  }
  return true;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

}  // namespace testsupport
