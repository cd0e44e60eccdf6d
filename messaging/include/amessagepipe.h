#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>

#include "amessage.h"
#include "messageaddress.h"

class AMessageContext;

// Time-outs are signed 64-bit counts of milliseconds: 0 does not wait, this value waits
// without limit.
constexpr int64_t kMessageTimeoutInfinite = std::numeric_limits<int64_t>::max();

// The virtual base of every pipe. Once cancelled, a pipe refuses every send and receive.
class AMessagePipe {
 public:
  virtual ~AMessagePipe() = default;
  virtual AMessageContext* GetContext() const = 0;
  virtual const MessageAddress& GetAddress() const = 0;

  // Set by the provider, read by the pipe's own operations; never cleared.
  std::atomic<bool> cancelled{false};
};

class AMessageReader : public virtual AMessagePipe {
 public:
  // A received message owned by the caller, or null on time-out, cancellation or failure.
  // The timed-out flag, when given, tells a time-out apart from other failures.
  virtual AMessage* ReceiveNext(int64_t timeout, bool* timedOut) = 0;
};

class AMessageWriter : public virtual AMessagePipe {
 public:
  virtual AMessage* CreateMessage() = 0;
  // Does not take ownership; a successful send leaves the message's payload empty.
  virtual bool SendNext(AMessage* message, int64_t timeout, bool* timedOut) = 0;
};

class AMessagePipeRequestReply : public AMessageReader, public AMessageWriter {
 public:
  AMessagePipeRequestReply(AMessageContext* context, const MessageAddress& address,
                           const std::string& localIdentity)
      : context(context), address(address), localIdentity(localIdentity) {}

  AMessageContext* context;
  MessageAddress address;
  // Sent as the first frame of every message.
  std::string senderIdentity;
  // The identity the pipe was asked for; kept for the log only.
  std::string localIdentity;
};

class AMessagePipeEventSender : public AMessageWriter {
 public:
  AMessagePipeEventSender(AMessageContext* context, const MessageAddress& address)
      : context(context), address(address) {}

  virtual AChannelMessage* CreateChannelMessage() = 0;

  AMessageContext* context;
  MessageAddress address;
};

class AMessagePipeEventListener : public AMessageReader {
 public:
  AMessagePipeEventListener(AMessageContext* context, const MessageAddress& address)
      : context(context), address(address) {}

  // Subscriptions are type-name prefixes and accumulate; the empty topic receives everything.
  virtual void Subscribe(const std::string& topic) = 0;

  AMessageContext* context;
  MessageAddress address;
};
