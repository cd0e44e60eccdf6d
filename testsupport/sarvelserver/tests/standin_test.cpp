// The stand-in server as a process, seen by a raw ZeroMQ client as the front end would see it.
#include <signal.h>

#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "rawzmqpeer.h"
#include "standin.h"
#include "zrp.pb.h"
#include "zrpevents.pb.h"
#include "zrprequests.pb.h"

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;
// The longest wait for something that is to happen: a guard against a hang only. A sanitized
// stand-in on a busy machine has taken over 5 s to start listening.
constexpr int kWaitMs = 30000;

std::string Endpoint(const std::string& address) {
  return "tcp://127.0.0.1:" + address.substr(address.rfind(':') + 1);
}

// A REQ client as the front end's: relaxed and correlating, so one silent request does not
// block the next.
class Client {
 public:
  explicit Client(const std::string& address) : peer_(zmq::socket_type::req) {
    // req_relaxed allows a new send while a reply is still owed. req_correlate makes a late reply
    // to an abandoned request get dropped instead of read as the next answer. The send timeout
    // keeps a test from hanging on a server that is gone.
    peer_.Socket().set(zmq::sockopt::req_relaxed, 1);
    peer_.Socket().set(zmq::sockopt::req_correlate, 1);
    peer_.Socket().set(zmq::sockopt::sndtimeo, kWaitMs);
    peer_.Connect(Endpoint(address));
  }
  // The answer's [identity, type, payload]; empty when none came in time.
  std::vector<std::string> Ask(const std::vector<std::string>& frames, int timeoutMs = kWaitMs) {
    for (size_t index = 0; index < frames.size(); ++index) {
      // Sent as one multipart message: every frame but the last carries sndmore.
      const auto more = index + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
      EXPECT_TRUE(peer_.Socket().send(zmq::buffer(frames[index]), more));
    }
    return peer_.ReceiveFrames(timeoutMs);
  }
  std::vector<std::string> Ask(const std::string& type, const std::string& payload = "", int timeoutMs = kWaitMs) {
    // The request shape the server expects: an empty identity, the type name and the payload.
    return Ask({"", type, payload}, timeoutMs);
  }

 private:
  RawZmqPeer peer_;
};

// A subscriber that checks every event's header frame on the way.
class Listener {
 public:
  Listener(const std::string& address, const std::string& topic) : peer_(zmq::socket_type::sub) {
    // ZeroMQ subscriptions match a prefix of the first frame, so qn.zrp takes every type name that
    // begins with it.
    peer_.Socket().set(zmq::sockopt::subscribe, topic);
    peer_.Connect(Endpoint(address));
  }
  // The payload of the next event of `typeName`, skipping others; nullopt at the deadline.
  std::optional<std::string> WaitFor(const std::string& typeName, int timeoutMs = kWaitMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Each receive waits only for what is left of the deadline. The added millisecond keeps the
      // truncated remainder from being zero.
      const std::vector<std::string> frames = peer_.ReceiveFrames(static_cast<int>(left.count()) + 1);
      if (frames.empty()) continue;
      EXPECT_EQ(frames.size(), 2u);
      const std::string& header = frames[0];
      const size_t typeEnd = header.find('\0');
      EXPECT_NE(typeEnd, std::string::npos);
      // Type, NUL, empty channel name, NUL, channel index 0 in four bytes.
      EXPECT_EQ(header.substr(typeEnd), std::string(6, '\0'));
      // Other types are skipped. The size check keeps an event with the wrong frame count, already
      // reported above, from being indexed at frames[1].
      if (header.substr(0, typeEnd) == typeName && frames.size() == 2) return frames[1];
    }
    return std::nullopt;
  }

 private:
  RawZmqPeer peer_;
};

// Splits at every tab, so n tabs give n+1 fields and adjacent tabs give an empty field. The last
// field keeps what follows the final tab, a newline included: "a\tb\n" gives "a" and "b\n".
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab = line.find('\t'); tab != std::string::npos; start = tab + 1, tab = line.find('\t', start)) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Uses a fresh client. An empty text stands for no usable answer.
std::string EventAddress(StandIn& server) {
  Client client(server.Address());
  const std::vector<std::string> answer = client.Ask("qn.zrp.GetServerEventAddress");
  qn::zrp::GetServerEventAddress::Reply reply;
  if (answer.size() != 3 || !reply.ParseFromString(answer[2])) return "";
  return reply.address();
}

