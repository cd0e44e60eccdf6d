// The process-wide manager and its contexts. Each case runs in a child process of its own,
// with a private HOME: the manager, the registry and the logger are per-process singletons.
#include "zmqmessagemanager.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "forkedchild.h"
#include "logger.h"
#include "rawzmqpeer.h"
#include "serverregistry.h"
#include "socketutils.h"
#include "temphome.h"
#include "tests/messagingtesthelpers.h"
#include "zrp.pb.h"
#include "zrpevents.pb.h"

namespace {

// Pipe servers take their sender identity from the registry, so cases of this process open
// it: the whole executable runs in a private home, never the user's own. One home for the whole
// process (set up again for each repeat of the run, but not torn down), as the process finds
// its home folder only once.
class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!home_) home_ = std::make_unique<testsupport::ScopedTempHome>();
  }
  // A case's child that ends through exit() destroys its copy of this object too: only the
  // process that made the home removes it.
  ~PrivateHomeEnvironment() override {
    if (getpid() != owner_) keptInChild_ = home_.release();
  }

 private:
  const pid_t owner_ = getpid();
  std::unique_ptr<testsupport::ScopedTempHome> home_;
  static inline testsupport::ScopedTempHome* keptInChild_ = nullptr;
};

::testing::Environment* const kPrivateHome = ::testing::AddGlobalTestEnvironment(new PrivateHomeEnvironment);

using messagingtest::LocalSocket;
using testsupport::RunInChild;

ServerDescriptor MakeServer(const std::string& name, int port) {
  ServerDescriptor server;
  server.name = name;
  server.address = LocalSocket(port);
  server.pid = 1;
  server.heartbeatAddress = LocalSocket(port + 1);
  server.memoryEventAddress = LocalSocket(port + 2);
  server.protocol = 12;
  server.minimumProtocol = 2;
  return server;
}

struct AddressCase {
  std::optional<std::string> variable;
  int registeredServers;
  const char* address;
  const char* logged;
  // A line no reader can parse, ahead of the registered servers: it hides none of them.
  bool badLineFirst = false;
};

constexpr char kBadLine[] = "a line of no server\n";

