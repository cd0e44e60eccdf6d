#pragma once

#include <google/protobuf/message_lite.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zmq.hpp>

namespace standin {

// The frames of one event as the clients' listeners read them: a header frame (the full type
// name, a NUL, the channel name, a NUL, the channel index as 4 little-endian bytes) and the
// payload. Written here from that rule, not with the project's encoder, so that a fault in
// the encoder is not mirrored.
std::string EventHeader(const std::string& typeName, const std::string& channelName, int32_t channelIndex);

// One publishing socket on a free loopback port. A subscriber only sees what is published after
// it has connected, which is why the stand-in repeats its announcements. The socket also hands
// up every subscription it receives, repeated ones included, so that the journal can tell how
// often clients subscribed.
class EventPublisher {
 public:
  explicit EventPublisher(zmq::context_t& context);
  EventPublisher(const EventPublisher&) = delete;
  EventPublisher& operator=(const EventPublisher&) = delete;

  // Binds 127.0.0.1 on a port the system picks.
  bool Bind();
  // "SOCKET:localhost:<port>" once bound.
  const std::string& Address() const { return address_; }
  bool Publish(const google::protobuf::MessageLite& event, const std::string& channelName = "",
               int32_t channelIndex = 0);
  // Raw frames, for events a scenario gives as bytes.
  bool PublishFrames(const std::string& header, const std::string& payload);
  // Lets queued events go out before the process ends.
  void SetLinger(int milliseconds);
  // For the main loop's poll: readable when subscriptions are waiting.
  zmq::socket_t& Socket() { return socket_; }
  // The topics of the subscriptions waiting now (unsubscriptions are dropped).
  std::vector<std::string> TakeSubscriptions();

 private:
  zmq::socket_t socket_;
  std::string address_;
};

}  // namespace standin