TEST(StandInServerTest, RegistersItsLineAndAnswersTheEventAddress) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::string text = server.RegistryText();
  ASSERT_EQ(text.back(), '\n');
  // The line is seven tab-separated fields that end in a newline, and the newline is dropped
  // before splitting.
  const std::vector<std::string> fields = Fields(text.substr(0, text.size() - 1));
  ASSERT_EQ(fields.size(), 7u) << text;
  EXPECT_EQ(fields[0], "SarvelServer");
  EXPECT_EQ(fields[1], server.Address());
  EXPECT_EQ(fields[2], std::to_string(server.Pid()));
  EXPECT_EQ(fields[3].rfind("SOCKET:localhost:", 0), 0u);
  EXPECT_EQ(fields[4].rfind("SOCKET:localhost:", 0), 0u);
  EXPECT_EQ(fields[5], "12");
  EXPECT_EQ(fields[6], "2");

  Client client(server.Address());
  const std::vector<std::string> answer = client.Ask("qn.zrp.GetServerEventAddress");
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1], "qn.zrp.GetServerEventAddress.Reply");
  qn::zrp::GetServerEventAddress::Reply reply;
  ASSERT_TRUE(reply.ParseFromString(answer[2]));
  EXPECT_EQ(reply.address().rfind("SOCKET:localhost:", 0), 0u);
  EXPECT_NE(reply.address(), server.Address());
  // The single request sent is the only one journaled, and the event address must differ from the
  // request address.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"qn.zrp.GetServerEventAddress"});
}

TEST(StandInServerTest, JournalsItsStartAndEveryRequestInOrder) {
  StandIn server;
  ASSERT_TRUE(server.Start(10000, {"--clear-manifests", "-m", "a b.json"}));
  Client client(server.Address());
  qn::zrp::GetDeviceInfo request;
  request.set_device_name("dev");
  client.Ask("qn.zrp.Ping");
  client.Ask("qn.zrp.GetDeviceInfo", request.SerializeAsString());
  ASSERT_TRUE(server.WaitForAnswers("qn.zrp.GetDeviceInfo", 1, kWaitMs));

  const std::vector<Json::Value> journal = server.Journal();
  ASSERT_FALSE(journal.empty());
  const Json::Value& start = journal.front();
  EXPECT_EQ(start["event"].asString(), "start");
  EXPECT_EQ(start["pid"].asInt64(), server.Pid());
  // argv holds the program and the three options, so index 3 is the manifest path with its blank
  // kept inside one argument.
  ASSERT_EQ(start["argv"].size(), 4u);
  EXPECT_EQ(start["argv"][3].asString(), "a b.json");
  EXPECT_EQ(start["env"]["HOME"].asString(), server.Home());
  EXPECT_EQ(start["env"]["QN_ZRP_ADDRESS"].asString(), server.Address());
  EXPECT_FALSE(start["cwd"].asString().empty());
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"qn.zrp.Ping", "qn.zrp.GetDeviceInfo"}));
  // With a wait of 0 this only checks what the journal already holds, which the wait for the
  // answer above has made complete. The payload is journaled as the hex of the serialized request.
  const auto unknown = server.WaitForJournalEntry(
      [](const Json::Value& entry) { return entry["type"].asString() == "qn.zrp.GetDeviceInfo"; }, 0);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_EQ((*unknown)["payloadHex"].asString(), "0a03646576");
}

