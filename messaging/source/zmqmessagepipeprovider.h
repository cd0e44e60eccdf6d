#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "amessagepipeprovider.h"
#include "messageaddresshash.h"
#include "transportprovider.h"
#include "zmqsocket.h"

class ZMQMessageContext;
class ZMQMessagePipeEventListener;
class ZMQMessagePipeEventSender;
class ZMQMessagePipeRequestReply;

// The key of a pipe table: the address as requested (before resolution) and the identity.
struct PipeKey {
  MessageAddress address;
  std::string identity;
  bool operator==(const PipeKey& other) const {
    return address == other.address && identity == other.identity;
  }
};

struct PipeKeyHash {
  size_t operator()(const PipeKey& key) const;
};

enum PipeKind : int32_t {
  REQ_REP_SERVER = 0,
  REQ_REP_CLIENT = 1,
  EVENT_SENDER = 2,
  EVENT_LISTENER = 3,
};

// Makes, caches and owns the ZeroMQ pipes of one context. Asking twice for the same
// (address, identity) gives the same pipe.
class ZMQMessagePipeProvider : public AMessagePipeProvider {
 public:
  explicit ZMQMessagePipeProvider(ZMQMessageContext* context);
  ~ZMQMessagePipeProvider() override;
  ZMQMessagePipeProvider(const ZMQMessagePipeProvider&) = delete;
  ZMQMessagePipeProvider& operator=(const ZMQMessagePipeProvider&) = delete;

  void Cleanup() override;
  AMessageContext* GetContext() const override;
  RemoteDeviceHandler* GetRemoteDeviceHandler() const override { return remoteDeviceHandler.get(); }
  MessageAddress Resolve(const MessageAddress& address, bool forceNew) override;
  AMessagePipeRequestReply* GetRequestReplyServer(const MessageAddress& address, const std::string& identity) override;
  AMessagePipeRequestReply* GetRequestReplyClient(const MessageAddress& address, const std::string& identity) override;
  AMessagePipeEventSender* GetEventSender(const MessageAddress& address, const std::string& identity,
                                          bool connect) override;
  AMessagePipeEventListener* GetEventListener(const MessageAddress& address, const std::string& identity,
                                              bool connect) override;
  void DisposePipe(AMessagePipe* pipe) override;
  void CancelAllPipes() override;

  // Host and port of a SOCKET address text; a text without ':' is all host with the
  // default server port. A port outside 1..65535 is refused.
  static bool ParseHostPort(const std::string& text, std::string& host, int& port);
  // The ZeroMQ endpoint of an address, or the empty text when no transport serves it.
  std::string GetEndpoint(const MessageAddress& address);

 private:
  // Makes the pipe for a resolved address; sets the socket as soon as it exists, so that a
  // failed try closes it.
  using PipeFactory = std::function<AMessagePipe*(const MessageAddress& resolved, ScopedZMQSocket& socket)>;
  template <typename Pipe>
  using PipeTable = std::unordered_map<PipeKey, std::unique_ptr<Pipe>, PipeKeyHash>;
  // Makes one kind of pipe on a socket it creates, configures and binds or connects.
  template <typename Pipe>
  using PipeMaker = std::function<std::unique_ptr<Pipe>(const MessageAddress& resolved, ScopedZMQSocket& socket)>;

  std::shared_ptr<TransportProvider> GetTransportProvider(const MessageAddress& address);
  void BindOrConnect(void* socket, const MessageAddress& address, bool connect);
  // `connects` tells a pipe that connects to its address from one that binds it.
  AMessagePipe* ResolveAddressAndCreatePipe(const char* label, const MessageAddress& address, bool connects,
                                            const PipeFactory& factory);
  template <typename Pipe>
  Pipe* FindOrCreatePipe(PipeTable<Pipe>& table, PipeKind kind, const char* label, const PipeKey& key, bool connects,
                         const PipeMaker<Pipe>& make);
  template <typename Pipe>
  void DeletePipeFromMap(PipeTable<Pipe>& table, const PipeKey& key);
  template <typename Pipe>
  Pipe* Remember(PipeTable<Pipe>& table, PipeKind kind, const PipeKey& key, std::unique_ptr<Pipe> pipe);

  ZMQMessageContext* const context;
  std::map<std::pair<std::string, int>, std::shared_ptr<TransportProvider>> transports;
  PipeTable<ZMQMessagePipeRequestReply> reqRepServers;
  PipeTable<ZMQMessagePipeRequestReply> reqRepClients;
  PipeTable<ZMQMessagePipeEventSender> eventSenders;
  PipeTable<ZMQMessagePipeEventListener> eventListeners;
  std::unordered_map<AMessagePipe*, std::pair<PipeKey, PipeKind>> reverseMap;
  std::unique_ptr<RemoteDeviceHandler> remoteDeviceHandler;
};
