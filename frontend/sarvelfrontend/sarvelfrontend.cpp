#include "sarvelfrontend.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <thread>

#include "amessagecontext.h"
#include "amessagepipeprovider.h"
#include "eventdispatcher.h"
#include "eventmonitor.h"
#include "serverregistry.h"
#include "socketutils.h"
#include "zmqmessagemanager.h"
#include "zmqmessagepipeprovider.h"
#include "zrpevents.pb.h"
#include "zrprequests.pb.h"

namespace {

// Every server event's type name starts with this.
constexpr char kServerEventTopic[] = "qn.zrp";
// Longer waits are cut to this (about 34 years), so the deadline cannot overflow the clock.
constexpr int64_t kLongestWaitMs = int64_t{1} << 40;

// Whether anything takes connections where the request pipe connects (its resolved address).
// ZeroMQ's own connect never says: it waits in the background for a peer. A TCP address is
// probed with a connection of our own. Where no probe can be made the request goes out: an
// in-process endpoint is seen only by ZeroMQ, and no other kind of address gets a pipe.
bool AcceptsConnections(const MessageAddress& endpoint, int64_t timeoutMs) {
  std::string host;
  int port = 0;
  if (endpoint.type != MessageAddress::SOCKET || !ZMQMessagePipeProvider::ParseHostPort(endpoint.address, host, port)) {
    return true;
  }
  return ProbeTcpConnection(host, port, timeoutMs);
}

}  // namespace

SarvelFrontend::SarvelFrontend() {
  const char* path = std::getenv("PATH");
  launchEnvironment = std::string("PATH=") + (path != nullptr ? path : "");
  tablePrinter.SetTotalWidth(kTableWidth);
}

ServerRegistry& SarvelFrontend::Registry() { return ServerRegistry::Instance(); }

SarvelFrontend::~SarvelFrontend() {
  // The dispatcher's handlers may refer to what the monitor queued: it goes first. A server
  // this run launched keeps running; the pipes stay with their provider.
  eventDispatcher.reset();
  eventMonitor.reset();
}

bool SarvelFrontend::Init(AMessageContext* serverContext, bool parsable) {
  if (serverContext == nullptr) {
    QNLOG_ERROR("SarvelFrontend server context cannot be null");
    return false;
  }
  context = serverContext;
  initFailedOnUnresponsiveServer = false;
  QNLOG_TRACE("Getting pipe provider");
  AMessagePipeProvider* const provider = context->pipeProvider.get();
  QNLOG_TRACE("Getting address");
  const MessageAddress address = context->address;
  QNLOG_TRACE("Getting request reply client %s", address.ToString().c_str());
  try {
    requestReplyPipe = provider != nullptr ? provider->GetRequestReplyClient(address, "") : nullptr;
  } catch (const std::exception& error) {
    QNLOG_ERROR("%s", error.what());
    requestReplyPipe = nullptr;
  }
  if (requestReplyPipe == nullptr) {
    QNLOG_ERROR("Failed to retrieve server request/reply channel");
    return false;
  }
  PurgeDeadServers();
  // A registry that cannot be read (no home folder, a lock held elsewhere) is no empty one, but
  // it is no reason to fail the commands that need no server: they run, and the run ends with
  // the warning, while every command that needs the server reads the registry again and fails
  // on it with the reason as its error.
  ServerDescriptor descriptor;
  bool registered = false;
  std::string unreadable;
  const bool readable = ReadServerAtAddress(descriptor, registered, unreadable);
  if (!readable && reportedRegistryProblems.empty()) deferredRegistryWarning = unreadable;
  // With no server registered the frontend is still usable: it can start one. The purge just
  // done stands for the event set-up's own: a second one at once would only wait for another
  // heartbeat of the same server.
  if (readable && registered && !ConnectServerEvents(kEventSetupTimeoutMs)) {
    initFailedOnUnresponsiveServer = true;
    return false;
  }
  if (parsable) tablePrinter.SetBordered(false);
  return true;
}

bool SarvelFrontend::InitServerEvents(int64_t timeoutMs) {
  PurgeDeadServers();
  return ConnectServerEvents(timeoutMs);
}

bool SarvelFrontend::ConnectServerEvents(int64_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(std::clamp<int64_t>(timeoutMs, 0, kLongestWaitMs));
  while (Clock::now() < deadline) {
    QNLOG_TRACE("Waiting for server to start");
    if (IsServerStarted(0)) {
      qn::zrp::GetServerEventAddress request;
      qn::zrp::GetServerEventAddress::Reply reply;
      if (!SendReceiveServerRequest(request, reply, timeoutMs)) {
        QNLOG_ERROR("Failed to retrieve the server event address");
        return false;
      }
      serverEventAddress = MessageAddress::FromString(reply.address());
      if (serverEventAddress.type == MessageAddress::NONE) return false;
      eventDispatcher.reset();
      eventMonitor = CreateServerEventMonitor("");
      if (!eventMonitor) return false;
      eventDispatcher = std::make_unique<EventDispatcher>(context);
      return true;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(kRegistryPollMs)));
    if (serverProcess.GetPid() != 0 && serverProcess.GetState() == ProcessState::ENDED) {
      // Our own child: collect it, so it does not stay behind as a zombie.
      serverProcess.Wait(0);
      QNLOG_ERROR("Server died");
      return false;
    }
  }
  QNLOG_ERROR("Timed out waiting for server to start");
  return false;
}

