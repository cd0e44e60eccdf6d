#pragma once

#include "amessagepipe.h"
#include "zmqmessagepipebase.h"

// An event-publishing pipe on a ZMQ_PUB socket. Every event is two frames: the event
// header (zmqeventheader.h) and the serialised payload.
class ZMQMessagePipeEventSender : public AMessagePipeEventSender, public ZMQMessagePipeBase {
 public:
  ZMQMessagePipeEventSender(AMessageContext* context, const MessageAddress& address, void* socket, bool ownsSocket);

  AMessageContext* GetContext() const override { return context; }
  const MessageAddress& GetAddress() const override { return address; }
  // A plain message, which SendNext refuses: events are made with CreateChannelMessage.
  AMessage* CreateMessage() override;
  AChannelMessage* CreateChannelMessage() override;
  bool SendNext(AMessage* message, int64_t timeout, bool* timedOut) override;
};
