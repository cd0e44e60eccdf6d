#include "zmqmessagepipeprovider.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "loghandler.h"
#include "rawzmqpeer.h"
#include "socketutils.h"
#include "tests/messagingtesthelpers.h"
#include "zmqmessagepipebase.h"
#include "zmqsocket.h"

namespace {

using messagingtest::LocalSocket;
using testsupport::CapturedOutput;

::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new messagingtest::PrivateHomeEnvironment);

std::string LastEndpoint(AMessagePipe* pipe) {
  char endpoint[256] = {};
  size_t size = sizeof endpoint;
  zmq_getsockopt(dynamic_cast<ZMQMessagePipeBase&>(*pipe).GetSocketHandle(), ZMQ_LAST_ENDPOINT, endpoint, &size);
  return endpoint;
}

int SocketOption(AMessagePipe* pipe, int option) {
  int value = -2;
  size_t size = sizeof value;
  zmq_getsockopt(dynamic_cast<ZMQMessagePipeBase&>(*pipe).GetSocketHandle(), option, &value, &size);
  return value;
}

// A port of 127.0.0.1 that nothing listens on, for pipes that only connect.
MessageAddress FreeLocalSocket() {
  int port = 0;
  EXPECT_TRUE(GetEphemeralPort(port));
  return LocalSocket(port);
}

class PipeProviderTest : public messagingtest::ContextFixture {};

// Takes every socket place that a ZeroMQ context has, so that the next socket is refused
// (EMFILE), as when ZeroMQ runs out of sockets for a moment. ZeroMQ frees the place of a closed
// socket in its own thread, a moment after the close: each held socket has a monitor that
// says when it is gone, so that its place is free when GiveBack returns.
class FilledContext {
 public:
  FilledContext() = default;
  ~FilledContext() { GiveBack(); }
  FilledContext(const FilledContext&) = delete;
  FilledContext& operator=(const FilledContext&) = delete;

  // Caps the context at `count` held sockets with their monitors, before its first socket,
  // and fills it; false when a place is left.
  bool Fill(void* zmqContext, int count) {
    if (zmq_ctx_set(zmqContext, ZMQ_MAX_SOCKETS, count * kPlacesPerHeld) != 0) return false;
    for (int index = 0; index < count; ++index) {
      const std::string endpoint = "inproc://held." + std::to_string(index);
      Held entry;
      entry.socket.reset(zmq_socket(zmqContext, ZMQ_PAIR));
      if (!entry.socket || zmq_socket_monitor(entry.socket.get(), endpoint.c_str(), ZMQ_EVENT_MONITOR_STOPPED) != 0) {
        return false;
      }
      entry.monitor.reset(zmq_socket(zmqContext, ZMQ_PAIR));
      if (!entry.monitor || zmq_connect(entry.monitor.get(), endpoint.c_str()) != 0) return false;
      held.push_back(std::move(entry));
    }
    ScopedZMQSocket extra(zmq_socket(zmqContext, ZMQ_PAIR));
    return !extra && zmq_errno() == EMFILE;
  }

  // Closes the held sockets; false when ZeroMQ did not let go of one within the wait.
  bool GiveBack() {
    bool gone = true;
    for (Held& entry : held) {
      entry.socket.reset();
      gone = WaitUntilStopped(entry.monitor.get()) && gone;
    }
    held.clear();
    return gone;
  }

 private:
  // The held socket, the monitor's own socket, and the socket that reads the monitor.
  static constexpr int kPlacesPerHeld = 3;
  // How long ZeroMQ's own thread may take to close a socket on a loaded machine.
  static constexpr std::chrono::milliseconds kGoneWait{20000};

  struct Held {
    ScopedZMQSocket socket;
    ScopedZMQSocket monitor;
  };