TEST(StandInServerTest, PublishesHelloStartedAndHeartbeat) {
  // 20 ms periods make every event come well within the wait.
  StandIn server(R"({"hello": {"periodMs": 20}, "heartbeat": {"periodMs": 20}, "started": {"periodMs": 20}})");
  ASSERT_TRUE(server.Start());
  Listener events(EventAddress(server), "qn.zrp");
  const std::optional<std::string> hello = events.WaitFor("qn.zrp.HelloEvent");
  ASSERT_TRUE(hello.has_value());
  EXPECT_TRUE(qn::zrp::HelloEvent().ParseFromString(*hello));
  const std::optional<std::string> started = events.WaitFor("qn.zrp.ServerStartedEvent");
  ASSERT_TRUE(started.has_value());
  qn::zrp::ServerStartedEvent startedEvent;
  ASSERT_TRUE(startedEvent.ParseFromString(*started));
  EXPECT_EQ(startedEvent.address(), server.Address());

  // Heartbeats come from their own publisher, the registry line's fourth field, not from the event
  // address.
  Listener heartbeats(Fields(server.RegistryText())[3], "qn.zrp.ServerHeartbeat");
  const std::optional<std::string> heartbeat = heartbeats.WaitFor("qn.zrp.ServerHeartbeat");
  ASSERT_TRUE(heartbeat.has_value());
  EXPECT_TRUE(qn::zrp::ServerHeartbeat().ParseFromString(*heartbeat));
}

TEST(StandInServerTest, KillServerRepliesAnnouncesTheStopRemovesTheLineAndExits) {
  StandIn server(R"({"hello": {"periodMs": 20}})");
  ASSERT_TRUE(server.Start());
  Listener events(EventAddress(server), "qn.zrp");
  ASSERT_TRUE(events.WaitFor("qn.zrp.HelloEvent").has_value());  // subscribed from here on
  Client client(server.Address());
  const std::vector<std::string> answer = client.Ask("qn.zrp.KillServer");
  ASSERT_EQ(answer.size(), 3u);
  EXPECT_EQ(answer[1], "qn.zrp.KillServer.Reply");
  EXPECT_EQ(answer[2], "");
  EXPECT_TRUE(events.WaitFor("qn.zrp.ServerStoppingEvent").has_value());
  // Exit code 0 and a removed registry line together mean a clean shutdown after the announced
  // stop.
  EXPECT_EQ(server.WaitForExit(kWaitMs), 0);
  EXPECT_FALSE(server.IsRegistered());
}

TEST(StandInServerTest, SigtermRemovesTheLineAndExits) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
  EXPECT_EQ(server.WaitForExit(kWaitMs), 0);
  EXPECT_FALSE(server.IsRegistered());
  // After SIGTERM the registry is empty, not merely without this line.
  EXPECT_EQ(server.RegistryText(), "");
}

// Each case turns off one step of the kill. Without a reply the client gives up after 500 ms. When
// the server stays up, a Ping shows it still serves; req_relaxed lets the client send despite the
// unanswered kill.
TEST(StandInServerTest, KillKnobs) {
  const struct {
    const char* scenario;
    bool replies;
    bool exits;
    bool staysRegistered;
  } cases[] = {
      {R"({"kill": {"reply": false}})", false, true, false},
      {R"({"kill": {"exit": false}})", true, false, true},
      {R"({"kill": {"unregister": false}})", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scenario);
    StandIn server(c.scenario);
    ASSERT_TRUE(server.Start());
    Client client(server.Address());
    const std::vector<std::string> answer = client.Ask("qn.zrp.KillServer", "", c.replies ? kWaitMs : 500);
    EXPECT_EQ(answer.size(), c.replies ? 3u : 0u);
    if (c.exits) {
      EXPECT_EQ(server.WaitForExit(kWaitMs), 0);
    } else {
      EXPECT_EQ(client.Ask("qn.zrp.Ping").size(), 3u);  // still serving
      EXPECT_TRUE(server.IsRunning());
    }
    EXPECT_EQ(server.IsRegistered(), c.staysRegistered);
  }
}

