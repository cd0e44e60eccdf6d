// The pipes against raw cppzmq peers: the frames on the wire byte for byte, malformed and
// miscounted frames, time-outs and cancellation.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "channels.pb.h"
#include "logger.h"
#include "rawzmqpeer.h"
#include "socketutils.h"
#include "tests/messagingtesthelpers.h"
#include "zmqmessagepipebase.h"

namespace {

using messagingtest::kOverrun;
using messagingtest::kSubscribeWait;
using messagingtest::LocalSocket;
using messagingtest::PayloadOf;
using messagingtest::SetPayload;
using testsupport::Bytes;
using testsupport::CapturedOutput;
using testsupport::RawZmqPeer;
using Frames = std::vector<std::string>;

// Ten seconds, in milliseconds, used as the send and receive time-out of exchanges that should
// succeed. A passing exchange returns long before it, so only a real hang reaches it, even on a
// loaded machine.
constexpr int64_t kWaitMs = 10000;

// An event header made here, byte by byte, not by the code under test.
std::string EventHeader(const std::string& typeName, const std::string& channelName, int32_t index) {
  // The index is cast to unsigned so that the shifts below are well defined for negative indices.
  // For example, -2 becomes 0xfffffffe and is written as fe ff ff ff.
  const auto bits = static_cast<uint32_t>(index);
  // The layout is the type name, a NUL, the channel name, a NUL, then the four index bytes with
  // the lowest first. For example, index 258 gives 02 01 00 00.
  return typeName + Bytes({0}) + channelName +
         Bytes({0, static_cast<int>(bits & 0xff), static_cast<int>((bits >> 8) & 0xff),
                static_cast<int>((bits >> 16) & 0xff), static_cast<int>(bits >> 24)});
}

::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new messagingtest::PrivateHomeEnvironment);

// A raw REP peer bound on a loopback port, with the client pipe under test connected to that port.
class RequestReplyTest : public messagingtest::ContextFixture {
 protected:
  // The raw peer is built in the initializer list and bound in the body, so the port is known
  // before the client pipe is asked for.
  RequestReplyTest() : server(zmq::socket_type::rep) {
    port = server.BindLoopback();
    // The client may be null. Tests that depend on it assert against null first.
    client = Provider().GetRequestReplyClient(LocalSocket(port), "");
  }

  // Builds one request from the client pipe and sends it with the long wait. It returns SendNext's
  // result, so callers can assert that the send went out.
  bool SendRequest(const std::string& typeName, const std::string& payload) {
    std::unique_ptr<AMessage> request(client->CreateMessage());
    request->SetTypeName(typeName);
    SetPayload(*request, payload);
    return client->SendNext(request.get(), kWaitMs, nullptr);
  }

  RawZmqPeer server;
  int port = 0;
  AMessagePipeRequestReply* client = nullptr;
};

// The peer sees exactly three frames: an empty delimiter, the type name, then the payload as
// given.
TEST_F(RequestReplyTest, RequestIsThreeFramesOnTheWire) {
  ASSERT_NE(nullptr, client);
  const std::string payload = Bytes({0x0a, 0x02, 0x00, 0x01});
  ASSERT_TRUE(SendRequest("qn.zrp.GetChannelInfos", payload));
  const Frames frames = server.ReceiveFrames(kWaitMs);
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ("", frames[0]);
  // 22 is the length of "qn.zrp.GetChannelInfos". The type frame carries no terminator or padding.
  EXPECT_EQ(22u, frames[1].size());
  EXPECT_EQ("qn.zrp.GetChannelInfos", frames[1]);
  EXPECT_EQ(payload, frames[2]);
}

// The reply's first frame becomes the message identity, the second its type name and the third its
// payload.
TEST_F(RequestReplyTest, ReplyFramesBecomeAMessage) {
  ASSERT_TRUE(SendRequest("qn.zrp.GetChannelInfos", ""));
  ASSERT_EQ(3u, server.ReceiveFrames(kWaitMs).size());
  ASSERT_TRUE(server.SendFrames({"peer", "qn.zrp.GetChannelInfos.Reply", Bytes({0x08, 0x00, 0x2a})}));
  bool timedOut = true;
  // timedOut starts true, so the check below shows that a successful receive clears it.
  std::unique_ptr<AMessage> reply(client->ReceiveNext(kWaitMs, &timedOut));
  ASSERT_NE(nullptr, reply);
  EXPECT_FALSE(timedOut);
  EXPECT_EQ("peer", reply->identity);
  EXPECT_EQ("qn.zrp.GetChannelInfos.Reply", reply->GetTypeName());
  EXPECT_EQ(Bytes({0x08, 0x00, 0x2a}), PayloadOf(*reply));
}

