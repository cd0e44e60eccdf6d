/*
 * Creates, caches and disposes the ZeroMQ pipes of one message context. Each pipe kind has a table
 * keyed by address and identity, and reverseMap maps every pipe back to its key and kind, so
 * DisposePipe needs only the pipe. Get calls go through FindOrCreatePipe: a cached pipe is
 * returned as is. Otherwise ResolveAddressAndCreatePipe resolves the address through a per-address
 * transport provider and runs the kind's factory, retrying on zmq::error_t. The factory makes the
 * socket, sets options, binds or connects and builds the pipe.
 */
#include "zmqmessagepipeprovider.h"

#include <zmq.h>

#include <cerrno>
#include <cstdlib>

#include <zmq.hpp>

#include "logger.h"
#include "remotedevicehandler.h"
#include "serverregistry.h"
#include "zmqmessagecontext.h"
#include "zmqmessagepipeeventlistener.h"
#include "zmqmessagepipeeventsender.h"
#include "zmqmessagepiperequestreply.h"
#include "zmqtransportproviders.h"

namespace {

constexpr unsigned kCreateTries = 5;
constexpr int kMaxPort = 65535;
// Bounds a blocking receive of a client and a blocking send of a server.
constexpr int kRequestReplyTimeoutMs = 60000;
constexpr const char* kLocalHostName = "localhost";
constexpr const char* kLoopbackInterface = "127.0.0.1";

// These helpers throw on failure so that a bad option ends the current creation try and lets
// ResolveAddressAndCreatePipe try again.
void SetIntOption(void* socket, int option, int value) {
  if (zmq_setsockopt(socket, option, &value, sizeof value) != 0) throw zmq::error_t();
}

void SetTextOption(void* socket, int option, const std::string& value) {
  if (zmq_setsockopt(socket, option, value.data(), value.size()) != 0) throw zmq::error_t();
}

}  // namespace

size_t PipeKeyHash::operator()(const PipeKey& key) const {
  // The same address with different identities gives different keys, hence different pipes.
  // Example: the address's hash times 111, plus the identity's FNV-1a hash.
  return MessageAddressHash()(key.address) * 111 + static_cast<size_t>(Fnv1a64(key.identity));
}

ZMQMessagePipeProvider::ZMQMessagePipeProvider(ZMQMessageContext* context)
    : context(context), remoteDeviceHandler(std::make_unique<RemoteDeviceHandler>()) {}

ZMQMessagePipeProvider::~ZMQMessagePipeProvider() { Cleanup(); }

AMessageContext* ZMQMessagePipeProvider::GetContext() const { return context; }

void ZMQMessagePipeProvider::Cleanup() {
  while (!reverseMap.empty()) DisposePipe(reverseMap.begin()->first);
  // Non-empty tables mean pipes that have no reverseMap entry, which this loop could not reach.
  if (!reqRepServers.empty() || !reqRepClients.empty() || !eventSenders.empty() || !eventListeners.empty()) {
    QNLOG_ERROR(
        "Maps are not empty, something is not right..        reqRepServers(%lu),         reqRepClients(%lu),  "
        "       eventSenders(%lu),         eventListeners(%lu) ",
        static_cast<unsigned long>(reqRepServers.size()), static_cast<unsigned long>(reqRepClients.size()),
        static_cast<unsigned long>(eventSenders.size()), static_cast<unsigned long>(eventListeners.size()));
  }
  transports.clear();
  remoteDeviceHandler->Cleanup();
}

std::shared_ptr<TransportProvider> ZMQMessagePipeProvider::GetTransportProvider(const MessageAddress& address) {
  // The key is the address text and type, without the query, so addresses that differ only in
  // query share one transport provider.
  const auto key = std::make_pair(address.address, static_cast<int>(address.type));
  const auto found = transports.find(key);
  if (found != transports.end()) return found->second;
  std::shared_ptr<TransportProvider> created;
  switch (address.type) {
    case MessageAddress::LOOPBACK:
      created = std::make_shared<ZMQLoopbackAddressProvider>(address.address);
      break;
    case MessageAddress::SOCKET: {
      std::string host;
      int port = 0;
      // An unparsable SOCKET address gets no provider, and Resolve then returns a NONE address.
      if (!ParseHostPort(address.address, host, port)) return nullptr;
      created = std::make_shared<ZMQSocketAddressProvider>(host, port);
      break;
    }
    default:
      // NONE has no endpoint, and no IPC transport is offered.
      return nullptr;
  }
  transports.emplace(key, created);
  return created;
}