// A missing frame and an extra frame both count as malformed; only a request of exactly three
// frames is dispatched by type.
TEST(StandInServerTest, UnknownAndMalformedRequestsGetTheGenericError) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  Client client(server.Address());
  const struct {
    std::vector<std::string> frames;
    const char* text;
  } cases[] = {
      {{"", "qn.zrp.NoSuchRequest", ""}, "Unknown request qn.zrp.NoSuchRequest"},
      {{"", "qn.zrp.Ping"}, "Malformed request: expected 3 frames"},
      {{"", "qn.zrp.GetServerEventAddress", "", "extra"}, "Malformed request: expected 3 frames"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<std::string> answer = client.Ask(c.frames);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[1], "qn.zrp.Error");
    qn::zrp::Error error;
    ASSERT_TRUE(error.ParseFromString(answer[2]));
    EXPECT_EQ(error.message(), c.text);
  }
}

TEST(StandInServerTest, OverridesShapeTheAnswers) {
  // Each override replaces the normal answer of one request type. The expected payload holds the %
  // text unchanged, so it is sent as given and not used as a format.
  StandIn server(R"({"overrides": {
      "qn.zrp.GetServerEventAddress": {"mode": "protocolError", "text": "%s%n refused"},
      "qn.zrp.Ping": {"mode": "wrongType"},
      "qn.zrp.GetProtocolVersion": {"mode": "missingField", "field": 2},
      "qn.zrp.GetVersion": {"mode": "missingField"},
      "qn.zrp.GetDataPath": {"mode": "raw", "typeName": "qn.zrp.GetDataPath.Reply", "payloadHex": "0a012f"},
      "qn.zrp.GetServerHeartbeatEventAddress": {"mode": "silence"},
      "qn.zrp.KillServer": {"delayMs": 300, "mode": "protocolError", "text": "later"}
    }})");
  ASSERT_TRUE(server.Start());
  const struct {
    const char* request;
    const char* type;
    std::string payload;
  } cases[] = {
      {"qn.zrp.GetServerEventAddress", "qn.zrp.Error", Bytes({0x0a, 0x0c}) + "%s%n refused"},
      {"qn.zrp.Ping", "qn.zrp.Ping.Reply", ""},
      {"qn.zrp.GetProtocolVersion", "qn.zrp.GetProtocolVersion.Reply", Bytes({0x08, 0x0c})},
      {"qn.zrp.GetVersion", "qn.zrp.GetVersion.Reply", ""},
      {"qn.zrp.GetDataPath", "qn.zrp.GetDataPath.Reply", "\x0a\x01/"},
  };
  Client client(server.Address());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::vector<std::string> answer = client.Ask(c.request);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer[1], c.type);
    EXPECT_EQ(answer[2], c.payload);
  }
  // Silence means no answer within 300 ms, yet the journal still records an answer marked silent.
  EXPECT_TRUE(client.Ask("qn.zrp.GetServerHeartbeatEventAddress", "", 300).empty());
  EXPECT_TRUE(server.WaitForJournalEntry(
      [](const Json::Value& entry) {
        return entry["event"].asString() == "answer" && entry["silent"].asBool() &&
               entry["request"].asString() == "qn.zrp.GetServerHeartbeatEventAddress";
      },
      kWaitMs));
  const auto start = Clock::now();
  // The delayed override must take at least its 300 ms, and because it is overridden it does not
  // stop the server.
  const std::vector<std::string> late = client.Ask("qn.zrp.KillServer");
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  ASSERT_EQ(late.size(), 3u);
  EXPECT_EQ(late[1], "qn.zrp.Error");
  EXPECT_TRUE(server.IsRunning());  // an overridden kill request is not a kill
}

TEST(StandInServerTest, RegistrationKnobs) {
  {
    StandIn server(R"({"registration": {"register": false}})");
    ASSERT_TRUE(server.Start());
    // Once it answers, it would have registered already.
    EXPECT_EQ(Client(server.Address()).Ask("qn.zrp.Ping").size(), 3u);
    EXPECT_FALSE(server.IsRegistered());
  }
  {
    StandIn server(R"({"registration": {"delayMs": 400}})");
    const auto start = Clock::now();
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(server.WaitForRegistered(true, kWaitMs));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
  }
  {
    // name, protocol and minimumProtocol show up as fields 0, 5 and 6. The text is not trimmed
    // here, so the last field keeps its newline.
    StandIn server(R"({"name": "other", "protocol": 9, "minimumProtocol": 13,
                       "registration": {"memoryEventAddress": "SOCKET:localhost:1"}})");
    ASSERT_TRUE(server.Start());
    const std::vector<std::string> fields = Fields(server.RegistryText());
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[0], "other");
    EXPECT_EQ(fields[4], "SOCKET:localhost:1");
    EXPECT_EQ(fields[5], "9");
    EXPECT_EQ(fields[6], "13\n");
  }
}

