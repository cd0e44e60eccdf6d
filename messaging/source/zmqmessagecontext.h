#pragma once

#include "amessagecontext.h"

// The ZeroMQ context of one address: the codec between protocol messages and wire
// messages, and the owner of the address's ZMQMessagePipeProvider.
class ZMQMessageContext : public AMessageContext {
 public:
  // zmqContext is the manager's; the provider and the remote-device handler create their
  // sockets in it.
  ZMQMessageContext(const MessageAddress& address, void* zmqContext);
  ~ZMQMessageContext() override = default;

  bool DecodeMessage(const AMessage* wireMessage, google::protobuf::MessageLite* protoMessage) override;
  bool EncodeMessage(const google::protobuf::MessageLite* protoMessage, AMessage* wireMessage) override;
  bool PollReaders(const std::vector<AMessageReader*>& readers, ReceivedMessages& received, int64_t timeout,
                   bool* timedOut) override;

  void* const zmqContext;
};