std::unique_ptr<EventMonitor> SarvelFrontend::CreateServerEventMonitor(const std::string& identity) {
  if (context == nullptr || serverEventAddress.type == MessageAddress::NONE) {
    QNLOG_ERROR("frontend not configured; call InitServerEvents() first");
    return nullptr;
  }
  try {
    AMessagePipeEventListener* const listener =
        context->pipeProvider->GetEventListener(serverEventAddress, identity, true);
    if (listener == nullptr) return nullptr;
    listener->Subscribe(kServerEventTopic);
    auto monitor = std::make_unique<EventMonitor>(listener);
    if (!monitor->WaitForEvent(qn::zrp::HelloEvent::default_instance().GetTypeName(), kHelloTimeoutMs)) {
      QNLOG_ERROR("Failed to see server hello");
      return nullptr;
    }
    return monitor;
  } catch (const std::exception& error) {
    // The address came from the server: it is printed as an argument, never as the format.
    QNLOG_ERROR("Failed to listen for server events at %s: %s", serverEventAddress.ToString().c_str(), error.what());
    return nullptr;
  }
}

bool SarvelFrontend::FindServerDescriptor(ServerDescriptor& descriptor) {
  bool registered = false;
  return LookUpServer(descriptor, registered) && registered;
}

MessageAddress SarvelFrontend::GetServerAddress() const {
  if (context != nullptr) return context->address;
  return ZMQMessageManager::GetInstance().GetServerAddress();
}

bool SarvelFrontend::IsServerStarted(int requiredProtocol) {
  ServerDescriptor descriptor;
  if (!FindServerDescriptor(descriptor)) return false;
  const int level = requiredProtocol > 0 ? requiredProtocol : kClientProtocolVersion;
  if (descriptor.minimumProtocol > level && !incompatibleServerWarned) {
    incompatibleServerWarned = true;
    QNLOG_RAW(LOG_WARNING, "An incompatible Yavrin Server is running (version %d, expected %d); validate your environment",
              static_cast<int>(descriptor.minimumProtocol), level);
  }
  return true;
}

bool SarvelFrontend::IsServerRunning() { return serverProcess.GetPid() != 0 && serverProcess.IsRunning(); }

bool SarvelFrontend::IsServerConnected() {
  if (IsServerPipeUsable() && (IsServerRunning() || IsServerListedOrAnswering())) return true;
  QNLOG_ERROR("Server isn't running or connected");
  return false;
}

bool SarvelFrontend::IsServerListedOrAnswering() {
  std::vector<ServerDescriptor> servers;
  std::string reason;
  // A registry that cannot be read is not reported yet: Init has warned of it, and a server
  // that answers makes it no failure.
  const bool readable = ReadServerList(servers, kRegistryLookupTimeoutMs, reason);
  if (readable && FindServerAt(servers, GetServerAddress()) != nullptr) return true;
  // A server the registry does not list (on another machine, or started under another home)
  // is sent to as long as something takes connections at its address.
  const MessageAddress endpoint = requestReplyPipe->GetAddress();
  const auto probed = serverProbes.try_emplace(endpoint.ToString(), false);
  if (probed.second) probed.first->second = AcceptsConnections(endpoint, kServerProbeTimeoutMs);
  if (probed.first->second) return true;
  if (!readable) ReportUnreadableRegistry(reason);
  return false;
}

bool SarvelFrontend::ValidateServerVersion(const std::string& commandName, int requiredProtocol) {
  ServerDescriptor descriptor;
  bool registered = false;
  // A registry that cannot be read says nothing of the server; its reason is the error.
  if (!LookUpServer(descriptor, registered)) return false;
  if (!registered) {
    QNLOG_RAW(LOG_ERROR, "Command failed: server isn't started");
    return false;
  }
  if (descriptor.protocol < requiredProtocol) {
    QNLOG_RAW(LOG_ERROR, "Server supports protocol version %d, this command (%s) requires version %d",
              static_cast<int>(descriptor.protocol), commandName.c_str(), requiredProtocol);
    return false;
  }
  return true;
}

void SarvelFrontend::SetParsableOutput(bool parsable) { tablePrinter.SetBordered(!parsable); }

void SarvelFrontend::Cleanup() {
  eventDispatcher.reset();
  eventMonitor.reset();
  context = nullptr;
  requestReplyPipe = nullptr;
  ZMQMessageManager::GetInstance().Shutdown();
}
