/*
 * Subscriber side of events. ReceiveNext reads a two-frame message (header, payload) through
 * ReceiveFor. It decodes the header into a new ZMQChannelMessage and moves the payload frame into
 * that message, then returns it released from its unique_ptr.
 */
#include "zmqmessagepipeeventlistener.h"

#include <memory>

#include <zmq.hpp>

#include "logger.h"
#include "zmqeventheader.h"
#include "zmqmessage.h"

ZMQMessagePipeEventListener::ZMQMessagePipeEventListener(AMessageContext* context, const MessageAddress& address,
                                                         void* socket, bool ownsSocket)
    : AMessagePipeEventListener(context, address), ZMQMessagePipeBase(socket, ownsSocket) {}

void ZMQMessagePipeEventListener::Subscribe(const std::string& topic) {
  // The lock keeps the subscription change from overlapping a receive in progress on the same
  // socket.
  std::lock_guard<std::mutex> lock(mutex);
  if (zmq_setsockopt(socket, ZMQ_SUBSCRIBE, topic.data(), topic.size()) != 0) throw zmq::error_t();
}

AMessage* ZMQMessagePipeEventListener::ReceiveNext(int64_t timeout, bool* timedOut) {
  // A cancelled pipe returns null at once and leaves the timed-out flag as it was.
  if (cancelled) return nullptr;
  zmq::message_t header;
  zmq::message_t payload;
  zmq_msg_t* const slots[] = {header.handle(), payload.handle()};
  if (ReceiveFor(timeout, slots, timedOut) != ZMQTransfer::kDone) return nullptr;
  auto message = std::make_unique<ZMQChannelMessage>();
  if (!DecodeEventHeader(header.data(), header.size(), message->typeName, message->channelName,
                         message->channelIndex)) {
    QNLOG_ERROR("invalid event message frame: %s", DumpZMQMessage(*header.handle()).c_str());
    // The frames have already left the socket, so a bad header loses that event; the unique_ptr
    // frees the half-filled message.
    return nullptr;
  }
  // Moves the frame's content instead of copying it, leaving the local payload empty for its
  // destructor.
  zmq_msg_move(&message->payload, payload.handle());
  QNLOG_TRACE("Read event data from %s:\n\t%s", address.address.c_str(),
              DumpZMQMessage(message->payload).c_str());
  return message.release();
}