// Frames that a peer sends with the wrong count, and the text expected in the logged error.
struct FrameCountCase {
  const char* name;
  Frames frames;
  const char* logged;
};

// Too few frames fail the receive; too many are drained with the message they belong to,
// so the next exchange reads its own reply and not a leftover frame.
TEST_F(RequestReplyTest, WrongFrameCountFailsAndLeavesNothingBehind) {
  // Frames are counted from 0, so a fourth frame is "frame 3" and a fifth is "frame 4".
  const FrameCountCase cases[] = {
      {"two frames", {"", "qn.zrp.Short"}, "expected MORE after frame"},
      {"one frame", {"qn.zrp.Lonely"}, "expected MORE after frame"},
      {"four frames", {"", "qn.zrp.Long", "payload", "extra"}, "unexpected extra frame 3"},
      {"five frames", {"", "qn.zrp.Longer", "payload", "extra", "more"}, "unexpected extra frame 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh request, because the REP peer can only answer after it has
    // read one.
    ASSERT_TRUE(SendRequest("qn.zrp.Ping", ""));
    ASSERT_EQ(3u, server.ReceiveFrames(kWaitMs).size());
    ASSERT_TRUE(server.SendFrames(c.frames));
    {
      CapturedOutput errors(STDERR_FILENO);
      bool timedOut = true;
      // timedOut starts true: a refused reply must report a failure, not a time-out.
      std::unique_ptr<AMessage> reply(client->ReceiveNext(kWaitMs, &timedOut));
      EXPECT_EQ(nullptr, reply);
      EXPECT_FALSE(timedOut);
      EXPECT_NE(std::string::npos, errors.Text().find(c.logged)) << errors.Text();
    }
    // If any frame of the bad reply had been left on the socket, this exchange would read it
    // instead of its own reply.
    ASSERT_TRUE(SendRequest("qn.zrp.Ping", ""));
    ASSERT_EQ(3u, server.ReceiveFrames(kWaitMs).size());
    ASSERT_TRUE(server.SendFrames({"", "qn.zrp.Ping.Reply", "ok"}));
    std::unique_ptr<AMessage> reply(client->ReceiveNext(kWaitMs, nullptr));
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ("qn.zrp.Ping.Reply", reply->GetTypeName());
    EXPECT_EQ("ok", PayloadOf(*reply));
  }
}

// A lost reply must not poison the pipe: the next request goes out, and a late answer to
// the abandoned one is not taken for the answer to the new one.
TEST_F(RequestReplyTest, ClientSendsAgainAfterALostReply) {
  ASSERT_TRUE(SendRequest("qn.zrp.First", ""));
  const Frames first = server.ReceiveFrames(kWaitMs);
  ASSERT_EQ(3u, first.size());
  // The peer never answers the first request, so this 100 ms receive ends in a time-out.
  bool timedOut = false;
  EXPECT_EQ(nullptr, client->ReceiveNext(100, &timedOut));
  EXPECT_TRUE(timedOut);

  // The second request is sent even though the first one is still unanswered.
  ASSERT_TRUE(SendRequest("qn.zrp.Second", ""));
  // The REP peer has to answer the first request before it can read the second. The late reply
  // therefore goes out here, ahead of the one the client is actually waiting for.
  ASSERT_TRUE(server.SendFrames({"", "qn.zrp.First.Reply", "late"}));
  const Frames second = server.ReceiveFrames(kWaitMs);
  ASSERT_EQ(3u, second.size());
  EXPECT_EQ("qn.zrp.Second", second[1]);
  ASSERT_TRUE(server.SendFrames({"", "qn.zrp.Second.Reply", "fresh"}));
  std::unique_ptr<AMessage> reply(client->ReceiveNext(kWaitMs, nullptr));
  ASSERT_NE(nullptr, reply);
  EXPECT_EQ("qn.zrp.Second.Reply", reply->GetTypeName());
  EXPECT_EQ("fresh", PayloadOf(*reply));
}

// A late answer to an abandoned request makes the socket look readable, but it is dropped
// as stale: the wait for the real answer still ends at its own time-out, not at the 60 s
// receive option of the socket.
TEST_F(RequestReplyTest, StaleReplyDoesNotStretchTheTimeOut) {
  // Same setup as the previous test: a first request left unanswered past a 100 ms receive.
  ASSERT_TRUE(SendRequest("qn.zrp.First", ""));
  ASSERT_EQ(3u, server.ReceiveFrames(kWaitMs).size());
  bool timedOut = false;
  EXPECT_EQ(nullptr, client->ReceiveNext(100, &timedOut));
  EXPECT_TRUE(timedOut);
  ASSERT_TRUE(SendRequest("qn.zrp.Second", ""));
  // This reply answers the abandoned first request, so the client must drop it.
  ASSERT_TRUE(server.SendFrames({"", "qn.zrp.First.Reply", "late"}));
  // The case needs the late answer to be there: wait until it makes the socket readable.
  auto* pipe = dynamic_cast<ZMQMessagePipeBase*>(client);
  ASSERT_NE(nullptr, pipe);
  // PollZMQSocket returns 1 once the socket is readable, which shows the stale reply has arrived
  // before the timed receive starts.
  ASSERT_EQ(1, PollZMQSocket(pipe->GetSocketHandle(), ZMQ_POLLIN, kWaitMs, nullptr));

  // Only the stale reply is ever sent, so this receive must end in a time-out.
  timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, client->ReceiveNext(300, &timedOut));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(timedOut);
  // 270 ms allows for a poll that ends slightly early. The upper bound shows the wait was not
  // stretched to the socket's 60 s receive option.
  EXPECT_GE(elapsed, std::chrono::milliseconds(270));
  EXPECT_LT(elapsed, std::chrono::milliseconds(300) + kOverrun);
}

