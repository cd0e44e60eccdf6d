/*
 * A process-wide singleton: the private constructor and deleted copy operations leave GetInstance
 * as the only way to reach the one manager, which keeps a raw ZeroMQ context pointer and a map of
 * message contexts.
 */
#pragma once

#include <memory>
#include <unordered_map>

#include "amessagemanager.h"
#include "messageaddresshash.h"

// The process-wide ZeroMQ message manager: it owns the ZeroMQ context and one context per
// address.
class ZMQMessageManager : public AMessageManager {
 public:
  static ZMQMessageManager& GetInstance();

  void Shutdown() override;
  ~ZMQMessageManager() override;
  MessageAddress GetDefaultLocalAddress() const override;
  MessageAddress GetServerAddress() override;
  MessageAddress GetDefaultServerAddress() const override;
  MessageAddress GetNullAddress() const override;
  AMessageContext* GetMessageContext(const MessageAddress& address) override;
  AMessageContext* FindMessageContext(const MessageAddress& address) override;

  ZMQMessageManager(const ZMQMessageManager&) = delete;
  ZMQMessageManager& operator=(const ZMQMessageManager&) = delete;

 private:
  ZMQMessageManager();
  void DestroyContexts();

  void* zmqContext = nullptr;
  // Each address keys at most one context, and the map owns it through unique_ptr, so erasing an
  // entry or clearing the map destroys that context.
  std::unordered_map<MessageAddress, std::unique_ptr<AMessageContext>, MessageAddressHash> contexts;
};
