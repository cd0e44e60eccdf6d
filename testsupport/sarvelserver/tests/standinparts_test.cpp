// The stand-in's pieces in one process: the scenario reader, the wire helpers, and the
// request dispatch with a family that has its own Error.
#include <gtest/gtest.h>

#include "eventpublisher.h"
#include "handlers.h"
#include "rawzmqpeer.h"
#include "requestserver.h"
#include "scenario.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace standin {
namespace {

using testsupport::Bytes;

// Parsing an empty object must give every knob its default, so a changed default in the parser
// shows up here first.
TEST(StandInScenarioTest, DefaultsAreAWellBehavedServer) {
  Scenario scenario;
  std::string error;
  // The streamed error puts the parser's own reason into the failure message.
  ASSERT_TRUE(ParseScenario("{}", scenario, error)) << error;
  EXPECT_EQ(scenario.name, "SarvelServer");
  EXPECT_EQ(scenario.protocol, 12);
  EXPECT_EQ(scenario.minimumProtocol, 2);
  EXPECT_TRUE(scenario.registerLine);
  EXPECT_TRUE(scenario.hello.enabled);
  EXPECT_EQ(scenario.hello.periodMs, 200);
  EXPECT_EQ(scenario.heartbeat.periodMs, 200);
  EXPECT_TRUE(scenario.killReply && scenario.killExit && scenario.killUnregister);
  EXPECT_FALSE(scenario.eventAddressText.has_value());
  EXPECT_TRUE(scenario.overrides.empty());
}

// One scenario sets every section at once, so a key the parser drops or misreads fails one of the
// checks below.
TEST(StandInScenarioTest, ReadsKnobsAndOverrides) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ParseScenario(R"({
      "name": "second", "protocol": 9, "minimumProtocol": 13,
      "registration": {"register": false, "delayMs": 300, "memoryEventAddress": "SOCKET:localhost:2"},
      "hello": {"enabled": false}, "heartbeat": {"periodMs": 5},
      "started": {"address": "SOCKET:localhost:1", "durationMs": 100},
      "eventAddress": "NONE:",
      "kill": {"reply": false, "exit": false, "unregister": false},
      "version": {"out": "v\n", "exitCode": 4, "hangMs": 10},
      "overrides": {
        "qn.zrp.A": {"mode": "error", "text": "no", "delayMs": 50, "count": 2},
        "qn.zrp.B": {"mode": "wrongType"},
        "qn.zrp.C": {"mode": "raw", "typeName": "qn.zrp.X", "payloadHex": "0a00"},
        "qn.zrp.D": {"mode": "missingField", "field": 2}
      },
      "data": {"channels": [{"name": "c"}]}
    })", scenario, error)) << error;
  EXPECT_EQ(scenario.name, "second");
  EXPECT_EQ(scenario.minimumProtocol, 13);
  EXPECT_FALSE(scenario.registerLine);
  EXPECT_EQ(scenario.registerDelayMs, 300);
  // value_or("") compares an unset optional as empty text instead of dereferencing it.
  EXPECT_EQ(scenario.memoryEventAddress.value_or(""), "SOCKET:localhost:2");
  EXPECT_FALSE(scenario.hello.enabled);
  EXPECT_EQ(scenario.heartbeat.periodMs, 5);
  EXPECT_EQ(scenario.startedAddress.value_or(""), "SOCKET:localhost:1");
  EXPECT_EQ(scenario.startedDurationMs, 100);
  EXPECT_EQ(scenario.eventAddressText.value_or(""), "NONE:");
  EXPECT_FALSE(scenario.killReply || scenario.killExit || scenario.killUnregister);
  EXPECT_EQ(scenario.versionExitCode, 4);
  // at() throws on a missing key, which fails the test rather than reading a default-made
  // Override.
  const Override& a = scenario.overrides.at("qn.zrp.A");
  // The scenario's mode text "error" is read into Override::OWN_ERROR.
  EXPECT_EQ(a.mode, Override::OWN_ERROR);
  EXPECT_EQ(a.text, "no");
  EXPECT_EQ(a.delayMs, 50);
  EXPECT_EQ(a.count, 2);
  // The wrongType override names no typeName, yet the parser gives it "qn.zrp.Ping.Reply".
  EXPECT_EQ(scenario.overrides.at("qn.zrp.B").typeName, "qn.zrp.Ping.Reply");
  // payloadHex "0a00" is decoded into two bytes, 0x0a and 0x00.
  EXPECT_EQ(scenario.overrides.at("qn.zrp.C").payload, Bytes({0x0a, 0x00}));
  EXPECT_EQ(scenario.overrides.at("qn.zrp.D").field, 2);
  // The data section stays a Json::Value and is reached by key and index.
  EXPECT_EQ(scenario.data["channels"][0]["name"].asString(), "c");
}