// A channel message is not the plain message type this pipe expects, so SendNext refuses it before
// any frame is sent. A null message is refused the same way.
TEST_F(RequestReplyTest, ChannelMessageIsRefused) {
  ZMQChannelMessage event;
  CapturedOutput errors(STDERR_FILENO);
  bool timedOut = true;
  EXPECT_FALSE(client->SendNext(&event, kWaitMs, &timedOut));
  EXPECT_FALSE(client->SendNext(nullptr, kWaitMs, nullptr));
  // timedOut was set true before the first call. The refusal resets it, so a refusal is not
  // reported as a time-out.
  EXPECT_FALSE(timedOut);
  const std::string text = errors.Text();
  EXPECT_NE(std::string::npos, text.find("expected ZMQMessage for message ")) << text;
  EXPECT_NE(std::string::npos, text.find("expected ZMQMessage for message <null>")) << text;
  // A 100 ms read on the peer that comes back empty shows that neither refusal put anything on the
  // wire.
  EXPECT_TRUE(server.ReceiveFrames(100).empty());
}

// After CancelAllPipes, send and receive both return at once. They log nothing and leave the
// socket alone.
TEST_F(RequestReplyTest, CancelledPipeRefusesWithoutTouchingTheSocket) {
  Provider().CancelAllPipes();
  CapturedOutput errors(STDERR_FILENO);
  EXPECT_FALSE(SendRequest("qn.zrp.Ping", ""));
  bool timedOut = true;
  EXPECT_EQ(nullptr, client->ReceiveNext(kWaitMs, &timedOut));
  // Even with the long wait, a cancelled receive returns without reporting a time-out.
  EXPECT_FALSE(timedOut);
  EXPECT_EQ("", errors.Text());
  EXPECT_TRUE(server.ReceiveFrames(100).empty());
}

// Our request/reply server on a free port, with a raw client connected to it.
class ServerPipeTest : public messagingtest::ContextFixture {
 protected:
  // Takes a free port, binds the server pipe under test to it, then connects a raw REQ peer to the
  // same port.
  ServerPipeTest() : client(zmq::socket_type::req) {
    EXPECT_TRUE(GetEphemeralPort(port));
    server = Provider().GetRequestReplyServer(LocalSocket(port), "");
    client.Connect(messagingtest::Endpoint(port));
  }

  int port = 0;
  AMessagePipeRequestReply* server = nullptr;
  RawZmqPeer client;
};

TEST_F(ServerPipeTest, ReceiveTimesOut) {
  ASSERT_NE(nullptr, server);
  // A time-out of 0 polls once without waiting. 100 ms checks a short, real wait.
  const int64_t timeouts[] = {0, 100};
  for (const int64_t timeout : timeouts) {
    SCOPED_TRACE(timeout);
    bool timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, server->ReceiveNext(timeout, &timedOut));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(timedOut);
    // ZeroMQ's own clock may end a poll a fraction of a millisecond early.
    EXPECT_GE(elapsed, std::chrono::milliseconds(timeout * 9 / 10));
    EXPECT_LT(elapsed, std::chrono::milliseconds(timeout) + kOverrun);
  }
}