bool ZMQMessagePipeProvider::ParseHostPort(const std::string& text, std::string& host, int& port) {
  // Examples: "host:5555" gives host and 5555. "5555" has no colon, so the whole text is the host
  // with the default port. ":7000" gives localhost and 7000. "h:0" and "h:abc" fail, since strtol
  // reads "abc" as 0.
  host = text;
  port = 0;
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    port = ServerRegistry::kDefaultServerPort;
  } else {
    // atoi's reading (leading blanks, a sign, the digits), without its overflow.
    const std::string portText = text.substr(colon + 1);
    errno = 0;
    const long value = std::strtol(portText.c_str(), nullptr, 10);
    // Out-of-range ports would otherwise reach ZeroMQ and fail every try, or worse, be
    // taken for a request to pick any free port.
    if (errno == ERANGE || value < 1 || value > kMaxPort) {
      QNLOG_ERROR("Invalid port in %s", text.c_str());
      return false;
    }
    port = static_cast<int>(value);
    host = text.substr(0, colon);
  }
  if (host.empty()) host = kLocalHostName;
  return true;
}

MessageAddress ZMQMessagePipeProvider::Resolve(const MessageAddress& address, bool forceNew) {
  const std::shared_ptr<TransportProvider> transport = GetTransportProvider(address);
  if (!transport) return MessageAddress();
  // forceNew asks the transport for a fresh resolution instead of the one it stored for this
  // query.
  MessageAddress resolved = transport->Resolve(address.query, forceNew);
  QNLOG_VERBOSE("Resolved address for %s is %s", address.ToString().c_str(), resolved.ToString().c_str());
  return resolved;
}

std::string ZMQMessagePipeProvider::GetEndpoint(const MessageAddress& address) {
  if (!GetTransportProvider(address)) return std::string();
  std::string endpoint;
  switch (address.type) {
    case MessageAddress::LOOPBACK:
      endpoint = "inproc://";
      break;
    case MessageAddress::SOCKET:
      endpoint = "tcp://";
      break;
    case MessageAddress::IPC:
      endpoint = "ipc://";
      break;
    default:
      return std::string();
  }
  endpoint += address.address;
  if (!address.query.empty()) endpoint += "?" + address.query;
  return endpoint;
}

void ZMQMessagePipeProvider::BindOrConnect(void* socket, const MessageAddress& address, bool connect) {
  std::string endpoint = GetEndpoint(address);
  if (connect) {
    // A connecting socket keeps the host name as written; only a bind is narrowed to the loopback
    // interface.
    if (zmq_connect(socket, endpoint.c_str()) != 0) throw zmq::error_t();
    return;
  }
  // A server bound for "localhost" is meant for this machine only: bind the loopback
  // interface, not every interface.
  const size_t localHost = endpoint.find(kLocalHostName);
  if (localHost != std::string::npos) endpoint.replace(localHost, std::char_traits<char>::length(kLocalHostName), kLoopbackInterface);
  if (zmq_bind(socket, endpoint.c_str()) != 0) throw zmq::error_t();
}

AMessagePipe* ZMQMessagePipeProvider::ResolveAddressAndCreatePipe(const char* label, const MessageAddress& address,
                                                                  bool connects, const PipeFactory& factory) {
  for (unsigned tryNumber = 0; tryNumber < kCreateTries; ++tryNumber) {
    // A fresh port helps a pipe that binds, when its port is taken. A pipe that connects
    // must reach the peer at the address's own port, whatever failed: a fresh port would
    // point it where nobody listens, and, stored for the address, every later pipe too.
    const MessageAddress resolved = Resolve(address, !connects && tryNumber != 0);
    // A NONE address ends the tries at once, since resolving again would give the same result.
    if (resolved.type == MessageAddress::NONE) return nullptr;
    ScopedZMQSocket socket;
    try {
      // Only zmq::error_t leads to a retry; any other exception leaves this method.
      return factory(resolved, socket);
    } catch (const zmq::error_t& error) {
      // The holder is reset before the next try, so each try starts with its own new socket.
      socket.reset();
      QNLOG_VERBOSE("failed to create %s socket for %s (%s) #%u: %s", label, address.ToString().c_str(),
                    resolved.ToString().c_str(), tryNumber, error.what());
    }
  }
  QNLOG_ERROR("Failed to create %s socket for %s after %u tries", label, address.ToString().c_str(), kCreateTries);
  return nullptr;
}