TEST(StandInServerTest, EventKnobs) {
  // Hello and heartbeat are disabled, and the eventAddress knob changes only the answered address.
  // The real publisher is therefore taken from the listening journal entry.
  StandIn server(R"({"hello": {"enabled": false}, "heartbeat": {"enabled": false},
                     "started": {"periodMs": 20, "address": "SOCKET:localhost:1"},
                     "eventAddress": "NONE:"})");
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(EventAddress(server), "NONE:");
  const std::string eventAddress = server.WaitForJournalEntry(
      [](const Json::Value& entry) { return entry["event"].asString() == "listening"; }, 0)->get("eventAddress", "").asString();
  Listener events(eventAddress, "qn.zrp");
  Listener heartbeats(Fields(server.RegistryText())[3], "qn.zrp");
  const std::optional<std::string> started = events.WaitFor("qn.zrp.ServerStartedEvent");
  ASSERT_TRUE(started.has_value());
  qn::zrp::ServerStartedEvent startedEvent;
  ASSERT_TRUE(startedEvent.ParseFromString(*started));
  EXPECT_EQ(startedEvent.address(), "SOCKET:localhost:1");
  // Started events come every 20 ms meanwhile, so the listener is connected throughout.
  EXPECT_FALSE(events.WaitFor("qn.zrp.HelloEvent", 600).has_value());
  EXPECT_FALSE(heartbeats.WaitFor("qn.zrp.ServerHeartbeat", 600).has_value());
}

TEST(StandInServerTest, BarePortAddressMeansLocalhost) {
  StandIn server;
  // The address variable holds only a port, and the registry line must still show the full address
  // the fixture reports.
  ScopedEnv port("QN_ZRP_ADDRESS", std::to_string(server.Port()));
  ASSERT_TRUE(server.Start());
  EXPECT_EQ(Fields(server.RegistryText())[1], server.Address());
}

TEST(StandInServerTest, VersionOption) {
  // world prepares the scenario environment but starts no server. With the scenario variable
  // removed, -v prints the built-in text. Neither run sends a request.
  StandIn world(R"({"version": {"out": "9.9\n", "err": "warn\n", "exitCode": 3}})");
  const std::string program = StandInDirectory() + "/SarvelServer";
  const ProgramResult custom = RunProgram(program, {"-v"});
  EXPECT_EQ(custom.exitCode, 3);
  EXPECT_EQ(custom.out, "9.9\n");
  EXPECT_EQ(custom.err, "warn\n");
  ProgramOptions options;
  options.env["SARVEL_STANDIN_SCENARIO"] = std::nullopt;
  const ProgramResult plain = RunProgram(program, {"-v"}, options);
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.out, "Sarvel Server (stand-in) version 1.0.0\n");
  EXPECT_TRUE(world.Requests().empty());
}