// A time-out past 32 bits, and a negative one, wait for the request: cut to its low 32 bits,
// 4294967301 ms would have been a wait of 5 ms.
TEST_F(ServerPipeTest, LongAndNegativeTimeOutsWait) {
  ASSERT_NE(nullptr, server);
  // Each of these time-outs must outlast the 300 ms delay of the late client below. The infinite
  // constant and -1 both mean waiting with no limit.
  const int64_t timeouts[] = {(int64_t{1} << 32) + 5, -1, kMessageTimeoutInfinite};
  for (const int64_t timeout : timeouts) {
    SCOPED_TRACE(timeout);
    // The request arrives only after 300 ms. A receive whose wait had been cut short would return
    // null first.
    std::thread lateClient([this]() {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      client.SendFrames({"", "qn.zrp.Ping", ""});
    });
    bool timedOut = true;
    std::unique_ptr<AMessage> request(server->ReceiveNext(timeout, &timedOut));
    // The thread is joined before the asserts, so a failing assert never leaves a joinable thread
    // to be destroyed.
    lateClient.join();
    ASSERT_NE(nullptr, request);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ("qn.zrp.Ping", request->GetTypeName());
    std::unique_ptr<AMessage> reply(server->CreateMessage());
    reply->SetTypeName("qn.zrp.Ping.Reply");
    // The server answers each request before the next loop turn. A reply socket cannot read again
    // until it has replied.
    ASSERT_TRUE(server->SendNext(reply.get(), kWaitMs, nullptr));
    ASSERT_EQ(3u, client.ReceiveFrames(kWaitMs).size());
  }
}

// A request socket out of turn (a client with no request out, a server with no request to
// answer) refuses at once; a timed wait on it still waits its time-out and reports one, and
// the sender's record names the wait.
TEST_F(ServerPipeTest, OutOfTurnWaitsItsTimeOut) {
  ASSERT_NE(nullptr, server);
  // A second client pipe on the same port that never sends. Its receive is out of turn.
  AMessagePipeRequestReply* idleClient = Provider().GetRequestReplyClient(LocalSocket(port), "");
  ASSERT_NE(nullptr, idleClient);
  struct OutOfTurnCase {
    const char* name;
    std::function<bool(bool*)> transfer;
    const char* logged;
  };
  // The server case must log the timed-out POLLOUT wait. The client case expects an empty string,
  // which every text contains, so only the check for "Failed to " below applies to it.
  const OutOfTurnCase cases[] = {
      {"server reply before a request",
       [this](bool* timedOut) {
         std::unique_ptr<AMessage> reply(server->CreateMessage());
         return server->SendNext(reply.get(), 100, timedOut);
       },
       "ZMQ_POLLOUT timed out for "},
      {"client receive before a request",
       [idleClient](bool* timedOut) {
         std::unique_ptr<AMessage> reply(idleClient->ReceiveNext(100, timedOut));
         return reply != nullptr;
       },
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOutput errors(STDERR_FILENO);
    bool timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.transfer(&timedOut));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(timedOut);
    EXPECT_GE(elapsed, std::chrono::milliseconds(90));
    EXPECT_LT(elapsed, std::chrono::milliseconds(100) + kOverrun);
    const std::string text = errors.Text();
    // Neither out-of-turn wait may be logged as a failure; each must be logged only as a time-out,
    // if at all.
    EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
    EXPECT_EQ(std::string::npos, text.find("Failed to ")) << text;
  }
}

TEST_F(ServerPipeTest, AnswersARawClient) {
  ASSERT_NE(nullptr, server);
  // The raw REQ peer adds its own delimiter in front of these three frames.
  ASSERT_TRUE(client.SendFrames({"", "qn.zrp.GetVersion", "v"}));
  std::unique_ptr<AMessage> request(server->ReceiveNext(kWaitMs, nullptr));
  ASSERT_NE(nullptr, request);
  EXPECT_EQ("qn.zrp.GetVersion", request->GetTypeName());
  std::unique_ptr<AMessage> reply(server->CreateMessage());
  reply->SetTypeName("qn.zrp.GetVersion.Reply");
  SetPayload(*reply, Bytes({0x00, 0x01}));
  ASSERT_TRUE(server->SendNext(reply.get(), kWaitMs, nullptr));
  // The test expects SendNext to leave the reply without its payload: the bytes went into the
  // frame.
  EXPECT_EQ("", PayloadOf(*reply));
  // The raw client receives exactly the three frames written: delimiter, type name and payload.
  EXPECT_EQ((Frames{"", "qn.zrp.GetVersion.Reply", Bytes({0x00, 0x01})}), client.ReceiveFrames(kWaitMs));
}

