#pragma once

#include "amessagecontext.h"
#include "messageaddress.h"

// The process-wide messaging manager: it chooses the server address and keeps one context
// per address.
class AMessageManager {
 public:
  virtual void Shutdown() = 0;
  virtual ~AMessageManager() = default;
  virtual MessageAddress GetDefaultLocalAddress() const = 0;
  virtual MessageAddress GetServerAddress() = 0;
  virtual MessageAddress GetDefaultServerAddress() const = 0;
  virtual MessageAddress GetNullAddress() const = 0;
  virtual AMessageContext* GetMessageContext(const MessageAddress& address) = 0;
  virtual AMessageContext* FindMessageContext(const MessageAddress& address) = 0;
};
