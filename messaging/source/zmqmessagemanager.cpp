#include "zmqmessagemanager.h"

#include <zmq.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "logger.h"
#include "serverregistry.h"
#include "zmqmessagecontext.h"

namespace {

constexpr const char* kDefaultLocalAddressName = "default";
constexpr int kIoThreads = 1;
constexpr int kMaxSockets = 1023;

// The standard string-to-int rule: leading blanks, an optional sign, at least one digit,
// a value within 32 bits; whatever follows the digits is ignored.
bool BeginsWithInt32(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  if (end == start) return false;
  return errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
}

}  // namespace

ZMQMessageManager& ZMQMessageManager::GetInstance() {
  // Never destroyed: its contexts, their sockets and the ZeroMQ context end with the
  // process, and nothing at exit can wait on a socket or log through a logger already gone.
  static ZMQMessageManager* const instance = new ZMQMessageManager();
  return *instance;
}

ZMQMessageManager::ZMQMessageManager() : contexts(8) {}

ZMQMessageManager::~ZMQMessageManager() = default;

void ZMQMessageManager::Shutdown() {
  DestroyContexts();
  contexts.clear();
  zmqContext = nullptr;
}

void ZMQMessageManager::DestroyContexts() {
  // Every socket belongs to a pipe of some context's provider: they all close here, before
  // the ZeroMQ context is terminated, or the termination would wait for them.
  contexts.clear();
  if (zmqContext != nullptr) {
    zmq_ctx_destroy(zmqContext);
    zmqContext = nullptr;
  }
}

MessageAddress ZMQMessageManager::GetDefaultLocalAddress() const {
  return MessageAddress(MessageAddress::LOOPBACK, kDefaultLocalAddressName, "");
}

MessageAddress ZMQMessageManager::GetDefaultServerAddress() const {
  return MessageAddress(MessageAddress::SOCKET, "localhost:" + std::to_string(ServerRegistry::kDefaultServerPort), "");
}

MessageAddress ZMQMessageManager::GetNullAddress() const { return MessageAddress(); }

MessageAddress ZMQMessageManager::GetServerAddress() {
  if (const char* value = std::getenv(kServerAddressVariable)) {
    const std::string text = value;
    const MessageAddress parsed = MessageAddress::FromString(text);
    if (parsed.type != MessageAddress::NONE) return parsed;
    if (BeginsWithInt32(text)) return MessageAddress(MessageAddress::SOCKET, "localhost:" + text, "");
    QNLOG_ERROR("Invalid address or port for server: %s", text.c_str());
  }
  // Every line that parses counts: a line this build cannot read hides no running server.
  std::vector<ServerDescriptor> servers;
  if (!ServerRegistry::Instance().ReadServers(servers, ServerRegistry::kServerLookupTimeoutMs) || servers.empty()) {
    return GetDefaultServerAddress();
  }
  if (servers.size() == 1) return servers.front().address;
  QNLOG_WARNING("More than one ZRP is running: set QN_ZRP_ADDRESS to select one");
  return GetDefaultServerAddress();
}

AMessageContext* ZMQMessageManager::GetMessageContext(const MessageAddress& address) {
  if (AMessageContext* existing = FindMessageContext(address)) return existing;
  if (zmqContext == nullptr) {
    void* created = zmq_ctx_new();
    if (created == nullptr) throw zmq::error_t();
    zmq_ctx_set(created, ZMQ_IO_THREADS, kIoThreads);
    zmq_ctx_set(created, ZMQ_MAX_SOCKETS, kMaxSockets);
    zmqContext = created;
  }
  auto context = std::make_unique<ZMQMessageContext>(address, zmqContext);
  AMessageContext* const result = context.get();
  contexts.emplace(address, std::move(context));
  return result;
}

AMessageContext* ZMQMessageManager::FindMessageContext(const MessageAddress& address) {
  const auto found = contexts.find(address);
  return found == contexts.end() ? nullptr : found->second.get();
}