// A request socket must answer before it can read again: a request with the wrong number of
// frames is refused and answered with an empty frame, so the server goes on reading, and the
// client that sent it is not left waiting out its time-out.
TEST_F(ServerPipeTest, MalformedRequestIsAnsweredAndTheNextOneIsRead) {
  ASSERT_NE(nullptr, server);
  // A second raw client sends the well-formed request. This shows the server reads the next
  // request regardless of which peer sent the malformed one.
  RawZmqPeer otherClient(zmq::socket_type::req);
  otherClient.Connect(messagingtest::Endpoint(port));
  const FrameCountCase cases[] = {
      {"one frame", {"qn.zrp.Lonely"}, "expected MORE after frame"},
      {"two frames", {"", "qn.zrp.Short"}, "expected MORE after frame"},
      {"four frames", {"", "qn.zrp.Long", "payload", "extra"}, "unexpected extra frame 3"},
  };
  // Each malformed case is followed by a well-formed exchange, so a server stuck in the wrong
  // request/reply turn would fail at once.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(client.SendFrames(c.frames));
    {
      CapturedOutput errors(STDERR_FILENO);
      bool timedOut = true;
      std::unique_ptr<AMessage> request(server->ReceiveNext(kWaitMs, &timedOut));
      EXPECT_EQ(nullptr, request);
      EXPECT_FALSE(timedOut);
      EXPECT_NE(std::string::npos, errors.Text().find(c.logged)) << errors.Text();
    }
    // The malformed request is answered with one empty frame. The raw client gets it at once
    // instead of waiting out its time-out.
    EXPECT_EQ(Frames{""}, client.ReceiveFrames(kWaitMs));

    // This request comes from the other client and must reach the server as a normal request,
    // payload included.
    ASSERT_TRUE(otherClient.SendFrames({"", "qn.zrp.Ping", "next"}));
    bool timedOut = true;
    std::unique_ptr<AMessage> request(server->ReceiveNext(kWaitMs, &timedOut));
    ASSERT_NE(nullptr, request);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ("qn.zrp.Ping", request->GetTypeName());
    EXPECT_EQ("next", PayloadOf(*request));
    std::unique_ptr<AMessage> reply(server->CreateMessage());
    reply->SetTypeName("qn.zrp.Ping.Reply");
    ASSERT_TRUE(server->SendNext(reply.get(), kWaitMs, nullptr));
    EXPECT_EQ((Frames{"", "qn.zrp.Ping.Reply", ""}), otherClient.ReceiveFrames(kWaitMs));
  }
}

class EventSenderTest : public messagingtest::ContextFixture {
 protected:
  // The sender binds a free port. The raw SUB peer subscribes to every topic before connecting.
  EventSenderTest() : subscriber(zmq::socket_type::sub) {
    int port = 0;
    EXPECT_TRUE(GetEphemeralPort(port));
    sender = Provider().GetEventSender(LocalSocket(port), "", false);
    // An empty subscription matches every event.
    subscriber.Socket().set(zmq::sockopt::subscribe, "");
    subscriber.Connect(messagingtest::Endpoint(port));
  }

  // Publishes until the subscriber has the event: a subscription takes time to reach the
  // publisher, and events published before that are dropped. Every try carries a payload of
  // its own and late copies of earlier tries are passed over; a publisher keeps its order, so
  // nothing of one call is left for the next to read.
  Frames PublishUntilReceived(const std::string& typeName, const std::string& channelName, int32_t index) {
    const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
    while (std::chrono::steady_clock::now() < deadline) {
      // tries is kept across calls, so every try in a test carries a payload no other try has. A
      // late copy of an earlier try can never be taken for this one.
      const std::string payload = "try " + std::to_string(++tries);
      std::unique_ptr<AChannelMessage> event(sender->CreateChannelMessage());
      event->SetTypeName(typeName);
      event->SetChannelName(channelName);
      event->SetChannelIndex(index);
      SetPayload(*event, payload);
      // A failed send returns no frames, which the callers' frame-count asserts then report.
      if (!sender->SendNext(event.get(), kWaitMs, nullptr)) return {};
      // Reads in 50 ms steps until the subscriber has nothing more. If this try's payload was not
      // among the frames, the outer loop publishes again.
      for (Frames frames = subscriber.ReceiveFrames(50); !frames.empty(); frames = subscriber.ReceiveFrames(50)) {
        // Only the frames carrying this try's payload count. Earlier tries that arrive late are
        // passed over.
        if (frames.back() == payload) return frames;
      }
    }
    return {};
  }