  // ZeroMQ reports the monitor's end after it has freed the socket's place.
  static bool WaitUntilStopped(void* monitor) {
    zmq::pollitem_t item{monitor, 0, ZMQ_POLLIN, 0};
    if (zmq::poll(&item, 1, kGoneWait) != 1) return false;
    zmq::socket_ref socket(zmq::from_handle, monitor);
    zmq::message_t event;
    zmq::message_t endpoint;
    if (!socket.recv(event) || !socket.recv(endpoint)) return false;
    uint16_t id = 0;
    if (event.size() >= sizeof id) memcpy(&id, event.data(), sizeof id);
    return id == ZMQ_EVENT_MONITOR_STOPPED;
  }

  std::vector<Held> held;
};

// Hands the text of every record, verbose ones included, to a function while it lives, on
// the thread that logs and before the logging call returns; the console handlers go on as
// before.
class ScopedRecordHook {
 public:
  explicit ScopedRecordHook(std::function<void(const std::string&)> onRecord)
      : hook(std::make_unique<Hook>(GetLogger(), std::move(onRecord))), savedLevel(GetLogger().SetLevel(LOG_VERBOSE)) {
    GetLogger().AddHandler(hook.get());
  }
  ~ScopedRecordHook() {
    GetLogger().RemoveHandler(hook.get());
    GetLogger().SetLevel(savedLevel);
  }
  ScopedRecordHook(const ScopedRecordHook&) = delete;
  ScopedRecordHook& operator=(const ScopedRecordHook&) = delete;

 private:
  struct Hook : LogHandler {
    Hook(Logger& logger, std::function<void(const std::string&)> onRecord)
        : LogHandler(logger, LOG_TARGET_STDOUT), onRecord(std::move(onRecord)) {}
    void Log(const LogRecord& record) override { onRecord(record.message); }
    const std::function<void(const std::string&)> onRecord;
  };
  const std::unique_ptr<Hook> hook;
  const int savedLevel;
};

// Publishes an event until the listener has one: the subscription has reached the publisher,
// and the two are connected.
bool ListenerHearsPublisher(AMessagePipeEventListener& listener, testsupport::RawZmqPeer& publisher) {
  listener.Subscribe("");
  // Type name, channel name and channel index 0.
  const std::string header = std::string("qn.zrp.HelloEvent") + testsupport::Bytes({0, 0, 0, 0, 0, 0});
  const auto deadline = std::chrono::steady_clock::now() + messagingtest::kSubscribeWait;
  while (std::chrono::steady_clock::now() < deadline) {
    publisher.SendFrames({header, ""});
    while (std::unique_ptr<AMessage> event{listener.ReceiveNext(50, nullptr)}) {
      if (event->GetTypeName() == "qn.zrp.HelloEvent") return true;
    }
  }
  return false;
}

// The request reaches the replier, frames intact.
bool ReplierHearsClient(AMessagePipeRequestReply& client, testsupport::RawZmqPeer& replier) {
  std::unique_ptr<AMessage> request(client.CreateMessage());
  request->SetTypeName("qn.zrp.Ping");
  if (!client.SendNext(request.get(), 10000, nullptr)) return false;
  const std::vector<std::string> frames = replier.ReceiveFrames(10000);
  return frames.size() == 3 && frames[1] == "qn.zrp.Ping";
}

TEST_F(PipeProviderTest, SameAddressAndIdentityGiveTheSamePipe) {
  const MessageAddress address = FreeLocalSocket();
  AMessagePipeRequestReply* first = Provider().GetRequestReplyClient(address, "");
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, Provider().GetRequestReplyClient(address, ""));
  AMessagePipeRequestReply* other = Provider().GetRequestReplyClient(address, "zrf");
  ASSERT_NE(nullptr, other);
  EXPECT_NE(first, other);
  EXPECT_NE(dynamic_cast<ZMQMessagePipeBase*>(first)->GetSocketHandle(),
            dynamic_cast<ZMQMessagePipeBase*>(other)->GetSocketHandle());
  EXPECT_EQ("zrf", other->localIdentity);
  EXPECT_EQ("", other->senderIdentity);
  EXPECT_EQ(context.get(), first->GetContext());
  EXPECT_EQ(address, first->GetAddress());
}

