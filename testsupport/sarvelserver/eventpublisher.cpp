/*
 * Publishes events on an XPUB socket bound to a loopback port the system picks, and collects the
 * subscriptions clients send to it. Bind must succeed before Address is set and before the address
 * appears in error logs. Publish serialises a message and hands it to PublishFrames as a header
 * frame plus a payload frame. Errors are logged and returned as false rather than thrown.
 */
#include "eventpublisher.h"

#include "logger.h"

namespace standin {

std::string EventHeader(const std::string& typeName, const std::string& channelName, int32_t channelIndex) {
  std::string header = typeName;
  header.push_back('\0');
  header += channelName;
  header.push_back('\0');
  // The cast keeps the bits of a negative index, so -1 is written FF FF FF FF.
  const uint32_t index = static_cast<uint32_t>(channelIndex);
  // Lowest byte first: index 258 gives 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) header.push_back(static_cast<char>((index >> shift) & 0xFF));
  return header;
}

EventPublisher::EventPublisher(zmq::context_t& context) : socket_(context, zmq::socket_type::xpub) {
  socket_.set(zmq::sockopt::linger, 0);
  socket_.set(zmq::sockopt::xpub_verbose, 1);
}

bool EventPublisher::Bind() {
  try {
    socket_.bind("tcp://127.0.0.1:*");
    const std::string endpoint = socket_.get(zmq::sockopt::last_endpoint);
    address_ = "SOCKET:localhost:" + endpoint.substr(endpoint.rfind(':') + 1);
    return true;
  } catch (const zmq::error_t& error) {
    QNLOG_ERROR("Cannot bind an event socket: %s", error.what());
    return false;
  }
}

bool EventPublisher::Publish(const google::protobuf::MessageLite& event, const std::string& channelName,
                             int32_t channelIndex) {
  std::string payload;
  // Partial encoding lets a message lacking required fields still go out.
  if (!event.SerializePartialToString(&payload)) {
    QNLOG_ERROR("Cannot encode %s", event.GetTypeName().c_str());
    return false;
  }
  return PublishFrames(EventHeader(event.GetTypeName(), channelName, channelIndex), payload);
}

bool EventPublisher::PublishFrames(const std::string& header, const std::string& payload) {
  try {
    // sndmore makes both frames one message, and dontwait keeps the send from blocking.
    socket_.send(zmq::buffer(header), zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    socket_.send(zmq::buffer(payload), zmq::send_flags::dontwait);
    return true;
  } catch (const zmq::error_t& error) {
    QNLOG_ERROR("Cannot publish on %s: %s", address_.c_str(), error.what());
    return false;
  }
}

void EventPublisher::SetLinger(int milliseconds) { socket_.set(zmq::sockopt::linger, milliseconds); }

std::vector<std::string> EventPublisher::TakeSubscriptions() {
  std::vector<std::string> topics;
  try {
    zmq::message_t message;
    // With dontwait, recv returns no value once nothing waits, which ends the loop.
    while (socket_.recv(message, zmq::recv_flags::dontwait)) {
      // A subscription is the byte 1 followed by the topic; 0 starts an unsubscription.
      const std::string text = message.to_string();
      if (!text.empty() && text[0] == 1) topics.push_back(text.substr(1));
    }
  } catch (const zmq::error_t& error) {
    QNLOG_ERROR("Cannot read subscriptions on %s: %s", address_.c_str(), error.what());
  }
  return topics;
}

}  // namespace standin