  RawZmqPeer subscriber;
  AMessagePipeEventSender* sender = nullptr;
  int tries = 0;
};

// The event header is the type name, NUL, channel name, NUL, then the index as four little-endian
// bytes.
TEST_F(EventSenderTest, HeaderIsTypeChannelAndLittleEndianIndex) {
  ASSERT_NE(nullptr, sender);
  struct HeaderCase {
    const char* typeName;
    const char* channelName;
    int32_t index;
    std::string header;
  };
  // Worked cases: 258 is 0x0102 and gives 02 01 00 00; -2 gives fe ff ff ff.
  const HeaderCase cases[] = {
      {"qn.zrp.HelloEvent", "", 0, std::string("qn.zrp.HelloEvent") + Bytes({0, 0, 0, 0, 0, 0})},
      {"qn.zrp.HelloEvent", "abc", 258, std::string("qn.zrp.HelloEvent") + Bytes({0, 'a', 'b', 'c', 0, 2, 1, 0, 0})},
      {"qn.ch.X", "c", -2, std::string("qn.ch.X") + Bytes({0, 'c', 0, 0xfe, 0xff, 0xff, 0xff})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channelName);
    const Frames frames = PublishUntilReceived(c.typeName, c.channelName, c.index);
    ASSERT_EQ(2u, frames.size());
    EXPECT_EQ(c.header, frames[0]);
    // The payload seen is the one from the last try, which shows the frames came from that try.
    EXPECT_EQ("try " + std::to_string(tries), frames[1]);
  }
  // 17 bytes of type name, plus two NULs, plus four index bytes, with an empty channel name, make
  // 23.
  EXPECT_EQ(23u, cases[0].header.size());
}

TEST_F(EventSenderTest, VerboseRecordsNameTheEventAndItsBufferRange) {
  // The record expected below reads "mem1 [16...+32))". The id and range in it come from these
  // fields.
  qn::ch::SharedBufferChannelDataUpdatedEvent update;
  update.set_server_memory_id("mem1");
  update.mutable_descriptor()->set_buffersize(64);
  update.set_generation(1);
  update.set_updated_offset(16);
  update.set_updated_size(32);
  // The records name the address text (host and port), not the address's text form.
  const std::string address = sender->GetAddress().address;
  struct SenderLogCase {
    const char* typeName;
    std::string payload;
    std::string logged;
  };
  // The second payload is two bytes that do not parse as the event, so the record shows an empty
  // id and a zero range. HelloEvent and ServerHeartbeat sends must write no "Sending" record at
  // all.
  const SenderLogCase cases[] = {
      {"qn.ch.SharedBufferChannelDataUpdatedEvent", update.SerializeAsString(),
       "Sending qn.ch.SharedBufferChannelDataUpdatedEvent to " + address + ": mem1 [16...+32))"},
      {"qn.ch.SharedBufferChannelDataUpdatedEvent", Bytes({0x0a, 0x7f}),
       "Sending qn.ch.SharedBufferChannelDataUpdatedEvent to " + address + ":  [0...+0))"},
      {"qn.zrp.ServerStartedEvent", "", "Sending qn.zrp.ServerStartedEvent to " + address},
      {"qn.zrp.HelloEvent", "", ""},
      {"qn.zrp.ServerHeartbeat", "", ""},
  };
  // SetLevel returns the previous level, which is restored after the loop.
  const int savedLevel = GetLogger().SetLevel(LOG_VERBOSE);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeName);
    std::unique_ptr<AChannelMessage> event(sender->CreateChannelMessage());
    event->SetTypeName(c.typeName);
    SetPayload(*event, c.payload);
    // Each case captures stdout on its own, so one case's record cannot satisfy another's check.
    CapturedOutput output(STDOUT_FILENO);
    ASSERT_TRUE(sender->SendNext(event.get(), kWaitMs, nullptr));
    const std::string text = output.Text();
    // An empty expectation means no "Sending" record at all for that type.
    if (c.logged.empty()) {
      EXPECT_EQ(std::string::npos, text.find("Sending ")) << text;
    } else {
      EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
    }
  }
  GetLogger().SetLevel(savedLevel);
}

