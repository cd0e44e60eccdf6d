#include "zmqmessagepiperequestreply.h"

#include <memory>

#include <zmq.hpp>

#include "logger.h"
#include "zmqmessage.h"

namespace {
constexpr size_t kRequestReplyFrameCount = 3;
}

ZMQMessagePipeRequestReply::ZMQMessagePipeRequestReply(AMessageContext* context, const MessageAddress& address,
                                                       void* socket, const std::string& localIdentity,
                                                       bool ownsSocket)
    : AMessagePipeRequestReply(context, address, localIdentity), ZMQMessagePipeBase(socket, ownsSocket) {}

AMessage* ZMQMessagePipeRequestReply::CreateMessage() { return new ZMQMessage(); }

bool ZMQMessagePipeRequestReply::SendNext(AMessage* message, int64_t timeout, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (cancelled) return false;
  auto* zmqMessage = dynamic_cast<ZMQMessage*>(message);
  if (zmqMessage == nullptr) {
    QNLOG_ERROR("expected ZMQMessage for message %s", message != nullptr ? message->ToString().c_str() : "<null>");
    return false;
  }
  int flags = 0;
  if (!PollFor(ZMQ_POLLOUT, flags, timeout, timedOut)) {
    QNLOG_WARNING("ZMQ_POLLOUT timed out for %s", address.ToString().c_str());
    return false;
  }
  zmq::message_t identityFrame(senderIdentity.data(), senderIdentity.size());
  zmq::message_t typeFrame(zmqMessage->typeName.data(), zmqMessage->typeName.size());
  bool wouldBlock = false;
  const bool sent = SendMessages(flags, {identityFrame.handle(), typeFrame.handle(), &zmqMessage->payload}, &wouldBlock);
  if (!sent && (flags & ZMQ_DONTWAIT) != 0 && wouldBlock && timedOut != nullptr) *timedOut = true;
  return sent;
}

AMessage* ZMQMessagePipeRequestReply::ReceiveNext(int64_t timeout, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (cancelled) return nullptr;
  int flags = 0;
  if (!PollFor(ZMQ_POLLIN, flags, timeout, timedOut)) return nullptr;
  zmq::message_t frames[kRequestReplyFrameCount];
  bool wouldBlock = false;
  if (!RecvMessages(flags, {frames[0].handle(), frames[1].handle(), frames[2].handle()}, &wouldBlock)) {
    if ((flags & ZMQ_DONTWAIT) != 0 && wouldBlock && timedOut != nullptr) *timedOut = true;
    return nullptr;
  }
  auto message = std::make_unique<ZMQMessage>();
  message->identity = frames[0].to_string();
  message->typeName = frames[1].to_string();
  zmq_msg_move(&message->payload, frames[2].handle());
  QNLOG_TRACE("Read req/rep type + message frame: %s", message->ToString().c_str());
  return message.release();
}