// Each case pairs a rejected text with a piece of the expected message; find() means only that
// piece must appear in the error.
TEST(StandInScenarioTest, RefusesWhatItDoesNotUnderstand) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[1", "not JSON"},
      {"[]", "scenario must be an object"},
      {R"({"nmae": "x"})", "unknown key scenario.nmae"},
      {R"({"hello": {"period": 5}})", "unknown key scenario.hello.period"},
      {R"({"hello": {"periodMs": 0}})", "scenario.hello.periodMs must be an integer of at least 1"},
      {R"({"protocol": "12"})", "scenario.protocol must be a 32-bit integer"},
      {R"({"kill": {"reply": 1}})", "scenario.kill.reply must be true or false"},
      {R"({"overrides": {"qn.zrp.A": {"mode": "loud"}}})", "unknown mode \"loud\""},
      {R"({"overrides": {"qn.zrp.A": {"mode": "raw"}}})", "is needed by the raw mode"},
      {R"({"overrides": {"qn.zrp.A": {"payloadHex": "0g"}}})", "is not a hex text"},
      {R"({"overrides": {"qn.zrp.A": {"delayMs": -1}}})", "delayMs must be an integer of at least 0"},
      {R"({"data": []})", "scenario.data must be an object"},
      {R"({"name": "a", "name": "b"})", "not JSON"},
  };
  // SCOPED_TRACE labels a failure with the case's text, and each case gets a fresh Scenario and
  // error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Scenario scenario;
    std::string error;
    EXPECT_FALSE(ParseScenario(c.text, scenario, error));
    // The error is streamed so a mismatch shows the whole message.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// The payload in protobuf wire form is field 1 varint 12 (08 0C), field 2 varint 2 (10 02), field