TEST(ZMQMessageManagerTest, ServerAddressComesFromTheVariableThenTheRegistry) {
  const AddressCase cases[] = {
      {"17975", 0, "SOCKET:localhost:17975", nullptr},
      {"4000abc", 0, "SOCKET:localhost:4000abc", nullptr},
      {" 4000", 0, "SOCKET:localhost: 4000", nullptr},
      {"SOCKET:localhost:5555", 1, "SOCKET:localhost:5555", nullptr},
      {"LOOPBACK:x", 0, "LOOPBACK:x", nullptr},
      {"IPC:name?q", 0, "IPC:name?q", nullptr},
      {"localhost:17975", 0, "SOCKET:localhost:17975", "Invalid address or port for server: localhost:17975"},
      {"localhost:17975", 1, "SOCKET:localhost:30000", "Invalid MessageAddress: localhost:17975"},
      {"", 1, "SOCKET:localhost:30000", "Invalid address or port for server: "},
      {"99999999999", 0, "SOCKET:localhost:17975", "Invalid address or port for server: 99999999999"},
      {std::nullopt, 0, "SOCKET:localhost:17975", nullptr},
      {std::nullopt, 1, "SOCKET:localhost:30000", nullptr},
      {std::nullopt, 2, "SOCKET:localhost:17975",
       "More than one ZRP is running: set QN_ZRP_ADDRESS to select one"},
      {std::nullopt, 1, "SOCKET:localhost:30000", "unexpected syntax in line", true},
      {std::nullopt, 2, "SOCKET:localhost:17975", "More than one ZRP is running", true},
      {std::nullopt, 0, "SOCKET:localhost:17975", "unexpected syntax in line", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)") + " / " + std::to_string(c.registeredServers) +
                 (c.badLineFirst ? " after a bad line" : ""));
    const testsupport::ChildOutcome outcome = RunInChild([&c]() {
      testsupport::ScopedTempHome home;
      testsupport::ScopedEnv variable("QN_ZRP_ADDRESS", c.variable);
      // The home folder is found once per process: once a case of this process looked it up,
      // a child keeps the executable's private home and the registry an earlier child left
      // there, so each case starts from an empty registry.
      std::vector<ServerDescriptor> servers;
      for (int index = 0; index < c.registeredServers; ++index) {
        servers.push_back(MakeServer("server" + std::to_string(index), 30000 + 10 * index));
      }
      EXPECT_TRUE(ServerRegistry::Instance().WriteRegistry(
          (c.badLineFirst ? kBadLine : "") + ServerRegistry::SerializeRegistry(servers), 5000));
      const MessageAddress address = ZMQMessageManager::GetInstance().GetServerAddress();
      EXPECT_EQ(c.address, address.ToString());
      return 0;
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    if (c.logged != nullptr) {
      EXPECT_NE(std::string::npos, outcome.err.find(c.logged)) << outcome.err;
    } else {
      EXPECT_EQ(std::string::npos, outcome.err.find("error")) << outcome.err;
      EXPECT_EQ(std::string::npos, outcome.err.find("More than one")) << outcome.err;
    }
  }
}

TEST(ZMQMessageManagerTest, FixedAddressesAndContexts) {
  const testsupport::ChildOutcome outcome = RunInChild([]() {
    testsupport::ScopedTempHome home;
    ZMQMessageManager& manager = ZMQMessageManager::GetInstance();
    EXPECT_EQ(&manager, &ZMQMessageManager::GetInstance());
    EXPECT_EQ("LOOPBACK:default", manager.GetDefaultLocalAddress().ToString());
    EXPECT_EQ("SOCKET:localhost:17975", manager.GetDefaultServerAddress().ToString());
    EXPECT_EQ(MessageAddress(), manager.GetNullAddress());

    const MessageAddress address = LocalSocket(17975);
    EXPECT_EQ(nullptr, manager.FindMessageContext(address));
    AMessageContext* context = manager.GetMessageContext(address);
    EXPECT_NE(nullptr, context);
    EXPECT_EQ(context, manager.GetMessageContext(LocalSocket(17975)));
    EXPECT_EQ(context, manager.FindMessageContext(address));
    EXPECT_EQ(address, context->address);
    EXPECT_EQ(context, context->pipeProvider->GetContext());
    AMessageContext* logical = manager.GetMessageContext(MessageAddress(MessageAddress::SOCKET, "localhost:17975", "q"));
    EXPECT_NE(context, logical);

    manager.Shutdown();
    EXPECT_EQ(nullptr, manager.FindMessageContext(address));
    EXPECT_NE(nullptr, manager.GetMessageContext(address));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// A request to a server that never answers fails within its time-out. A socket that still
// holds a request for a peer that never came keeps neither the shutdown of the messaging
// nor the process exit waiting (every socket has a linger of 0). The silent server lives in
// the child: a parent with ZeroMQ threads running may fork while one holds an allocator
// lock, and the child would then hang in it.
TEST(ZMQMessageManagerTest, SilentServerFailsInTimeAndTheProcessExitsPromptly) {
  const auto start = std::chrono::steady_clock::now();
  const testsupport::ChildOutcome outcome = RunInChild([]() {
    testsupport::ScopedTempHome home;
    testsupport::RawZmqPeer silentServer(zmq::socket_type::rep);
    const int port = silentServer.BindLoopback();
    int unusedPort = 0;
    EXPECT_TRUE(GetEphemeralPort(unusedPort));
    ZMQMessageManager& manager = ZMQMessageManager::GetInstance();
    AMessageContext* context = manager.GetMessageContext(LocalSocket(port));
    AMessagePipeRequestReply* client = context->pipeProvider->GetRequestReplyClient(LocalSocket(port), "");
    std::unique_ptr<AMessage> request(client->CreateMessage());
    request->SetTypeName("qn.zrp.GetChannelInfos");
    EXPECT_TRUE(client->SendNext(request.get(), 10000, nullptr));
    bool timedOut = false;
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, client->ReceiveNext(300, &timedOut));
    EXPECT_TRUE(timedOut);
    // Far below the 60 s receive option that bounds a wait without limit.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(10));

    // Nobody listens here: the request stays queued in the socket.
    AMessagePipeRequestReply* orphan =
        manager.GetMessageContext(LocalSocket(unusedPort))->pipeProvider->GetRequestReplyClient(LocalSocket(unusedPort), "");
    std::unique_ptr<AMessage> queued(orphan->CreateMessage());
    queued->SetTypeName("qn.zrp.GetChannelInfos");
    EXPECT_TRUE(orphan->SendNext(queued.get(), 0, nullptr));
    // Terminating the ZeroMQ context waits for every socket to deliver what it holds, for
    // ever with ZeroMQ's default linger.
    manager.Shutdown();

    orphan = manager.GetMessageContext(LocalSocket(unusedPort))->pipeProvider->GetRequestReplyClient(LocalSocket(unusedPort), "");
    queued.reset(orphan->CreateMessage());
    queued->SetTypeName("qn.zrp.GetChannelInfos");
    EXPECT_TRUE(orphan->SendNext(queued.get(), 0, nullptr));
    std::exit(testsupport::ChildHasFailed() ? 1 : 0);
    return 0;
  }, 60);
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

class ContextCodecTest : public messagingtest::ContextFixture {};

TEST_F(ContextCodecTest, EncodeAndDecodeRoundTrip) {
  qn::zrp::Error error;
  error.set_message("no such channel");
  ZMQMessage wire;
  wire.SetTypeName(error.GetTypeName());
  ASSERT_TRUE(context->EncodeMessage(&error, &wire));
  EXPECT_EQ(error.SerializeAsString(), messagingtest::PayloadOf(wire));
  qn::zrp::Error decoded;
  ASSERT_TRUE(context->DecodeMessage(&wire, &decoded));
  EXPECT_EQ("no such channel", decoded.message());

  qn::zrp::HelloEvent otherType;
  EXPECT_FALSE(context->DecodeMessage(&wire, &otherType));
  EXPECT_FALSE(context->DecodeMessage(nullptr, &decoded));
  ZMQMessage unset;
  EXPECT_FALSE(context->DecodeMessage(&unset, &decoded));
  ZMQMessage garbage;
  garbage.SetTypeName("qn.zrp.Error");
  messagingtest::SetPayload(garbage, testsupport::Bytes({0x0a, 0x7f}));
  EXPECT_FALSE(context->DecodeMessage(&garbage, &decoded));
}

// A payload missing a required field fails the decode; the runtime's own complaint about it
// is a verbose record of ours, not a line of its own on standard error.
TEST_F(ContextCodecTest, RuntimeComplaintsAreVerboseRecords) {
  ZMQMessage wire;
  wire.SetTypeName("qn.zrp.Error");
  qn::zrp::Error decoded;
  struct LevelCase {
    int level;
    bool shown;
  };
  for (const LevelCase c : {LevelCase{LOG_INFO, false}, LevelCase{LOG_VERBOSE, true}}) {
    SCOPED_TRACE(c.level);
    const int savedLevel = GetLogger().SetLevel(c.level);
    std::string out;
    std::string err;
    {
      testsupport::CapturedOutput errors(STDERR_FILENO);
      testsupport::CapturedOutput output(STDOUT_FILENO);
      EXPECT_FALSE(context->DecodeMessage(&wire, &decoded));
      out = output.Text();
      err = errors.Text();
    }
    GetLogger().SetLevel(savedLevel);
    EXPECT_EQ("", err);
    EXPECT_EQ(c.shown, out.find("Can't parse message of type \"qn.zrp.Error\"") != std::string::npos) << out;
    EXPECT_EQ(std::string::npos, out.find("libprotobuf")) << out;
  }
}

TEST_F(ContextCodecTest, EncodeRefusesNullAndUninitialisedMessages) {
  qn::zrp::Error incomplete;
  ZMQMessage wire;
  messagingtest::SetPayload(wire, "before");
  testsupport::CapturedOutput errors(STDERR_FILENO);
  EXPECT_FALSE(context->EncodeMessage(&incomplete, &wire));
  EXPECT_EQ("before", messagingtest::PayloadOf(wire));
  EXPECT_FALSE(context->EncodeMessage(&incomplete, nullptr));
  const std::string text = errors.Text();
  EXPECT_NE(std::string::npos, text.find("protoMessage 'qn.zrp.Error' is not initialized")) << text;
  EXPECT_NE(std::string::npos, text.find("wireMessage is null")) << text;
}

TEST_F(ContextCodecTest, PollReadersPollsASocketOnceAndDrainsItThroughTheFirstReader) {
  testsupport::RawZmqPeer publisher(zmq::socket_type::pub);
  const int port = publisher.BindLoopback();
  AMessagePipeEventListener* listener = Provider().GetEventListener(LocalSocket(port), "", true);
  listener->Subscribe("");
  AMessageContext::ReceivedMessages received;
  bool timedOut = true;
  const std::string header = std::string("qn.zrp.HelloEvent") + testsupport::Bytes({0, 0, 0, 0, 0, 0});
  for (int attempt = 0; attempt < 100 && received.empty(); ++attempt) {
    publisher.SendFrames({header, "a"});
    publisher.SendFrames({header, "b"});
    ASSERT_TRUE(context->PollReaders({listener, listener}, received, 50, &timedOut));
    EXPECT_FALSE(timedOut);
  }
  ASSERT_FALSE(received.empty());
  for (auto& entry : received) {
    EXPECT_EQ(listener, entry.first);
    delete entry.second;
  }
  EXPECT_FALSE(context->PollReaders({}, received, 0, nullptr));
}

// A request/reply pipe holds one message at a time: the client with its reply and the
// server with its request are each read once, without a record of a refused second receive.
TEST_F(ContextCodecTest, PollReadersReadsARequestReplyPipeOnceAndSilently) {
  int port = 0;
  ASSERT_TRUE(GetEphemeralPort(port));
  AMessagePipeRequestReply* server = Provider().GetRequestReplyServer(LocalSocket(port), "");
  AMessagePipeRequestReply* client = Provider().GetRequestReplyClient(LocalSocket(port), "");
  ASSERT_NE(nullptr, server);
  ASSERT_NE(nullptr, client);
  struct PipeCase {
    const char* name;
    AMessagePipeRequestReply* sender;
    AMessagePipeRequestReply* reader;
  };
  const PipeCase cases[] = {{"server with a request", client, server}, {"client with its reply", server, client}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<AMessage> message(c.sender->CreateMessage());
    message->SetTypeName("qn.zrp.Ping");
    ASSERT_TRUE(c.sender->SendNext(message.get(), 5000, nullptr));
    testsupport::CapturedOutput errors(STDERR_FILENO);
    AMessageContext::ReceivedMessages received;
    ASSERT_TRUE(context->PollReaders({c.reader}, received, 5000, nullptr));
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(c.reader, received[0].first);
    EXPECT_EQ("qn.zrp.Ping", received[0].second->GetTypeName());
    delete received[0].second;
    EXPECT_EQ("", errors.Text());
  }
}

}  // namespace
