#pragma once

#include <string>

#include "amessagepipe.h"
#include "zmqmessagepipebase.h"

// An event-subscribing pipe on a ZMQ_SUB socket; it returns ZMQChannelMessage objects.
class ZMQMessagePipeEventListener : public AMessagePipeEventListener, public ZMQMessagePipeBase {
 public:
  ZMQMessagePipeEventListener(AMessageContext* context, const MessageAddress& address, void* socket,
                              bool ownsSocket);

  AMessageContext* GetContext() const override { return context; }
  const MessageAddress& GetAddress() const override { return address; }
  // Raises zmq::error_t when the subscription cannot be set.
  void Subscribe(const std::string& topic) override;
  AMessage* ReceiveNext(int64_t timeout, bool* timedOut) override;
};
