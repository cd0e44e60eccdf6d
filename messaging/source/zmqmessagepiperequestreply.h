#pragma once

#include <string>

#include "amessagepipe.h"
#include "zmqmessagepipebase.h"

// A request/reply pipe on a ZMQ_REQ or ZMQ_REP socket. Every message is three frames: the
// sender identity, the full type name (no terminator) and the serialised payload.
class ZMQMessagePipeRequestReply : public AMessagePipeRequestReply, public ZMQMessagePipeBase {
 public:
  ZMQMessagePipeRequestReply(AMessageContext* context, const MessageAddress& address, void* socket,
                             const std::string& localIdentity, bool ownsSocket);

  AMessageContext* GetContext() const override { return context; }
  const MessageAddress& GetAddress() const override { return address; }
  AMessage* CreateMessage() override;
  bool SendNext(AMessage* message, int64_t timeout, bool* timedOut) override;
  AMessage* ReceiveNext(int64_t timeout, bool* timedOut) override;

 protected:
  void OnMalformedMessageTaken() override;

 private:
  // A reply socket: it must answer every request it read before it can read the next one.
  bool answersRequests = false;
};