template <typename Pipe>
Pipe* ZMQMessagePipeProvider::Remember(PipeTable<Pipe>& table, PipeKind kind, const PipeKey& key,
                                       std::unique_ptr<Pipe> pipe) {
  // Assigning to table[key] replaces any pipe stored there. reverseMap is keyed by the
  // AMessagePipe base pointer, the same pointer DisposePipe later receives, which a static_cast
  // yields under multiple inheritance.
  Pipe* const result = pipe.get();
  table[key] = std::move(pipe);
  reverseMap[static_cast<AMessagePipe*>(result)] = std::make_pair(key, kind);
  return result;
}

template <typename Pipe>
Pipe* ZMQMessagePipeProvider::FindOrCreatePipe(PipeTable<Pipe>& table, PipeKind kind, const char* label,
                                               const PipeKey& key, bool connects, const PipeMaker<Pipe>& make) {
  const auto found = table.find(key);
  if (found != table.end()) return found->second.get();
  AMessagePipe* pipe = ResolveAddressAndCreatePipe(
      label, key.address, connects, [&](const MessageAddress& resolved, ScopedZMQSocket& socket) {
        std::unique_ptr<Pipe> created = make(resolved, socket);
        // The pipe was built with ownsSocket true and closes the socket itself, so the holder
        // gives it up before Remember stores the pipe.
        socket.release();
        return Remember(table, kind, key, std::move(created));
      });
  // Null when every try failed or the address did not resolve.
  return dynamic_cast<Pipe*>(pipe);
}

AMessagePipeRequestReply* ZMQMessagePipeProvider::GetRequestReplyServer(const MessageAddress& address,
                                                                        const std::string& identity) {
  // A server binds, so each retry after the first may resolve a fresh port.
  return FindOrCreatePipe<ZMQMessagePipeRequestReply>(
      reqRepServers, REQ_REP_SERVER, "request/reply server", PipeKey{address, identity}, false,
      [&](const MessageAddress& resolved, ScopedZMQSocket& socket) {
        socket = CreateZMQSocket(context->zmqContext, ZMQ_REP);
        QNLOG_TRACE("NEW Rep ZMQ_SOCKET = %p, Local Identity = %s", socket.get(), identity.c_str());
        BindOrConnect(socket.get(), resolved, false);
        // The send time-out is set before the pipe is built, because the base constructor reads
        // the current options as the defaults it restores after bounded waits.
        SetIntOption(socket.get(), ZMQ_SNDTIMEO, kRequestReplyTimeoutMs);
        auto created = std::make_unique<ZMQMessagePipeRequestReply>(context, resolved, socket.get(), identity, true);
        created->senderIdentity = ServerRegistry::Instance().GetIdentity();
        return created;
      });
}

AMessagePipeRequestReply* ZMQMessagePipeProvider::GetRequestReplyClient(const MessageAddress& address,
                                                                        const std::string& identity) {
  return FindOrCreatePipe<ZMQMessagePipeRequestReply>(
      reqRepClients, REQ_REP_CLIENT, "request/reply client", PipeKey{address, identity}, true,
      [&](const MessageAddress& resolved, ScopedZMQSocket& socket) {
        socket = CreateZMQSocket(context->zmqContext, ZMQ_REQ);
        QNLOG_TRACE("NEW Req ZMQ_SOCKET = %p, Local Identity = %s", socket.get(), identity.c_str());
        // A request whose reply never came must not leave the pipe unable to send: relaxed
        // mode allows the next request, and correlation drops a late reply to the old one.
        SetIntOption(socket.get(), ZMQ_REQ_RELAXED, 1);
        SetIntOption(socket.get(), ZMQ_REQ_CORRELATE, 1);
        // The relaxed and correlate options are set before connecting, and the receive time-out
        // before the pipe is built, so that it becomes the pipe's default receive time-out.
        BindOrConnect(socket.get(), resolved, true);
        SetIntOption(socket.get(), ZMQ_RCVTIMEO, kRequestReplyTimeoutMs);
        auto created = std::make_unique<ZMQMessagePipeRequestReply>(context, resolved, socket.get(), identity, true);
        created->senderIdentity = ServerRegistry::Instance().GetIdentity();
        return created;
      });
}

