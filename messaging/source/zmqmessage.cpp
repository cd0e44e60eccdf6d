/*
 * Each wire message class owns one zmq_msg_t, initialised empty by its constructor and closed by
 * its destructor. GetZMQPayload finds that payload whichever of the two classes a message is.
 */
#include "zmqmessage.h"

#include <sstream>

#include <zmq.hpp>

#include "socketutils.h"

namespace {

void InitPayload(zmq_msg_t& payload) {
  // Throwing from a constructor skips the destructor, so a payload that failed to initialise is
  // never closed.
  if (zmq_msg_init(&payload) != 0) throw zmq::error_t();
}

}  // namespace

std::string DumpZMQMessage(const zmq_msg_t& message) {
  // zmq_msg_data and zmq_msg_size take a non-const message but do not change it.
  zmq_msg_t* mutableMessage = const_cast<zmq_msg_t*>(&message);
  return HexDump(static_cast<const uint8_t*>(zmq_msg_data(mutableMessage)), zmq_msg_size(mutableMessage));
}

ZMQMessage::ZMQMessage() { InitPayload(payload); }

ZMQMessage::~ZMQMessage() { zmq_msg_close(&payload); }

std::string ZMQMessage::ToString() const {
  std::ostringstream text;
  text << static_cast<const void*>(this) << ": (" << typeName << ")\n\t" << DumpZMQMessage(payload);
  return text.str();
}

ZMQChannelMessage::ZMQChannelMessage() { InitPayload(payload); }

ZMQChannelMessage::~ZMQChannelMessage() { zmq_msg_close(&payload); }

std::string ZMQChannelMessage::ToString() const {
  std::ostringstream text;
  text << static_cast<const void*>(this) << ": (" << typeName << ") -> " << channelName << " : " << channelIndex
       << "\n\t" << DumpZMQMessage(payload);
  return text.str();
}

zmq_msg_t* GetZMQPayload(AMessage* message) {
  // ZMQChannelMessage does not derive from ZMQMessage, so each class needs its own cast.
  if (auto* plain = dynamic_cast<ZMQMessage*>(message)) return &plain->payload;
  if (auto* channel = dynamic_cast<ZMQChannelMessage*>(message)) return &channel->payload;
  return nullptr;
}

// The const overload reuses the mutable lookup and hands back the payload as const.
const zmq_msg_t* GetZMQPayload(const AMessage* message) { return GetZMQPayload(const_cast<AMessage*>(message)); }