TEST_F(EventSenderTest, PlainMessageIsRefused) {
  std::unique_ptr<AMessage> plain(sender->CreateMessage());
  CapturedOutput errors(STDERR_FILENO);
  EXPECT_FALSE(sender->SendNext(plain.get(), kWaitMs, nullptr));
  // The event sender wants a channel message and refuses a plain one before sending.
  EXPECT_NE(std::string::npos, errors.Text().find("expected ZMQChannelMessage for message "));
}

class EventListenerTest : public messagingtest::ContextFixture {
 protected:
  // The raw PUB peer binds; the listener under test connects to it and subscribes to every type.
  EventListenerTest() : publisher(zmq::socket_type::pub) {
    const int port = publisher.BindLoopback();
    listener = Provider().GetEventListener(LocalSocket(port), "", true);
    listener->Subscribe("");
  }

  // Publishes numbered hello events until the listener has the latest one, so that later
  // frames are sure to arrive and no hello is left behind to be read in their place (a
  // publisher keeps its order: the earlier ones came first or never).
  void WaitUntilSubscribed() {
    const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
    for (int32_t attempt = 1; std::chrono::steady_clock::now() < deadline; ++attempt) {
      // The attempt number is used as the channel index, so each hello can be told apart.
      publisher.SendFrames({EventHeader("qn.zrp.HelloEvent", "", attempt), ""});
      while (std::unique_ptr<AMessage> event{listener->ReceiveNext(50, nullptr)}) {
        // Hellos from earlier attempts that arrive late are read and skipped.
        if (dynamic_cast<AChannelMessage&>(*event).GetChannelIndex() == attempt) return;
      }
    }
    ADD_FAILURE() << "the subscription never reached the publisher";
  }

  RawZmqPeer publisher;
  AMessagePipeEventListener* listener = nullptr;
};

TEST_F(EventListenerTest, ReadsHeaderAndPayload) {
  ASSERT_NE(nullptr, listener);
  WaitUntilSubscribed();
  // The header reads "qn.ch.Data", NUL, "head", NUL, then 02 01 00 00, which is channel index 258.
  ASSERT_TRUE(publisher.SendFrames({std::string("qn.ch.Data") + Bytes({0, 'h', 'e', 'a', 'd', 0, 0x02, 0x01, 0, 0}),
                                    Bytes({0x01, 0x00, 0x02})}));
  bool timedOut = true;
  // The "Read event data" record is written only at trace level.
  const int savedLevel = GetLogger().SetLevel(LOG_TRACE);
  std::string traced;
  std::unique_ptr<AMessage> message;
  {
    CapturedOutput output(STDOUT_FILENO);
    message.reset(listener->ReceiveNext(kWaitMs, &timedOut));
    traced = output.Text();
  }
  GetLogger().SetLevel(savedLevel);
  ASSERT_NE(nullptr, message);
  EXPECT_FALSE(timedOut);
  // The record names the address text (host and port), not the address's text form.
  EXPECT_NE(std::string::npos, traced.find("Read event data from " + listener->GetAddress().address + ":\n\t"))
      << traced;
  auto* event = dynamic_cast<AChannelMessage*>(message.get());
  ASSERT_NE(nullptr, event);
  EXPECT_EQ("qn.ch.Data", event->GetTypeName());
  EXPECT_EQ("head", event->GetChannelName());
  EXPECT_EQ(258, event->GetChannelIndex());
  EXPECT_EQ("", event->identity);
  EXPECT_EQ(Bytes({0x01, 0x00, 0x02}), PayloadOf(*event));
}

