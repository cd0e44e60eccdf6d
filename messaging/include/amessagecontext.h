#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "amessage.h"
#include "amessagepipe.h"
#include "amessagepipeprovider.h"
#include "messageaddress.h"

namespace google::protobuf {
class MessageLite;
}

// The context of one address: the codec between protocol and wire messages, and the owner
// of the address's pipe provider.
class AMessageContext {
 public:
  using ReceivedMessages = std::vector<std::pair<AMessageReader*, AMessage*>>;

  AMessageContext(const MessageAddress& address, std::unique_ptr<AMessagePipeProvider> pipeProvider)
      : address(address), pipeProvider(std::move(pipeProvider)) {}
  virtual ~AMessageContext() = default;
  AMessageContext(const AMessageContext&) = delete;
  AMessageContext& operator=(const AMessageContext&) = delete;

  virtual bool DecodeMessage(const AMessage* wireMessage, google::protobuf::MessageLite* protoMessage) = 0;
  virtual bool EncodeMessage(const google::protobuf::MessageLite* protoMessage, AMessage* wireMessage) = 0;
  // Waits once on all readers and receives what each has; the caller owns the messages.
  virtual bool PollReaders(const std::vector<AMessageReader*>& readers, ReceivedMessages& received,
                           int64_t timeout, bool* timedOut) = 0;

  const MessageAddress address;
  const std::unique_ptr<AMessagePipeProvider> pipeProvider;
};
