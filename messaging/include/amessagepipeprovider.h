/*
 * An abstract interface with no code of its own. Four getters hand out typed pipes for an address
 * and an identity: a request-reply server, a request-reply client, an event sender and an event
 * listener, the event pipes also taking a connect flag. Resolve maps an address, with a flag that
 * forces a new result, and CancelAllPipes, DisposePipe and Cleanup end the pipes' use.
 */
#pragma once

#include <string>

#include "amessagepipe.h"
#include "messageaddress.h"

class AMessageContext;
class RemoteDeviceHandler;

// Creates, caches and owns the pipes of one context. Callers borrow pipes and give them
// back only through DisposePipe or Cleanup.
class AMessagePipeProvider {
 public:
  virtual ~AMessagePipeProvider() = default;
  virtual void Cleanup() = 0;
  virtual AMessageContext* GetContext() const = 0;
  virtual RemoteDeviceHandler* GetRemoteDeviceHandler() const = 0;
  virtual MessageAddress Resolve(const MessageAddress& address, bool forceNew) = 0;
  virtual AMessagePipeRequestReply* GetRequestReplyServer(const MessageAddress& address,
                                                          const std::string& identity) = 0;
  virtual AMessagePipeRequestReply* GetRequestReplyClient(const MessageAddress& address,
                                                          const std::string& identity) = 0;
  virtual AMessagePipeEventSender* GetEventSender(const MessageAddress& address, const std::string& identity,
                                                  bool connect) = 0;
  virtual AMessagePipeEventListener* GetEventListener(const MessageAddress& address,
                                                      const std::string& identity, bool connect) = 0;
  virtual void DisposePipe(AMessagePipe* pipe) = 0;
  virtual void CancelAllPipes() = 0;
};