TEST_F(EventListenerTest, MalformedEventsAreRefusedAndTheNextOneIsRead) {
  WaitUntilSubscribed();
  const std::string type = "qn.zrp.HelloEvent";
  struct MalformedCase {
    const char* name;
    Frames frames;
    const char* logged;
  };
  // A valid header has two NULs and exactly four bytes after the second one. An empty header has
  // no NUL. A lone header frame lacks its payload, and a third frame is counted from 0 as frame 2.
  const MalformedCase cases[] = {
      {"no NUL", {type, "p"}, "invalid event message frame"},
      {"one NUL", {type + Bytes({0, 1, 2, 3, 4}), "p"}, "invalid event message frame"},
      {"three index bytes", {type + Bytes({0, 0, 1, 2, 3}), "p"}, "invalid event message frame"},
      {"five index bytes", {type + Bytes({0, 0, 1, 2, 3, 4, 5}), "p"}, "invalid event message frame"},
      {"empty header", {"", "p"}, "invalid event message frame"},
      {"header only", {type + Bytes({0, 0, 0, 0, 0, 0})}, "expected MORE after frame"},
      {"three frames", {type + Bytes({0, 0, 0, 0, 0, 0}), "p", "extra"}, "unexpected extra frame 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(publisher.SendFrames(c.frames));
    CapturedOutput errors(STDERR_FILENO);
    bool timedOut = true;
    std::unique_ptr<AMessage> message(listener->ReceiveNext(kWaitMs, &timedOut));
    EXPECT_EQ(nullptr, message);
    EXPECT_FALSE(timedOut);
    EXPECT_NE(std::string::npos, errors.Text().find(c.logged)) << errors.Text();
  }
  // Index 7 sets this event apart from the hellos published earlier.
  ASSERT_TRUE(publisher.SendFrames({type + Bytes({0, 0, 7, 0, 0, 0}), "ok"}));
  std::unique_ptr<AMessage> message(listener->ReceiveNext(kWaitMs, nullptr));
  ASSERT_NE(nullptr, message);
  EXPECT_EQ(7, dynamic_cast<AChannelMessage&>(*message).GetChannelIndex());
  EXPECT_EQ("ok", PayloadOf(*message));
}

TEST_F(EventListenerTest, TopicFiltersTypeNamePrefixes) {
  // The same address under another identity gives a second listener with its own socket and its
  // own subscription.
  auto* filtered = Provider().GetEventListener(listener->GetAddress(), "filtered", true);
  ASSERT_NE(nullptr, filtered);
  ASSERT_NE(listener, filtered);
  // A topic of "qn.zrp" lets through only events whose header begins with that prefix.
  filtered->Subscribe("qn.zrp");
  WaitUntilSubscribed();
  std::unique_ptr<AMessage> hello;
  const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
  // A data event and a hello are published in pairs until the filtered listener gets something.
  // The filter must keep the data events out.
  while (!hello && std::chrono::steady_clock::now() < deadline) {
    publisher.SendFrames({std::string("qn.ch.Data") + Bytes({0, 0, 0, 0, 0, 0}), ""});
    publisher.SendFrames({std::string("qn.zrp.HelloEvent") + Bytes({0, 0, 0, 0, 0, 0}), ""});
    hello.reset(filtered->ReceiveNext(50, nullptr));
  }
  ASSERT_NE(nullptr, hello);
  // Drains whatever is left; any qn.ch.Data event that got through would fail here.
  while (std::unique_ptr<AMessage> next{filtered->ReceiveNext(100, nullptr)}) {
    EXPECT_EQ("qn.zrp.HelloEvent", next->GetTypeName());
  }
}

TEST_F(EventListenerTest, TimeOutsAndCancellation) {
  bool timedOut = false;
  // A time-out of 0 returns at once and reports the time-out.
  EXPECT_EQ(nullptr, listener->ReceiveNext(0, &timedOut));
  EXPECT_TRUE(timedOut);
  timedOut = false;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, listener->ReceiveNext(100, &timedOut));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(90));
  EXPECT_LT(elapsed, std::chrono::milliseconds(100) + kOverrun);
  EXPECT_TRUE(timedOut);
  // Cancelling sets each pipe's cancelled flag.
  Provider().CancelAllPipes();
  EXPECT_TRUE(listener->cancelled);
  // A cancelled listener returns at once even with the infinite wait. Otherwise this test would
  // hang.
  EXPECT_EQ(nullptr, listener->ReceiveNext(kMessageTimeoutInfinite, nullptr));
}

// Values from 0 up to the int maximum pass through unchanged. Every negative value and the
// infinite constant become -1, meaning no limit. Larger values are clamped to the int maximum
// rather than cut to their low bits, so 2^32 + 5 becomes 2147483647, not 5.
TEST(ZMQPollTimeoutTest, WaitsWithoutLimitOrClamps) {
  struct TimeoutCase {
    int64_t timeout;
    long poll;
  };
  // 2147483647 is the int maximum: it is the last value passed through unchanged, and the clamp
  // target for all larger ones.
  const TimeoutCase cases[] = {
      {0, 0},
      {100, 100},
      {kMessageTimeoutInfinite, -1},
      {-1, -1},
      {-5000, -1},
      {int64_t{1} << 32, 2147483647},
      {(int64_t{1} << 32) + 5, 2147483647},
      {2147483647, 2147483647},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.timeout);
    // Each case is traced by its input, so a failure names the time-out that was converted
    // wrongly.
    EXPECT_EQ(c.poll, ToZMQPollTimeout(c.timeout));
  }
}

}  // namespace
