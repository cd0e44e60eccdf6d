// The headset socket-server client and the remote-device handler against the stand-in tool
// and the stand-in socket server. Each case runs in a child process (the executable search
// is cached per process) with a ZeroMQ context of its own.
#include <zmq.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "fakesocketserver.h"
#include "forkedchild.h"
#include "rawzmqpeer.h"
#include "remotedevicehandler.h"
#include "socketserverclient.h"
#include "temphome.h"
#include "zmqmessagecontext.h"
#include "zrp.pb.h"

namespace {

using testsupport::Bytes;
using testsupport::FakeQndb;
using testsupport::FakeSocketServer;
using testsupport::JoinArguments;

// The port the socket server listens on at the device end. Forwards to it end in "tcp:7000".
constexpr int kDevicePort = 7000;
// The exact frame a version check sends, as the request checks below show.
const std::string kVersionRequest = Bytes({'V', 'E', 'R', 0x03});
// The answer that makes the device report version 7: a check for 7 passes, and a check for 8 fails
// naming level 7.
const std::string kVersionSeven = Bytes({'A', 'C', 'K', 0, 0, 0, 7});

// True only for a call whose joined words match `words` exactly.
bool Called(const FakeQndb& qndb, const std::string& words) {
  for (const auto& call : qndb.Calls()) {
    if (JoinArguments(call) == words) return true;
  }
  return false;
}

// True for any call whose joined words contain `text`, for example to look for a port of -1
// anywhere.
bool AnyCallNames(const FakeQndb& qndb, const std::string& text) {
  for (const auto& call : qndb.Calls()) {
    if (JoinArguments(call).find(text) != std::string::npos) return true;
  }
  return false;
}

// The local port that the latest forward to the device port maps, or 0.
int ForwardedPort(const FakeQndb& qndb) {
  // Forwards made for serial A1 only.
  const std::string prefix = "-s A1 forward --no-rebind tcp:";
  const std::string suffix = " tcp:" + std::to_string(kDevicePort);
  int port = 0;
  // All calls are scanned and the last match wins, so a later forward replaces an earlier one.
  for (const auto& call : qndb.Calls()) {
    const std::string words = JoinArguments(call);
    // The size check requires at least one character between prefix and suffix. For "…tcp:5123
    // tcp:7000", atoi reads 5123 and stops at the space.
    if (words.rfind(prefix, 0) == 0 && words.size() > prefix.size() + suffix.size() &&
        words.compare(words.size() - suffix.size(), suffix.size(), suffix) == 0) {
      port = std::atoi(words.substr(prefix.size()).c_str());
    }
  }
  return port;
}

// Runs `body` in a child with the stand-in tool, a socket server answering from `table`
// and a client of it that is initialised, whose sends and receives each wait at most
// `timeoutSeconds`.
testsupport::ChildOutcome WithClient(FakeSocketServer::Table table,
                                     const std::function<void(FakeQndb&, FakeSocketServer&, SocketServerClient&)>& body,
                                     int64_t timeoutSeconds = SocketServerClient::kDefaultTimeoutSeconds) {
  return testsupport::RunInChild([&]() {
    FakeQndb qndb;
    FakeSocketServer server(qndb, kDevicePort, table);
    void* zmqContext = zmq_ctx_new();
    {
      SocketServerClient client(zmqContext, "A1", kDevicePort, timeoutSeconds);
      // Initialize must succeed for every body to start from a connected client.
      EXPECT_TRUE(client.Initialize());
      body(qndb, server, client);
    }
    zmq_ctx_destroy(zmqContext);
    return 0;
  }, 60);
}

TEST(SocketServerClientTest, CommandsAreSingleBigEndianFrames) {
  FakeSocketServer::Table table = {
      {kVersionRequest, kVersionSeven},
      {"GET", Bytes({'A', 'C', 'K', 0x1f, 0x90})},
      {Bytes({'Z', 'R', 'P', 0x1f, 0x90, 'a', 'b'}), "ACK"},
      {Bytes({'T', 'E', 'S', 'T', 0x01, 0x00, 0x02, 0x00, 0x03}), "ACK"},
      {Bytes({'M', 'U', 'M', 0x05, 'm', 'e', 'm'}), "ACK"},
  };
  qn::zrp::Error message;
  message.set_message("hi");
  // The shared-memory frame ends with the serialized message, so this entry is built at run time
  // rather than written as a literal.
  table.push_back({Bytes({'M', 'E', 'M', 0x00, 0x10, 0x00, 0x20}) + message.SerializeAsString(), "ACK"});
  const auto outcome = WithClient(table, [&message](FakeQndb& qndb, FakeSocketServer& server, SocketServerClient& client) {
    std::string error = "stale";
    EXPECT_TRUE(client.VerifyVersion(7, error));
    EXPECT_EQ("", error);
    // Failing this check fills in the error text, while the passing check above cleared "stale" to
    // empty.
    EXPECT_FALSE(client.VerifyVersion(8, error));
    EXPECT_EQ(
        "The device is running an older platform API level (7) than the minimum level (8). Verify that you are "
        "using a Tessaly SDK and Yavrin compatible with the device image.",
        error);
    int port = 0;
    EXPECT_TRUE(client.CommandGetPort(port));
    // The GET answer carries 0x1f, 0x90 after "ACK", read big-endian as 0x1f90, which is 8080.
    EXPECT_EQ(8080, port);
    EXPECT_TRUE(client.CommandAdvertiseZRP(8080, "ab"));
    EXPECT_TRUE(client.RunRemoteTest(1, 2, 3));
    EXPECT_TRUE(client.CommandDisconnectSharedMemory("mem", 5));
    EXPECT_TRUE(client.CommandConnectSharedMemory(16, 32, message));
    // A message with a required field unset is refused before anything is sent.
    const qn::zrp::Error incomplete;
    // The empty message lacks its required field, so it is refused and logged as not initialized.
    EXPECT_FALSE(client.CommandConnectSharedMemory(16, 32, incomplete));
    // Seven requests: two version checks, GET, the advertisement, the remote test, and the
    // disconnect and connect of shared memory. The refused connect adds none.
    EXPECT_EQ(7u, server.Requests().size());
    EXPECT_EQ(kVersionRequest, server.Requests()[0]);
    // The socket server is reached through a forward of a free local port to its port.
    bool forwarded = false;
    for (const auto& call : qndb.Calls()) {
      const std::string words = JoinArguments(call);
      // " tcp:7000" has 9 characters. The local port between the prefix and it is free, so it is
      // not checked.
      forwarded = forwarded || (words.rfind("-s A1 forward --no-rebind tcp:", 0) == 0 &&
                                words.size() > 10 && words.substr(words.size() - 9) == " tcp:7000");
    }
    EXPECT_TRUE(forwarded);
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("protoMessage 'qn.zrp.Error' is not initialized")) << outcome.err;
}

struct AnswerCase {
  const char* name;
  std::string answer;
  // Two texts that must both appear in standard error for the case.
  const char* logged;
  const char* loggedAgain;
};

TEST(SocketServerClientTest, WrongAnswersAreLoggedAndFail) {
  const AnswerCase cases[] = {
      {"ACK too long", Bytes({'A', 'C', 'K', 1, 2, 3}), "Got unexpected ACK from server: ",
       "Unexpected content in ACK message: client and server may be different versions"},
      {"NAK", "NAKno ports left", "Got NAK from server: no ports left", "no ports left"},
      {"ERR", "ERRbroken", "Got ERR from server: broken", "broken"},
      {"two bytes", "OK", "Got unknown reply from server: OK", "OK"},
      {"OK!", "OK!", "Got unknown reply from server: OK!", "OK!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = WithClient({{"GET", c.answer}}, [](FakeQndb&, FakeSocketServer&, SocketServerClient& client) {
      int port = 0;
      EXPECT_FALSE(client.CommandGetPort(port));
      // Allocating a remote port fails as well, and writes -1 to the port, replacing its 0.
      EXPECT_TRUE(client.AllocateRemotePort(port) == false && port == -1);
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find(c.logged)) << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find(c.loggedAgain)) << outcome.err;
  }
}

struct VersionCase {
  const char* name;
  std::string answer;
  // The expected error text; empty means the check must pass.
  const char* error;
};

TEST(SocketServerClientTest, VersionCheckTexts) {
  const VersionCase cases[] = {
      {"short", Bytes({'A', 'C', 'K', 0, 0}),
       "Unexpectedly short reply to VER command.  Verify that Yavrin and the com.quendra.yv_server package match."},
      {"bad VER", "NAKBad VER message",
       "The com.quendra.yv_server package on device is out-of-date.  Please install a newer version."},
      {"refused", "ERRnope", "nope"},
      {"unknown", "??", "??"},
      {"newer", Bytes({'A', 'C', 'K', 0, 0, 1, 0, 'x'}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = WithClient({{kVersionRequest, c.answer}}, [&c](FakeQndb&, FakeSocketServer&, SocketServerClient& client) {
      std::string error;
      EXPECT_EQ(*c.error == '\0', client.CommandVersion(256, error));
      EXPECT_EQ(c.error, error);
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  }
}

TEST(SocketServerClientTest, UnansweredVersionCheckTimesOut) {
  const auto outcome = WithClient(
      {{kVersionRequest, std::nullopt}},
      [](FakeQndb&, FakeSocketServer& server, SocketServerClient& client) {
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(client.CommandVersion(1, error));
        // The client was given a 1-second limit, so five seconds catches a wait that ignored it.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_EQ(0u, error.find("Did not receive a reply to the version check request.\nNOTE:")) << error;
        // Exactly one request: the client does not resend after the time-out.
        EXPECT_EQ(std::vector<std::string>{kVersionRequest}, server.Requests());
      },
      1);
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// A command left unanswered must not leave the client unable to send: the next one goes out,
// and the late answer to the first is not taken for the answer to the second.
TEST(SocketServerClientTest, ClientSendsAgainAfterALostAnswer) {
  const auto outcome = testsupport::RunInChild([]() {
    FakeQndb qndb;
    void* zmqContext = zmq_ctx_new();
    {
      // A client with a 1-second limit, so the first version check below fails quickly.
      SocketServerClient client(zmqContext, "A1", kDevicePort, 1);
      EXPECT_TRUE(client.Initialize());
      // A plain REP socket takes the socket server's place, so the test decides when each answer
      // goes out.
      testsupport::RawZmqPeer server(zmq::socket_type::rep);
      // Bound after Initialize, because the local port is known only from the forward that
      // Initialize made.
      server.Socket().bind("tcp://127.0.0.1:" + std::to_string(ForwardedPort(qndb)));
      std::string error;
      // Nothing reads from the REP socket yet, so this check times out.
      EXPECT_FALSE(client.CommandVersion(7, error));
      EXPECT_EQ(0u, error.find("Did not receive a reply to the version check request.")) << error;

      // REP must take a request before it may reply, so the first request is read here and then
      // answered late.
      EXPECT_EQ(std::vector<std::string>{kVersionRequest}, server.ReceiveFrames(5000));
      EXPECT_TRUE(server.SendFrames({"NAKlate"}));
      std::vector<std::string> second;
      // The second check blocks this thread, so a thread of its own takes the request and answers
      // it.
      std::thread answering([&server, &second]() {
        second = server.ReceiveFrames(5000);
        server.SendFrames({kVersionSeven});
      });
      // The late "NAKlate" answer is waiting for the client. This check must pass on the version 7
      // answer, not fail on the NAK.
      EXPECT_TRUE(client.CommandVersion(7, error)) << error;
      EXPECT_EQ("", error);
      answering.join();
      EXPECT_EQ(std::vector<std::string>{kVersionRequest}, second);
    }
    zmq_ctx_destroy(zmqContext);
    return 0;
  }, 60);
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SocketServerClientTest, PortPairsAndTheirTables) {
  // The two GET entries are used in turn: the first gives 8080 and the second refuses.
  const FakeSocketServer::Table table = {
      {"GET", Bytes({'A', 'C', 'K', 0x1f, 0x90})},
      {"GET", "NAKno more"},
  };
  const auto outcome = WithClient(table, [](FakeQndb& qndb, FakeSocketServer&, SocketServerClient& client) {
    // Role 0 makes a reverse mapping from device port 6000 to local 5000, and records the pair in
    // role 0's table.
    EXPECT_TRUE(client.PerformPortForwardReverse(0, 5000, 6000));
    EXPECT_TRUE(Called(qndb, "-s A1 reverse --no-rebind tcp:6000 tcp:5000"));
    int port = 0;
    EXPECT_TRUE(client.FindPairedLocalPort(0, 6000, port));
    EXPECT_EQ(5000, port);
    EXPECT_TRUE(client.FindPairedRemotePort(0, 5000, port));
    EXPECT_EQ(6000, port);
    // A pair not in the table gives false and sets the port to -1.
    EXPECT_FALSE(client.FindPairedLocalPort(0, 6001, port));
    EXPECT_EQ(-1, port);
    // Each role has a table of its own, so role 1 does not see role 0's pair. Role 2 is refused
    // and logged as an unexpected role.
    EXPECT_FALSE(client.FindPairedLocalPort(1, 6000, port));
    EXPECT_FALSE(client.FindPairedLocalPort(2, 6000, port));
    EXPECT_FALSE(client.PerformPortForwardReverse(2, 1, 2));

    // A failed tool run changes no table.
    qndb.Answer("forward --no-rebind tcp:5100 tcp:6100", "", "taken", 1);
    EXPECT_FALSE(client.PerformPortForwardReverse(1, 5100, 6100));
    EXPECT_FALSE(client.FindPairedRemotePort(1, 5100, port));

    // The first GET gives 8080 for the read pair; the second fails, so no write mapping
    // is made with a port of -1, and the read mapping stays.
    int readLocal = 0, writeLocal = 0, writeRemote = 0, readRemote = 0;
    qn::zrp::Error message;
    message.set_message("m");
    EXPECT_FALSE(client.ConnectSharedMemory(message, readLocal, writeLocal, writeRemote, readRemote));
    EXPECT_EQ(8080, readRemote);
    EXPECT_EQ(-1, writeRemote);
    // The read pair is recorded in role 0's table under the remote port 8080.
    EXPECT_TRUE(client.FindPairedLocalPort(0, 8080, port));
    EXPECT_EQ(readLocal, port);
    EXPECT_FALSE(AnyCallNames(qndb, "tcp:-1"));

    // GET no longer yields a port, so no remote port can be made and the port reads -1.
    EXPECT_FALSE(client.CreateRemotePort(1, 5200, port));
    EXPECT_EQ(-1, port);
    EXPECT_FALSE(AnyCallNames(qndb, "tcp:-1"));
    EXPECT_FALSE(client.AdvertiseZRP(5300, "server"));
    EXPECT_FALSE(AnyCallNames(qndb, "tcp:-1"));

    // Removing the pair clears it from role 0's table.
    EXPECT_TRUE(client.PerformPortUnforwardReverse(0, 5000, 6000));
    EXPECT_FALSE(client.FindPairedLocalPort(0, 6000, port));
    // Cleared so the destructor's removals go unchecked here, unlike in the next test.
    qndb.ClearCalls();
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("unexpected hostRole 2")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to allocate write port to device")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to allocate port to device server")) << outcome.err;
}

TEST(SocketServerClientTest, DestroyingTheClientRemovesItsMappings) {
  const auto outcome = testsupport::RunInChild([]() {
    FakeQndb qndb;
    FakeSocketServer server(qndb, kDevicePort, {});
    void* zmqContext = zmq_ctx_new();
    {
      // The default time-out is used, since no answer is awaited here.
      SocketServerClient client(zmqContext, "A1", kDevicePort);
      EXPECT_TRUE(client.Initialize());
      EXPECT_TRUE(client.PerformPortForwardReverse(0, 5000, 6000));
      // Cleared so only the destructor's calls remain.
      qndb.ClearCalls();
    }
    zmq_ctx_destroy(zmqContext);
    std::vector<std::string> calls;
    for (const auto& call : qndb.Calls()) calls.push_back(JoinArguments(call));
    EXPECT_EQ(2u, calls.size());
    // The forward to the socket server was made to a free local port, so only its start is
    // checked. The reverse removal must come after it.
    EXPECT_EQ(0u, calls.at(0).find("-s A1 forward --remove tcp:"));
    EXPECT_EQ("-s A1 reverse --remove tcp:6000", calls.at(1));
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(SocketServerBaseTest, FieldsAndSocketTypes) {
  uint8_t bytes[6] = {};
  // Big-endian writes: 0x1f90 puts 0x1f before 0x90, and 0x01020304 fills bytes 2 to 5.
  SocketServerBase::WriteUInt16BE(bytes, 0, 0x1f90);
  SocketServerBase::WriteUInt32BE(bytes, 2, 0x01020304);
  EXPECT_EQ(0x1f, bytes[0]);
  EXPECT_EQ(0x90, bytes[1]);
  EXPECT_EQ(0x01, bytes[2]);
  EXPECT_EQ(0x04, bytes[5]);
  EXPECT_EQ(8080, SocketServerBase::ReadUInt16BE(bytes, 0));
  EXPECT_EQ(0x01020304u, SocketServerBase::ReadUInt32BE(bytes, 2));
  // These are the ZeroMQ type numbers. 0 and 11 have names, and 12 has none, so it comes back as
  // its decimal text.
  EXPECT_EQ("ZMQ_PAIR", SocketServerBase::GetSocketTypeName(0));
  EXPECT_EQ("ZMQ_STREAM", SocketServerBase::GetSocketTypeName(11));
  EXPECT_EQ("12", SocketServerBase::GetSocketTypeName(12));
  // In ZeroMQ numbering each type is paired with its counterpart, such as PUB and SUB or REQ and
  // REP. PAIR and STREAM are their own peers.
  const int peers[][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 4}, {4, 3}, {5, 6}, {6, 5}, {7, 8}, {8, 7}, {9, 10}, {10, 9}, {11, 11}};
  for (const auto& peer : peers) EXPECT_EQ(peer[1], SocketServerBase::GetPeerSocketType(peer[0])) << peer[0];
}

// The handler, over a message context of its own.
testsupport::ChildOutcome WithHandler(FakeSocketServer::Table table,
                                      const std::function<void(FakeQndb&, RemoteDeviceHandler&, AMessageContext&)>& body) {
  return testsupport::RunInChild([&]() {
    // A private HOME for the pipes that read an identity from the registry under the user
    // configuration folder.
    testsupport::ScopedTempHome home;
    FakeQndb qndb;
    FakeSocketServer server(qndb, kDevicePort, table);
    void* zmqContext = zmq_ctx_new();
    {
      // The context lives on the stack in an inner block, so it is destroyed before
      // zmq_ctx_destroy.
      ZMQMessageContext context(MessageAddress(MessageAddress::SOCKET, "localhost:1", ""), zmqContext);
      // The handler comes from the context's pipe provider and is not deleted here.
      RemoteDeviceHandler* handler = context.pipeProvider->GetRemoteDeviceHandler();
      EXPECT_NE(nullptr, handler);
      body(qndb, *handler, context);
    }
    zmq_ctx_destroy(zmqContext);
    return 0;
  }, 60);
}

TEST(RemoteDeviceHandlerTest, ReusesAndRefusesKeptClients) {
  const auto outcome = WithHandler({{kVersionRequest, kVersionSeven}}, [](FakeQndb& qndb, RemoteDeviceHandler& handler,
                                                                          AMessageContext& context) {
    std::string error = "stale";
    SocketServerClient* client = handler.ConnectRemoteClient(&context, "A1", kDevicePort, 7, error);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ("", error);
    // A second connect with the same serial and port must reuse the client without running the
    // tool again.
    const size_t callsAfterFirst = qndb.Calls().size();
    EXPECT_EQ(client, handler.ConnectRemoteClient(&context, "A1", kDevicePort, 7, error));
    EXPECT_EQ(callsAfterFirst, qndb.Calls().size());
    // The same serial with another port is refused. The error names the port already in use, and a
    // line goes to standard output.
    EXPECT_EQ(nullptr, handler.ConnectRemoteClient(&context, "A1", 5000, 7, error));
    EXPECT_EQ("Remote client already connected at port 7000", error);
    EXPECT_EQ(client, handler.GetRemoteClient("A1"));
    EXPECT_EQ(client, handler.GetRemoteClientByDevice("A1"));
    // The serial lookup is case-sensitive.
    EXPECT_EQ(nullptr, handler.GetRemoteClientByDevice("a1"));
    EXPECT_FALSE(handler.DisconnectRemoteClient("B2"));
    EXPECT_EQ(client, handler.GetRemoteClient("A1"));
    // The provider's clean-up drops the kept client and removes its forward mapping.
    context.pipeProvider->Cleanup();
    EXPECT_EQ(nullptr, handler.GetRemoteClient("A1"));
    EXPECT_EQ(nullptr, handler.GetRemoteClientByDevice("A1"));
    EXPECT_TRUE(AnyCallNames(qndb, "forward --remove tcp:"));
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.out.find("Remote client already connected")) << outcome.out;
}

TEST(RemoteDeviceHandlerTest, OldDeviceLeavesNothingBehind) {
  const auto outcome = WithHandler({{kVersionRequest, kVersionSeven}}, [](FakeQndb& qndb, RemoteDeviceHandler& handler,
                                                                          AMessageContext& context) {
    std::string error;
    // The device reports level 7 against a minimum of 8, so no client is returned or kept.
    EXPECT_EQ(nullptr, handler.ConnectRemoteClient(&context, "A1", kDevicePort, 8, error));
    EXPECT_NE(std::string::npos, error.find("older platform API level (7)"));
    EXPECT_EQ(nullptr, handler.GetRemoteClient("A1"));
    // The failed client took its forward mapping with it.
    EXPECT_TRUE(AnyCallNames(qndb, "forward --remove tcp:"));
    // Cleared so the checks below see only the calls made by the retry.
    qndb.ClearCalls();
    EXPECT_NE(nullptr, handler.ConnectRemoteClient(&context, "A1", kDevicePort, 7, error));
    EXPECT_TRUE(AnyCallNames(qndb, "forward --no-rebind"));
    EXPECT_TRUE(handler.DisconnectRemoteClient("A1"));
    EXPECT_EQ(nullptr, handler.GetRemoteClient("A1"));
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(RemoteDeviceHandlerTest, UnavailableClientIsReported) {
  const auto outcome = WithHandler({}, [](FakeQndb& qndb, RemoteDeviceHandler& handler, AMessageContext& context) {
    // The forward that the client needs fails, so no client can be set up.
    qndb.Answer("forward", "", "no device", 1);
    std::string error;
    EXPECT_EQ(nullptr, handler.ConnectRemoteClient(&context, "A1", kDevicePort, 1, error));
    EXPECT_EQ("Remote client is not available", error);
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

// A message context that is not a ZeroMQ one. Every operation fails, and it has no ZeroMQ context.
class OtherContext : public AMessageContext {
 public:
  OtherContext() : AMessageContext(MessageAddress(), nullptr) {}
  bool DecodeMessage(const AMessage*, google::protobuf::MessageLite*) override { return false; }
  bool EncodeMessage(const google::protobuf::MessageLite*, AMessage*) override { return false; }
  bool PollReaders(const std::vector<AMessageReader*>&, ReceivedMessages&, int64_t, bool*) override { return false; }
};

TEST(RemoteDeviceHandlerTest, NonZeroMQContextIsABrokenPrecondition) {
  const auto outcome = testsupport::RunInChild([]() {
    // No fixture here: only a handler and a context of the wrong kind.
    RemoteDeviceHandler handler;
    OtherContext context;
    std::string error;
    handler.ConnectRemoteClient(&context, "A1", kDevicePort, 1, error);
    return 0;
  });
  // The child must not end with a clean exit. A failed check aborts it instead, and the record
  // below shows the check.
  EXPECT_FALSE(outcome.exited && outcome.exitCode == 0);
  EXPECT_NE(std::string::npos, outcome.err.find("**** CHECK FAILED (aborting) **** ")) << outcome.err;
}

}  // namespace
