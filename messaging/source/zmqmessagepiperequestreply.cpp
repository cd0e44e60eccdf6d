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
    : AMessagePipeRequestReply(context, address, localIdentity), ZMQMessagePipeBase(socket, ownsSocket) {
  int type = 0;
  size_t size = sizeof type;
  answersRequests = zmq_getsockopt(socket, ZMQ_TYPE, &type, &size) == 0 && type == ZMQ_REP;
}

// A refused request still holds the reply socket in its answering state, and every later
// receive would fail at once. The empty one-frame answer frees the socket; the client that
// sent the malformed request reads it as a malformed reply instead of waiting out its time-out.
// A reply socket drops an answer it cannot queue rather than blocking, so this never waits.
void ZMQMessagePipeRequestReply::OnMalformedMessageTaken() {
  if (!answersRequests) return;
  if (zmq_send(socket, "", 0, ZMQ_DONTWAIT) < 0) {
    QNLOG_ERROR("Failed to answer a malformed request: %s", zmq_strerror(zmq_errno()));
  }
}

AMessage* ZMQMessagePipeRequestReply::CreateMessage() { return new ZMQMessage(); }

bool ZMQMessagePipeRequestReply::SendNext(AMessage* message, int64_t timeout, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (cancelled) return false;
  auto* zmqMessage = dynamic_cast<ZMQMessage*>(message);
  if (zmqMessage == nullptr) {
    QNLOG_ERROR("expected ZMQMessage for message %s", message != nullptr ? message->ToString().c_str() : "<null>");
    return false;
  }
  zmq::message_t identityFrame(senderIdentity.data(), senderIdentity.size());
  zmq::message_t typeFrame(zmqMessage->typeName.data(), zmqMessage->typeName.size());
  zmq_msg_t* const frames[] = {identityFrame.handle(), typeFrame.handle(), &zmqMessage->payload};
  const ZMQTransfer sent = SendFor(timeout, frames, timedOut);
  if (sent == ZMQTransfer::kWaitFailed) QNLOG_WARNING("ZMQ_POLLOUT timed out for %s", address.ToString().c_str());
  return sent == ZMQTransfer::kDone;
}

AMessage* ZMQMessagePipeRequestReply::ReceiveNext(int64_t timeout, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  if (cancelled) return nullptr;
  zmq::message_t frames[kRequestReplyFrameCount];
  zmq_msg_t* const slots[] = {frames[0].handle(), frames[1].handle(), frames[2].handle()};
  if (ReceiveFor(timeout, slots, timedOut) != ZMQTransfer::kDone) return nullptr;
  auto message = std::make_unique<ZMQMessage>();
  message->identity.assign(frames[0].data<char>(), frames[0].size());
  message->typeName.assign(frames[1].data<char>(), frames[1].size());
  zmq_msg_move(&message->payload, frames[2].handle());
  QNLOG_TRACE("Read req/rep type + message frame: %s", message->ToString().c_str());
  return message.release();
}
