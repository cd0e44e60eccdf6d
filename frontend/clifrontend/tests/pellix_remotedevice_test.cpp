// The remote headset through the real pellix program, with the stand-in server and the fake
// debug-bridge tool first on PATH: which headset is chosen, what the server is asked, its
// refusal text, and a tool that hangs.
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "recordtext.h"
#include "pellixruns.h"
#include "standin.h"

namespace {

using testsupport::FakeQndb;
using testsupport::ProgramResult;
using testsupport::StandIn;


Json::Value Scenario(const std::string& overrides = "{}", int protocol = 12) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["overrides"] = testsupport::ParseJson(overrides);
  return scenario;
}

// "connect SER1 5555" / "disconnect SER1", in the order the server got them.
std::vector<std::string> HeadsetRequests(const StandIn& world) {
  std::vector<std::string> requests;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"].asString() != "request") continue;
    const std::string type = entry["type"].asString();
    const Json::Value& payload = entry["payload"];
    if (type == "qn.zrp.ConnectRemoteDevice") {
      requests.push_back("connect " + payload["remoteDevice"].asString() + " " +
                         std::to_string(payload["remotePort"].asInt()));
    } else if (type == "qn.zrp.DisconnectRemoteDevice") {
      requests.push_back("disconnect " + payload["remoteDevice"].asString());
    }
  }
  return requests;
}

std::string DeviceListing(const std::vector<std::string>& serials) {
  std::string listing = "List of devices attached\n";
  for (const std::string& serial : serials) listing += serial + "\tdevice\n";
  return listing;
}

struct HeadsetCase {
  std::vector<std::string> connected;
  std::optional<std::string> qnSerial;
  std::vector<std::string> args;
  int status;
  std::string err;  // without the log-file line and the locations
  std::vector<std::string> requests;
};

void RunCases(const std::vector<HeadsetCase>& cases, const std::string& overrides = "{}", int protocol = 12) {
  for (const HeadsetCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("QN_SERIAL=" + c.qnSerial.value_or("(unset)") + " pellix" + command);
    StandIn world(Scenario(overrides, protocol));
    FakeQndb qndb;  // after the stand-in: its folder comes first on PATH
    qndb.Answer("devices", DeviceListing(c.connected));
    ASSERT_TRUE(world.Start());
    testsupport::ProgramOptions options;
    options.env["QN_SERIAL"] = c.qnSerial;
    const ProgramResult run = world.RunPellix(c.args, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_EQ(c.err, WithoutLocations(WithoutLogFileLine(run.err)));
    EXPECT_EQ(c.requests, HeadsetRequests(world));
  }
}

TEST(PellixRemoteDeviceTest, ChoosesTheHeadset) {
  const std::vector<std::string> one = {"SER1"};
  const std::vector<std::string> two = {"SER1", "192.168.1.5:5555"};
  RunCases({
      {one, std::nullopt, {"--connect", "5555"}, 0, "", {"connect SER1 5555"}},
      {one, std::nullopt, {"--disconnect"}, 0, "", {"disconnect SER1"}},
      // Both: the disconnect goes first.
      {one, std::nullopt, {"--disconnect", "--connect", "7"}, 0, "", {"disconnect SER1", "connect SER1 7"}},
      {one, std::nullopt, {"--device", "default", "--connect", "7"}, 0, "", {"connect SER1 7"}},
      {two, std::nullopt, {"--device", "192.168.1.5:5555", "--connect", "7"}, 0, "",
       {"connect 192.168.1.5:5555 7"}},
      {two, std::string("192.168.1.5:5555"), {"--connect", "7"}, 0, "", {"connect 192.168.1.5:5555 7"}},
      // "--device" wins over QN_SERIAL; alone it does nothing.
      {two, std::string("SER1"), {"--device", "192.168.1.5:5555", "--disconnect"}, 0, "",
       {"disconnect 192.168.1.5:5555"}},
      {two, std::nullopt, {"--device", "SER1"}, 0, "", {}},
  });
}

TEST(PellixRemoteDeviceTest, NoHeadsetToUseSendsNothing) {
  const std::vector<std::string> two = {"SER1", "SER2"};
  RunCases({
      {{}, std::nullopt, {"--connect", "7"}, kFailureStatus, "error: No Quendra devices connected.\n", {}},
      {two, std::nullopt, {"--connect", "7"}, kFailureStatus,
       "error: More than one Quendra device connected.  Specify one with QN_SERIAL=<...> or with --device <...>:\n"
       "\n\tSER1\n\tSER2\n",
       {}},
      {two, std::string("SER3"), {"--disconnect"}, kFailureStatus,
       "error: QN_SERIAL refers to 'SER3' which is not currently connected\n", {}},
      // Letter case counts; the detected list ends each name with a line end.
      {two, std::nullopt, {"--device", "ser1", "--connect", "7"}, kFailureStatus,
       "error: No available Quendra device found matching 'ser1'.\nDetected devices:\n\tSER1\n\tSER2\n\n", {}},
      {{}, std::nullopt, {"--device", "SER1", "--disconnect"}, kFailureStatus,
       "error: No available Quendra device found matching 'SER1'.\n", {}},
  });
}

TEST(PellixRemoteDeviceTest, ServerRefusals) {
  const std::vector<std::string> one = {"SER1"};
  RunCases({{one, std::nullopt, {"--connect", "7"}, kFailureStatus, "error: headset is busy\n", {"connect SER1 7"}},
            // A failed disconnect stops the connect.
            {one, std::nullopt, {"--disconnect", "--connect", "7"}, kFailureStatus, "error: not connected\n",
             {"disconnect SER1"}}},
           R"({"qn.zrp.ConnectRemoteDevice": {"mode": "protocolError", "text": "headset is busy"},
               "qn.zrp.DisconnectRemoteDevice": {"mode": "protocolError", "text": "not connected"}})");
  // An empty reason fails without a word.
  RunCases({{one, std::nullopt, {"--connect", "7"}, kFailureStatus, "", {"connect SER1 7"}}},
           R"({"qn.zrp.ConnectRemoteDevice": {"mode": "protocolError", "text": ""}})");
  RunCases({{one, std::nullopt, {"--connect", "7"}, kFailureStatus,
             "E Unexpected message received, wanted qn.zrp.ConnectRemoteDevice.Reply or qn.zrp.Error or qn.zrp.Error "
             "got qn.zrp.Ping.Reply\nE Failed to connect remote device SER1, failed to send message\n",
             {"connect SER1 7"}}},
           R"({"qn.zrp.ConnectRemoteDevice": {"mode": "wrongType"}})");
  RunCases({{one, std::nullopt, {"--disconnect"}, kFailureStatus,
             "error: Server supports protocol version 1, this command (SarvelFrontend::DisconnectRemoteDevice) "
             "requires version 2\n",
             {}}},
           "{}", 1);
}