// 3 one byte 'A' (1a 01 41), field 1 again varint 1 (08 01), and field 4 fixed32 (25 + 4 bytes).
// Dropping field 1 removes both of its occurrences, and dropping the absent field 9 returns the
// payload unchanged.
TEST(StandInWireTest, DropFieldRemovesEveryOccurrenceOfOneTopLevelField) {
  const std::string payload = Bytes({0x08, 0x0C, 0x10, 0x02, 0x1a, 0x01, 0x41, 0x08, 0x01, 0x25, 1, 2, 3, 4});
  const struct {
    int32_t field;
    std::string expected;
  } cases[] = {
      {1, Bytes({0x10, 0x02, 0x1a, 0x01, 0x41, 0x25, 1, 2, 3, 4})},
      {2, Bytes({0x08, 0x0C, 0x1a, 0x01, 0x41, 0x08, 0x01, 0x25, 1, 2, 3, 4})},
      {3, Bytes({0x08, 0x0C, 0x10, 0x02, 0x08, 0x01, 0x25, 1, 2, 3, 4})},
      {4, Bytes({0x08, 0x0C, 0x10, 0x02, 0x1a, 0x01, 0x41, 0x08, 0x01})},
      {9, payload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    std::string result;
    ASSERT_TRUE(DropField(payload, c.field, result));
    EXPECT_EQ(result, c.expected);
  }
  std::string result;
  // 0a 05 announces five bytes for field 1, but only one follows.
  EXPECT_FALSE(DropField(Bytes({0x0a, 0x05, 0x41}), 1, result));  // length past the end
  // 08 starts a varint for field 1 with no value byte; the call fails even though field 2 is the
  // one asked for, because the whole payload must be walked.
  EXPECT_FALSE(DropField(Bytes({0x08}), 2, result));              // varint cut short
}

TEST(StandInWireTest, EventHeaderIsTypeChannelAndLittleEndianIndex) {
  // The layout is type, NUL, channel, NUL, then a 4-byte index: 17 characters + 1 + 0 + 1 + 4 =
  // 23. The explicit length is needed because a char* string would stop at the first NUL.
  EXPECT_EQ(EventHeader("qn.zrp.HelloEvent", "", 0), std::string("qn.zrp.HelloEvent\0\0\0\0\0\0", 23));
  // -2 as a 32-bit little-endian value is fe ff ff ff.
  EXPECT_EQ(EventHeader("t", "ch", -2), std::string("t\0ch\0", 5) + Bytes({0xfe, 0xff, 0xff, 0xff}));
}

// A request socket served in this thread, with a raw REQ client as the front end has one.
class StandInDispatchTest : public ::testing::Test {
 protected:
  // zmqContext_ is declared before the publishers and the client, so it is built before them and
  // destroyed after them.
  StandInDispatchTest()
      : events_(zmqContext_), heartbeats_(zmqContext_), memoryEvents_(zmqContext_), registration_(ServerDescriptor()) {}

  // The steps run in a fixed order: parse, build the context over the fixture's members, fill the
  // handler table, bind the server, then connect the client to the port that was bound.
  void Serve(const std::string& scenarioText) {
    std::string error;
    ASSERT_TRUE(ParseScenario(scenarioText, scenario_, error)) << error;
    // The context is built only after scenario_ is parsed.
    context_ = std::make_unique<StandInContext>(StandInContext{scenario_, scenario_.data, journal_, scheduler_, events_,
                                                               heartbeats_, memoryEvents_, registration_,
                                                               "SOCKET:localhost:1", nullptr, nullptr, {}});
    // The test family answers each GetDeviceInfo with its own Error "No device <name>", so handler
    // answers can be told from override answers.
    AddFamily<qn::zrp::GetDeviceInfo, qn::zrp::GetDeviceInfo::Error>(
        handlers_, [](const qn::zrp::GetDeviceInfo& request, StandInContext&) {
          qn::zrp::GetDeviceInfo::Error error;
          error.set_message("No device " + request.device_name());
          return AnswerWith(error);
        });
    RegisterServerHandlers(handlers_);
    server_ = std::make_unique<RequestServer>(zmqContext_, *context_, handlers_);
    // Port 0 lets the system choose; the chosen endpoint is read back below.
    ASSERT_TRUE(server_->Bind(0));  // a port the system picks
    const std::string endpoint = server_->Socket().get(zmq::sockopt::last_endpoint);
    const std::string port = endpoint.substr(endpoint.rfind(':') + 1);
    // req_relaxed lets the REQ socket send again after a request that got no answer, and
    // req_correlate discards replies that don't belong to the latest request. Together they stop a
    // late answer to a timed-out Ask from being read as the next one's.
    client_.Socket().set(zmq::sockopt::req_relaxed, 1);
    client_.Socket().set(zmq::sockopt::req_correlate, 1);
    client_.Connect("tcp://127.0.0.1:" + port);
  }

  // [type, payload] of the answer; empty when none came while serving for `waitMs`.
  std::vector<std::string> Ask(const std::string& type, const std::string& payload, int waitMs = 10000) {
    // Waits for the connection (a REQ socket has nowhere to queue before it).
    client_.Socket().set(zmq::sockopt::sndtimeo, 10000);
    // The protocol's message is three frames: an empty one, the type name and the payload. The
    // answer comes back in the same shape.
    const std::string frames[] = {"", type, payload};
    for (size_t index = 0; index < 3; ++index) {
      EXPECT_TRUE(client_.Socket().send(zmq::buffer(frames[index]),
                                        index < 2 ? zmq::send_flags::sndmore : zmq::send_flags::none));
    }
    // The server is served in this thread. Each round polls its socket no longer than the
    // scheduler allows, takes in waiting requests, and runs due tasks such as delayed answers. It
    // then checks the client for an answer.
    const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < deadline) {
      zmq::pollitem_t item{server_->Socket().handle(), 0, ZMQ_POLLIN, 0};
      zmq::poll(&item, 1, std::chrono::milliseconds(scheduler_.MillisecondsToNext(10)));
      server_->ReceiveWaiting();
      scheduler_.RunDue();
      std::vector<std::string> frames = client_.ReceiveFrames(0);
      if (!frames.empty()) {
        // An answer of another frame count fails the test but is returned whole, so the caller's
        // size check shows it.
        EXPECT_EQ(frames.size(), 3u);
        if (frames.size() == 3) return {frames[1], frames[2]};
        return frames;
      }
    }
    // Empty means nothing came back before waitMs ran out.
    return {};
  }

  // answer.at(1) throws on a one-frame answer instead of reading past it.
  static std::string ErrorText(const std::vector<std::string>& answer) {
    qn::zrp::Error error;
    EXPECT_TRUE(error.ParseFromString(answer.at(1)));
    return error.message();
  }

  zmq::context_t zmqContext_;
  Scenario scenario_;
  Journal journal_;
  Scheduler scheduler_;
  EventPublisher events_;
  EventPublisher heartbeats_;
  EventPublisher memoryEvents_;
  Registration registration_;
  std::unique_ptr<StandInContext> context_;
  HandlerTable handlers_;
  std::unique_ptr<RequestServer> server_;
  testsupport::RawZmqPeer client_{zmq::socket_type::req};
};

