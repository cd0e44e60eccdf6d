/*
 * Publisher side of events. SendNext accepts only a ZMQChannelMessage. It encodes the type name,
 * channel name and channel index into a header frame and may log the event. It then sends the
 * header and the message's payload frame as one two-frame message through SendFor. CreateMessage
 * and CreateChannelMessage return newly allocated messages of the ZeroMQ types.
 */
#include "zmqmessagepipeeventsender.h"

#include <zmq.hpp>

#include "amessagecontext.h"
#include "channels.pb.h"
#include "logger.h"
#include "socketutils.h"
#include "zmqeventheader.h"
#include "zmqmessage.h"

ZMQMessagePipeEventSender::ZMQMessagePipeEventSender(AMessageContext* context, const MessageAddress& address,
                                                     void* socket, bool ownsSocket)
    : AMessagePipeEventSender(context, address), ZMQMessagePipeBase(socket, ownsSocket) {}

AMessage* ZMQMessagePipeEventSender::CreateMessage() { return new ZMQMessage(); }

AChannelMessage* ZMQMessagePipeEventSender::CreateChannelMessage() { return new ZMQChannelMessage(); }

bool ZMQMessagePipeEventSender::SendNext(AMessage* message, int64_t timeout, bool* timedOut) {
  // Cancelled pipes fail before any check or transfer, with the timed-out flag untouched.
  if (cancelled) return false;
  // A null message also fails here, as dynamic_cast of null gives null.
  auto* channelMessage = dynamic_cast<ZMQChannelMessage*>(message);
  if (channelMessage == nullptr) {
    QNLOG_ERROR("expected ZMQChannelMessage for message %s",
                message != nullptr ? message->ToString().c_str() : "<null>");
    return false;
  }
  const std::string header =
      EncodeEventHeader(channelMessage->typeName, channelMessage->channelName, channelMessage->channelIndex);
  // All the formatting work below, the header hex dump included, runs only at verbose level or
  // above; the hex dump is written even for hello and heartbeat events.
  if (GetLogger().GetLevel() >= LOG_VERBOSE) {
    const std::string& typeName = channelMessage->typeName;
    // Hello and heartbeat events come every second or so and would drown the log.
    if (typeName.find("Hello") == std::string::npos && typeName.find("Heartbeat") == std::string::npos) {
      if (typeName.find("SharedBufferChannelDataUpdatedEvent") != std::string::npos) {
        qn::ch::SharedBufferChannelDataUpdatedEvent event;
        // A payload that does not decode shows the defaults, not half of its fields.
        if (!context->DecodeMessage(channelMessage, &event)) event.Clear();
        QNLOG_VERBOSE("Sending %s to %s: %s [%llu...+%llu))", typeName.c_str(), address.address.c_str(),
                      event.server_memory_id().c_str(), static_cast<unsigned long long>(event.updated_offset()),
                      static_cast<unsigned long long>(event.updated_size()));
      } else {
        QNLOG_VERBOSE("Sending %s to %s", typeName.c_str(), address.address.c_str());
      }
    }
    QNLOG_TRACE("%s", HexDump(header.data(), header.size()).c_str());
  }
  // This frame copies the header bytes, so it does not depend on the string's lifetime once the
  // send has taken it.
  zmq::message_t headerFrame(header.data(), header.size());
  // The payload frame is passed by address: zmq_msg_send nullifies a message it has sent, so after
  // success the channel message's payload is empty.
  zmq_msg_t* const frames[] = {headerFrame.handle(), &channelMessage->payload};
  const ZMQTransfer sent = SendFor(timeout, frames, timedOut);
  // Only wait failures warn here. Other failures are logged by SendMessages, except EAGAIN under
  // time-out 0.
  if (sent == ZMQTransfer::kWaitFailed) QNLOG_WARNING("ZMQ_POLLOUT timed out for %s", address.ToString().c_str());
  return sent == ZMQTransfer::kDone;
}