// A headset is named by its whole serial: one that only begins with the name given is another
// headset, and the server is asked nothing.
TEST(PellixRemoteDeviceTest, APartOfASerialNamesNoHeadset) {
  const std::vector<std::string> longer = {"SER12"};
  RunCases({
      {longer, std::nullopt, {"--device", "SER1", "--connect", "7"}, kFailureStatus,
       "error: No available Quendra device found matching 'SER1'.\nDetected devices:\n\tSER12\n\n", {}},
      {longer, std::nullopt, {"--device", "SER123", "--disconnect"}, kFailureStatus,
       "error: No available Quendra device found matching 'SER123'.\nDetected devices:\n\tSER12\n\n", {}},
  });
}

// A tool that never answers is ended after its time-out and the command fails, instead of
// hanging pellix. The bound is read in the failure, which names the time-out that ended the
// tool; the run's own time-out only guards against a hang.
TEST(PellixRemoteDeviceTest, AHungToolFailsInBoundedTime) {
  StandIn world(Scenario());
  FakeQndb qndb;
  // exec: the process pellix kills is the one that holds the pipes.
  ASSERT_TRUE(testsupport::WriteFileText(qndb.ToolPath(), "#!/bin/sh\nexec sleep 600\n"));
  ASSERT_EQ(0, chmod(qndb.ToolPath().c_str(), 0755));
  ASSERT_TRUE(world.Start());
  testsupport::ProgramOptions options;
  options.env["QN_SERIAL"] = std::nullopt;
  options.timeoutMs = 120000;
  for (const auto& args : {std::vector<std::string>{"--connect", "7"},
                           std::vector<std::string>{"--device", "SER1", "--disconnect"}}) {
    SCOPED_TRACE(args.front());
    const ProgramResult run = world.RunPellix(args, options);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    const std::string hung = "error: Failed to run qndb: '" + qndb.ToolPath() +
                             " devices' did not finish within 20000 ms; it was ended\n";
    const std::string failed = args.front() == "--device"
                                   ? "error: Failed to talk to qndb.  (Try 'qndb kill-server' if this situation continues.)\n"
                                   : "error: Failed to talk to qndb.\n";
    EXPECT_EQ(hung + failed, WithoutLocations(WithoutLogFileLine(run.err)));
  }
  EXPECT_TRUE(HeadsetRequests(world).empty());
}

}  // namespace