// The request carries only the device name.
std::string DeviceRequest(const std::string& name) {
  qn::zrp::GetDeviceInfo request;
  request.set_device_name(name);
  return request.SerializeAsString();
}

// count 1 makes the override answer only the first request. Its text "refused" comes in the
// family's own GetDeviceInfo.Error.
TEST_F(StandInDispatchTest, NormalHandlingAndTheFamilysOwnError) {
  Serve(R"({"overrides": {"qn.zrp.GetDeviceInfo": {"mode": "error", "text": "refused", "count": 1}}})");
  std::vector<std::string> answer = Ask("qn.zrp.GetDeviceInfo", DeviceRequest("d"));
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "qn.zrp.GetDeviceInfo.Error");
  qn::zrp::GetDeviceInfo::Error error;
  ASSERT_TRUE(error.ParseFromString(answer[1]));
  EXPECT_EQ(error.message(), "refused");
  // The override was for one request only: then the handler answers.
  answer = Ask("qn.zrp.GetDeviceInfo", DeviceRequest("d"));
  ASSERT_EQ(answer.size(), 2u);
  // The second answer is from the handler added in Serve, so the same Error type carries "No
  // device d".
  ASSERT_TRUE(error.ParseFromString(answer[1]));
  EXPECT_EQ(error.message(), "No device d");
}

// The empty payload lacks the required name. 0a 09 announces nine bytes for field 1 with none
// following. Both give the generic parse error, and an unregistered type gives "Unknown request".
TEST_F(StandInDispatchTest, RequestsThatDoNotParseOrAreUnknownGetTheGenericError) {
  Serve("{}");
  const struct {
    const char* type;
    std::string payload;
    const char* text;
  } cases[] = {
      {"qn.zrp.GetDeviceInfo", "", "Cannot parse the request qn.zrp.GetDeviceInfo"},  // required name missing
      {"qn.zrp.GetDeviceInfo", Bytes({0x0a, 0x09}), "Cannot parse the request qn.zrp.GetDeviceInfo"},
      {"qn.zrp.NoSuchRequest", "", "Unknown request qn.zrp.NoSuchRequest"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<std::string> answer = Ask(c.type, c.payload);
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0], "qn.zrp.Error");
    EXPECT_EQ(ErrorText(answer), c.text);
  }
}

// Ping has no Error of its own here, so the override's text "t" comes in the generic qn.zrp.Error.
TEST_F(StandInDispatchTest, AnOwnErrorForAFamilyWithoutOneFallsBackToTheGenericError) {
  Serve(R"({"overrides": {"qn.zrp.Ping": {"mode": "error", "text": "t"}}})");
  const std::vector<std::string> answer = Ask("qn.zrp.Ping", "");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "qn.zrp.Error");
  EXPECT_EQ(ErrorText(answer), "t");
}

// delayMs with no mode keeps the normal Ping.Reply but has the scheduler release it later. start
// is taken before the send, so the measured time covers the whole 150 ms.
TEST_F(StandInDispatchTest, DelayedAnswersComeAfterTheirDelay) {
  Serve(R"({"overrides": {"qn.zrp.Ping": {"delayMs": 150}}})");
  const auto start = Clock::now();
  const std::vector<std::string> answer = Ask("qn.zrp.Ping", "");
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0], "qn.zrp.Ping.Reply");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
}  // namespace standin