TEST_F(PipeProviderTest, BadPortsMakeNoPipe) {
  const char* const texts[] = {"localhost:abc", "localhost:0", "localhost:-5", "localhost:65536",
                               "localhost:99999999999", "host:"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const MessageAddress address(MessageAddress::SOCKET, text, "");
    CapturedOutput errors(STDERR_FILENO);
    EXPECT_EQ(nullptr, Provider().GetRequestReplyClient(address, ""));
    EXPECT_EQ(nullptr, Provider().GetRequestReplyServer(address, ""));
    EXPECT_EQ(nullptr, Provider().GetEventSender(address, "", false));
    EXPECT_EQ(nullptr, Provider().GetEventListener(address, "", true));
    const std::string logged = errors.Text();
    EXPECT_NE(std::string::npos, logged.find(std::string("Invalid port in ") + text)) << logged;
    EXPECT_EQ(std::string::npos, logged.find("Failed to create")) << logged;
  }
}

TEST(ParseHostPortTest, SplitsAtTheLastColon) {
  struct HostPortCase {
    const char* text;
    const char* host;
    int port;
  };
  const HostPortCase cases[] = {
      {"localhost:17975", "localhost", 17975},
      {"justahost", "justahost", 17975},
      {":5000", "localhost", 5000},
      {"a:b:6000", "a:b", 6000},
      {"host: 65535", "host", 65535},
      {"host:1", "host", 1},
      {"host:4000abc", "host", 4000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string host;
    int port = 0;
    ASSERT_TRUE(ZMQMessagePipeProvider::ParseHostPort(c.text, host, port));
    EXPECT_EQ(c.host, host);
    EXPECT_EQ(c.port, port);
  }
}

TEST_F(PipeProviderTest, LoopbackAddressesResolveToNamedEndpoints) {
  struct LoopbackCase {
    const char* text;
    const char* query;
    const char* resolved;
  };
  const LoopbackCase cases[] = {
      {"default", "events", "default.events"},
      {"", "events", "_.events"},
      {"default", "", "default"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolved);
    const MessageAddress resolved =
        Provider().Resolve(MessageAddress(MessageAddress::LOOPBACK, c.text, c.query), false);
    EXPECT_EQ(MessageAddress(MessageAddress::LOOPBACK, c.resolved, ""), resolved);
  }
  EXPECT_EQ(MessageAddress(), Provider().Resolve(MessageAddress(MessageAddress::IPC, "pipe", ""), false));
  EXPECT_EQ(MessageAddress(), Provider().Resolve(MessageAddress(), false));
}

TEST_F(PipeProviderTest, SocketQueriesGetAFreePortThatStays) {
  const MessageAddress logical(MessageAddress::SOCKET, "localhost:17975", "events");
  const MessageAddress first = Provider().Resolve(logical, false);
  ASSERT_EQ(MessageAddress::SOCKET, first.type);
  EXPECT_EQ("", first.query);
  EXPECT_NE(17975, first.GetPort());
  EXPECT_EQ(first, Provider().Resolve(logical, false));
  const MessageAddress fresh = Provider().Resolve(logical, true);
  EXPECT_EQ(MessageAddress::SOCKET, fresh.type);
  EXPECT_EQ(fresh, Provider().Resolve(logical, false));
  const MessageAddress concrete(MessageAddress::SOCKET, "localhost:17975", "");
  EXPECT_EQ(concrete, Provider().Resolve(concrete, false));
}

TEST_F(PipeProviderTest, LocalhostServersBindTheLoopbackInterface) {
  int port = 0;
  ASSERT_TRUE(GetEphemeralPort(port));
  AMessagePipeRequestReply* server = Provider().GetRequestReplyServer(LocalSocket(port), "");
  ASSERT_NE(nullptr, server);
  EXPECT_EQ("tcp://127.0.0.1:" + std::to_string(port), LastEndpoint(server));
  EXPECT_EQ(LocalSocket(port), server->GetAddress());
}

TEST_F(PipeProviderTest, TakenPortIsRetriedOnAFreshOne) {
  testsupport::RawZmqPeer occupant(zmq::socket_type::rep);
  const int taken = occupant.BindLoopback();
  AMessagePipeEventSender* sender = Provider().GetEventSender(LocalSocket(taken), "", false);
  ASSERT_NE(nullptr, sender);
  EXPECT_NE(taken, sender->GetAddress().GetPort());
  EXPECT_EQ("tcp://127.0.0.1:" + std::to_string(sender->GetAddress().GetPort()), LastEndpoint(sender));
  EXPECT_EQ(sender, Provider().GetEventSender(LocalSocket(taken), "", true));
}

struct ConnectCase {
  const char* name;
  const char* label;
  zmq::socket_type peerType;
  std::function<AMessagePipe*(AMessagePipeProvider&, const MessageAddress&, const std::string& identity)> get;
  // Shows that the pipe is connected to the peer by one message or event.
  std::function<bool(AMessagePipe&, testsupport::RawZmqPeer&)> reaches;
};

const ConnectCase kConnectCases[] = {
    {"RequestReplyClient", "request/reply client", zmq::socket_type::rep,
     [](AMessagePipeProvider& provider, const MessageAddress& address, const std::string& identity) {
       return provider.GetRequestReplyClient(address, identity);
     },
     [](AMessagePipe& pipe, testsupport::RawZmqPeer& peer) {
       return ReplierHearsClient(dynamic_cast<AMessagePipeRequestReply&>(pipe), peer);
     }},
    {"EventListener", "event listener", zmq::socket_type::pub,
     [](AMessagePipeProvider& provider, const MessageAddress& address, const std::string& identity) {
       return provider.GetEventListener(address, identity, true);
     },
     [](AMessagePipe& pipe, testsupport::RawZmqPeer& peer) {
       return ListenerHearsPublisher(dynamic_cast<AMessagePipeEventListener&>(pipe), peer);
     }},
};

void PrintTo(const ConnectCase& c, std::ostream* out) { *out << c.name; }

class ConnectRetryTest : public PipeProviderTest, public ::testing::WithParamInterface<ConnectCase> {};

// A pipe that connects and whose first socket could not be made is made again for the
// address's own port: neither it nor a later pipe for the address is sent to a fresh port
// where nobody listens.
TEST_P(ConnectRetryTest, RetriedPipeKeepsItsAddress) {
  const ConnectCase& c = GetParam();
  testsupport::RawZmqPeer peer(c.peerType);
  const int port = peer.BindLoopback();
  const MessageAddress address = LocalSocket(port);
  std::vector<std::string> failures;
  AMessagePipe* retried = nullptr;
  {
    // Places for the retried pipe and a later one come free when the first try has failed.
    FilledContext filled;
    ASSERT_TRUE(filled.Fill(zmqContext, 2));
    CapturedOutput verbose(STDOUT_FILENO);
    ScopedRecordHook hook([&](const std::string& text) {
      if (text.rfind("failed to create ", 0) != 0) return;
      failures.push_back(text);
      EXPECT_TRUE(filled.GiveBack());
    });
    retried = c.get(Provider(), address, "");
  }
  ASSERT_NE(nullptr, retried);
  ASSERT_EQ(1u, failures.size());
  const std::string name = address.ToString();
  EXPECT_EQ(std::string("failed to create ") + c.label + " socket for " + name + " (" + name + ") #0: " +
                zmq_strerror(EMFILE),
            failures[0]);
  EXPECT_EQ(name, retried->GetAddress().ToString());
  EXPECT_EQ("tcp://localhost:" + std::to_string(port), LastEndpoint(retried));
  EXPECT_EQ(name, Provider().Resolve(address, false).ToString());
  AMessagePipe* later = c.get(Provider(), address, "later");
  ASSERT_NE(nullptr, later);
  EXPECT_TRUE(c.reaches(*later, peer));
}

std::string CaseName(const ::testing::TestParamInfo<ConnectCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(ConnectingPipes, ConnectRetryTest, ::testing::ValuesIn(kConnectCases), CaseName);

// An in-process name cannot be bound twice, and a fresh resolution gives the same name:
// every try fails, and each failed try's socket is closed.
TEST_F(PipeProviderTest, GivesUpAfterFiveTries) {
  const MessageAddress address(MessageAddress::LOOPBACK, "twice", "");
  ASSERT_NE(nullptr, Provider().GetEventSender(address, "first", false));
  CapturedOutput errors(STDERR_FILENO);
  EXPECT_EQ(nullptr, Provider().GetEventSender(address, "second", false));
  EXPECT_NE(std::string::npos,
            errors.Text().find("Failed to create event server socket for LOOPBACK:twice after 5 tries"))
      << errors.Text();
}

TEST_F(PipeProviderTest, DisposeOfAnUnknownPipeChangesNothing) {
  const MessageAddress address = FreeLocalSocket();
  AMessagePipeRequestReply* client = Provider().GetRequestReplyClient(address, "");
  ASSERT_NE(nullptr, client);
  ZMQMessageContext otherContext(LocalSocket(1), zmqContext);
  AMessagePipeRequestReply* stranger = otherContext.pipeProvider->GetRequestReplyClient(address, "");
  CapturedOutput errors(STDERR_FILENO);
  Provider().DisposePipe(stranger);
  EXPECT_NE(std::string::npos, errors.Text().find("Can't find the message pipe in the reverse map"));
  EXPECT_EQ(client, Provider().GetRequestReplyClient(address, ""));
}

TEST_F(PipeProviderTest, DisposeAndCleanupCloseEveryPipe) {
  int ports[3] = {};
  for (int& port : ports) ASSERT_TRUE(GetEphemeralPort(port));
  AMessagePipeRequestReply* client = Provider().GetRequestReplyClient(LocalSocket(ports[0]), "");
  AMessagePipe* const pipes[] = {
      client,
      Provider().GetRequestReplyServer(LocalSocket(ports[1]), ""),
      Provider().GetEventSender(LocalSocket(ports[2]), "", false),
      Provider().GetEventListener(LocalSocket(ports[2]), "", true),
      Provider().GetEventListener(MessageAddress(MessageAddress::LOOPBACK, "default", "x"), "", false),
  };
  for (AMessagePipe* pipe : pipes) {
    ASSERT_NE(nullptr, pipe);
    // Closing drops what a socket still holds: no run waits at its end for a peer that is gone.
    EXPECT_EQ(0, SocketOption(pipe, ZMQ_LINGER));
  }
  EXPECT_EQ(60000, SocketOption(pipes[0], ZMQ_RCVTIMEO));
  EXPECT_EQ(60000, SocketOption(pipes[1], ZMQ_SNDTIMEO));
  Provider().DisposePipe(client);
  CapturedOutput errors(STDERR_FILENO);
  Provider().Cleanup();
  EXPECT_EQ("", errors.Text());
  // Every socket was closed: its port can be bound again (ZeroMQ lets go of a listening
  // port in its own thread, a moment after the close).
  testsupport::RawZmqPeer rebinder(zmq::socket_type::rep);
  bool rebound = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!rebound && std::chrono::steady_clock::now() < deadline) {
    try {
      rebinder.Socket().bind(messagingtest::Endpoint(ports[1]));
      rebound = true;
    } catch (const zmq::error_t&) {
      usleep(20000);
    }
  }
  EXPECT_TRUE(rebound);
  EXPECT_NE(nullptr, Provider().GetRequestReplyClient(LocalSocket(ports[0]), ""));
}

}  // namespace