// The filler after the version text ends when its bytes are out or when its reader is gone,
// never by itself otherwise, and the journal says how it ended.
TEST(StandInServerTest, VersionFillerEndsOnlyWhenItsBytesAreOutOrItsReaderIsGone) {
  struct Case {
    const char* scenario;
    ProgramOptions::Output stdoutTarget;
    size_t outBytes;
    std::string outError;
  };
  // With outBytes -1 and a stdout pipe nobody reads, the filler writes until the write fails. The
  // journal then shows Broken pipe, with outBytes read as 0.
  const Case cases[] = {
      {R"({"version": {"out": "", "outBytes": 10000, "errBytes": 5000}})", ProgramOptions::Output::kCaptured, 10000,
       ""},
      {R"({"version": {"out": "", "outBytes": -1, "errBytes": 5000}})", ProgramOptions::Output::kPipeWithoutReader, 0,
       "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    StandIn world(c.scenario);
    ProgramOptions options;
    options.stdoutTarget = c.stdoutTarget;
    const ProgramResult run = RunProgram(StandInDirectory() + "/SarvelServer", {"-v"}, options);
    EXPECT_EQ(0, run.exitCode) << run.err.substr(0, 200);
    EXPECT_EQ(std::string(5000, '.'), run.err);
    std::optional<Json::Value> end;
    for (const Json::Value& entry : world.Journal()) {
      if (entry["event"].asString() == "versionEnd") end = entry;
    }
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(c.outBytes, (*end)["outBytes"].asUInt64());
    EXPECT_EQ(c.outError, (*end)["outError"].asString());
    EXPECT_EQ(5000u, (*end)["errBytes"].asUInt64());
    EXPECT_EQ("", (*end)["errError"].asString());
    // Only captured stdout can be compared; the pipe without a reader leaves no output.
    if (c.stdoutTarget == ProgramOptions::Output::kCaptured) {
      EXPECT_EQ(std::string(c.outBytes, '.'), run.out);
    }
  }
}

// The running server holds the port, so a second start with the fixture's environment exits 3,
// while setup errors exit 2. No case may disturb the first server's registration.
TEST(StandInServerTest, RefusesABadSetup) {
  StandIn running;
  ASSERT_TRUE(running.Start());
  const std::string program = StandInDirectory() + "/SarvelServer";
  const struct {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    int exitCode;
  } cases[] = {
      {"a misspelt knob", {{"SARVEL_STANDIN_SCENARIO", running.Home() + "/bad.json"}}, 2},
      {"a remote address", {{"QN_ZRP_ADDRESS", "SOCKET:example.com:17975"}}, 2},
      {"an unusable address", {{"QN_ZRP_ADDRESS", "abc"}}, 2},
      {"a port in use", {}, 3},
  };
  // periodMS differs from the periodMs knob only in case, and it must still be refused as an
  // unknown knob.
  ASSERT_TRUE(WriteFileText(running.Home() + "/bad.json", R"({"hello": {"periodMS": 5}})"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramOptions options;
    options.env = c.env;
    options.timeoutMs = 10000;
    const ProgramResult result = RunProgram(program, {}, options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  }
  EXPECT_TRUE(running.IsRegistered());
}

TEST(StandInFixtureTest, EndsTheStandInsLaunchedInItsWorld) {
  pid_t launched = 0;
  {
    StandIn world;
    // Launched from PATH and left running, as `pellix -s` leaves a server.
    const ProgramResult shell = RunProgram("/bin/sh", {"-c", "SarvelServer </dev/null >/dev/null 2>&1 &"});
    ASSERT_EQ(shell.exitCode, 0);
    const auto listening = world.WaitForJournalEntry(
        [](const Json::Value& entry) { return entry["event"].asString() == "listening"; }, kWaitMs);
    ASSERT_TRUE(listening.has_value());
    launched = static_cast<pid_t>((*listening)["pid"].asInt64());
    EXPECT_TRUE(world.WaitForRegistered(true, kWaitMs));
  }
  EXPECT_FALSE(IsProcessRunning(launched));
}

TEST(StandInFixtureTest, EndProcessLeavesAProcessOfAnotherNameAlone) {
  // echo $! prints the background pid. Under the default expected name the sleep is left running
  // and false is returned; naming it sleep ends it.
  const ProgramResult shell = RunProgram("/bin/sh", {"-c", "sleep 30 </dev/null >/dev/null 2>&1 & echo $!"});
  const pid_t sleeper = static_cast<pid_t>(std::stol(shell.out));
  EXPECT_FALSE(EndProcess(sleeper, 100));
  EXPECT_TRUE(IsProcessRunning(sleeper));
  EXPECT_TRUE(EndProcess(sleeper, kWaitMs, "sleep"));
  EXPECT_FALSE(IsProcessRunning(sleeper));
}

}  // namespace
}  // namespace testsupport
