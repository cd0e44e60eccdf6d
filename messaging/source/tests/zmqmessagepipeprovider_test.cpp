#include "zmqmessagepipeprovider.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "rawzmqpeer.h"
#include "socketutils.h"
#include "tests/messagingtesthelpers.h"
#include "zmqmessagepipebase.h"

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