AMessagePipeEventSender* ZMQMessagePipeProvider::GetEventSender(const MessageAddress& address,
                                                                const std::string& identity, bool connect) {
  return FindOrCreatePipe<ZMQMessagePipeEventSender>(
      eventSenders, EVENT_SENDER, "event server", PipeKey{address, identity}, connect,
      [&](const MessageAddress& resolved, ScopedZMQSocket& socket) {
        socket = CreateZMQSocket(context->zmqContext, ZMQ_PUB);
        QNLOG_TRACE("NEW Pub ZMQ_SOCKET = %p", socket.get());
        // The identity is the resolved address text, not the identity argument, which only keys
        // the table.
        SetTextOption(socket.get(), ZMQ_IDENTITY, resolved.ToString());
        BindOrConnect(socket.get(), resolved, connect);
        // With connect, retries reuse the address's own port; only a bound sender gets a fresh
        // one.
        return std::make_unique<ZMQMessagePipeEventSender>(context, resolved, socket.get(), true);
      });
}

AMessagePipeEventListener* ZMQMessagePipeProvider::GetEventListener(const MessageAddress& address,
                                                                    const std::string& identity, bool connect) {
  return FindOrCreatePipe<ZMQMessagePipeEventListener>(
      eventListeners, EVENT_LISTENER, "event listener", PipeKey{address, identity}, connect,
      [&](const MessageAddress& resolved, ScopedZMQSocket& socket) {
        socket = CreateZMQSocket(context->zmqContext, ZMQ_SUB);
        QNLOG_TRACE("NEW Sub ZMQ_SOCKET = %p", socket.get());
        SetTextOption(socket.get(), ZMQ_IDENTITY, resolved.ToString());
        BindOrConnect(socket.get(), resolved, connect);
        return std::make_unique<ZMQMessagePipeEventListener>(context, resolved, socket.get(), true);
      });
}

void ZMQMessagePipeProvider::DisposePipe(AMessagePipe* pipe) {
  const auto found = reverseMap.find(pipe);
  // An unknown or already disposed pipe is only warned about, so disposing twice is harmless.
  if (found == reverseMap.end()) {
    QNLOG_WARNING("Can't find the message pipe in the reverse map");
    return;
  }
  const PipeKey key = found->second.first;
  switch (found->second.second) {
    case REQ_REP_SERVER:
      DeletePipeFromMap(reqRepServers, key);
      break;
    case REQ_REP_CLIENT:
      DeletePipeFromMap(reqRepClients, key);
      break;
    case EVENT_SENDER:
      DeletePipeFromMap(eventSenders, key);
      break;
    case EVENT_LISTENER:
      DeletePipeFromMap(eventListeners, key);
      break;
  }
  // The table entry is removed first and the pipe destroyed there; the reverse entry goes last.
  reverseMap.erase(found);
}

template <typename Pipe>
void ZMQMessagePipeProvider::DeletePipeFromMap(PipeTable<Pipe>& table, const PipeKey& key) {
  const auto found = table.find(key);
  if (found == table.end()) {
    QNLOG_ERROR("Can't find the message pipe");
    return;
  }
  QNLOG_VERBOSE("Deleting the pipe %p (%s)", static_cast<void*>(found->second.get()),
                found->second->GetAddress().ToString().c_str());
  // Erasing destroys the pipe through its unique_ptr, and its destructor closes the socket it
  // owns.
  table.erase(found);
}

void ZMQMessagePipeProvider::CancelAllPipes() {
  // Only sets the flag on each remembered pipe. The event sender and listener check it before a
  // transfer starts; a call already waiting inside ZeroMQ is not woken by it.
  for (auto& entry : reverseMap) entry.first->cancelled = true;
}
