// The channel and device listings of the real pellix program against the stand-in server:
// exact tables on standard output, refusals on standard error, the exit status, and what the
// stand-in was asked.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pellixruns.h"
#include "standin.h"
#include "tabletext.h"
#include "zrprequests.pb.h"

namespace {

using testsupport::ProgramResult;
using testsupport::StandIn;

// Widths of Name, Label and Type in the bordered channel table.
const std::vector<int> kChannelColumns = {45, 45, 25};
// Widths of ID, Name, Label, Type, Application and AID in the device list. The single-device
// record below uses 5 for AID.
const std::vector<int> kDeviceColumns = {4, 36, 33, 17, 15, 4};
// Widths of Channel and Device in both map tables.
const std::vector<int> kMapColumns = {60, 58};

// Names, labels and types chosen so that each sort key gives another order; "hip" sorts after
// the capitals byte by byte. Glove lists a channel the server does not have; Both names a
// running device application and a running QNSDK application.
constexpr char kData[] = R"({
  "channels": [
    {"id": 1, "name": "Head", "label": "b-head", "type": "Alpha"},
    {"id": 2, "name": "Eyes", "label": "c-eyes", "type": "Zeta"},
    {"id": 3, "name": "hip", "label": "a-hip", "type": "Beta"},
    {"id": 4, "name": "Hands", "label": "d-hands", "type": "Gamma"}],
  "devices": [
    {"id": 7, "name": "Tracker", "label": "Head tracker", "type": "tracker", "producers": ["Head", "Eyes"],
     "observers": ["Hands"], "deviceApplicationId": 5},
    {"id": 8, "name": "Glove", "label": "Left glove", "type": "glove", "producers": ["Hands", "Phantom"],
     "qnsdkApplicationId": 9},
    {"id": 9, "name": "Relay", "label": "Relay", "type": "relay", "observers": ["Head"], "deviceApplicationId": 6},
    {"id": -1, "name": "Orphan", "label": "Orphan", "type": "zeta"},
    {"id": 10, "name": "Both", "label": "Both ids", "type": "hybrid", "deviceApplicationId": 5,
     "qnsdkApplicationId": 9}],
  "mappings": {"producers": [{"channel": "Head", "device": "Tracker"}, {"channel": "Hands", "device": "Glove"}],
               "observers": [{"channel": "Head", "device": "Relay"}]}
})";

// The running applications: device application 5 ("TrackerApp"; 6 has exited), QNSDK
// application 9, listed twice (the later entry counts) and an entry with id 0 that names none.
Json::Value ApplicationOverrides() {
  // The replies are built as protobuf messages. Only application 5 is running, so a device naming
  // application 6 is treated as exited.
  qn::zrp::GetDeviceApplicationInfos::Reply devices;
  qn::zrp::DeviceApplicationInfo* application = devices.add_applications();
  application->set_application_id(5);
  application->set_initialized(true);
  qn::descriptors::data::DeviceApplicationDescription* description = application->mutable_description();
  description->set_name("trackerapp");
  description->set_label("TrackerApp");
  description->set_value_4(false);
  description->set_value_5(false);
  description->set_value_6(false);
  description->set_pid(100);
  description->set_value_8(false);
  description->set_host("localhost");
  qn::zrp::GetQNSDKApplicationInfos::Reply sdks;
  // Id 9 comes twice. "Old" is first and "GloveSDK" last, so the device table, which shows
  // GloveSDK, takes the last entry and -e, which shows Old, takes the first. Id 0 "Nobody" matches
  // no device, even Orphan, which has no application.
  for (const auto& [id, name] : {std::pair<uint32_t, const char*>{9, "Old"}, {0, "Nobody"}, {9, "GloveSDK"}}) {
    qn::zrp::QNSDKApplicationInfo* sdk = sdks.add_applications();
    sdk->set_application_id(id);
    sdk->mutable_description()->set_name(name);
    sdk->mutable_description()->set_pid(200);
  }
  Json::Value overrides;
  // "raw" sends the reply as the named message type, with the bytes that Hex gives for the message
  // built above.
  overrides["qn.zrp.GetDeviceApplicationInfos"]["mode"] = "raw";
  overrides["qn.zrp.GetDeviceApplicationInfos"]["typeName"] = "qn.zrp.GetDeviceApplicationInfos.Reply";
  overrides["qn.zrp.GetDeviceApplicationInfos"]["payloadHex"] = Hex(devices);
  overrides["qn.zrp.GetQNSDKApplicationInfos"]["mode"] = "raw";
  overrides["qn.zrp.GetQNSDKApplicationInfos"]["typeName"] = "qn.zrp.GetQNSDKApplicationInfos.Reply";
  overrides["qn.zrp.GetQNSDKApplicationInfos"]["payloadHex"] = Hex(sdks);
  return overrides;
}

// Default level 12, which every command here is allowed at. The protocol test below passes 10 to
// refuse the device listing.
Json::Value Scenario(int protocol = 12) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["data"] = testsupport::ParseJson(kData);
  scenario["overrides"] = ApplicationOverrides();
  return scenario;
}

// Counts requests whose type equals `type` exactly, over everything the world received since it
// started.
size_t CountSent(const StandIn& world, const std::string& type) {
  const std::vector<std::string> sent = world.Requests();
  return static_cast<size_t>(std::count(sent.begin(), sent.end(), type));
}

// Standard error without the line that names the log file when a run creates it.
std::string WithoutLogFileLine(const StandIn& world, const std::string& err) {
  const std::string line = "Logging to " + world.Home() + "/.config/qnzrp/logfile.txt\n";
  // The prefix is removed only when standard error starts with the whole line; otherwise the text
  // is compared as it is.
  return err.compare(0, line.size(), line) == 0 ? err.substr(line.size()) : err;
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // after the banner
  std::string err;
};

// Every case is its own pellix run against the same world, so requests counted afterwards add up
// over all cases. The trace names the command line of a failing case.
void RunCases(const StandIn& world, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const ProgramResult run = world.RunPellix(c.args);
    // exited must hold, so a run killed by a signal fails even if its exit code matched.
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.err, WithoutLogFileLine(world, run.err));
  }
}

// One bordered table: title, header, separator, then the given rows in the given order.
std::string ChannelTable(const std::vector<std::vector<std::string>>& rows) {
  TableText table;
  table.Top().Line("Channels").Row({"Name", "Label", "Type"}, kChannelColumns).Separator();
  for (const auto& row : rows) table.Row(row, kChannelColumns);
  return table.Bottom().Text();
}

// The four channels as the table shows them: name, label, type.
const std::vector<std::string> kHead = {"Head", "b-head", "Alpha"};
const std::vector<std::string> kEyes = {"Eyes", "c-eyes", "Zeta"};
const std::vector<std::string> kHip = {"hip", "a-hip", "Beta"};
const std::vector<std::string> kHands = {"Hands", "d-hands", "Gamma"};

TEST(PellixListingsTest, ChannelsSortByEachKey) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  // Name order is by bytes: Eyes, Hands, Head, then hip, because a capital letter sorts before
  // "h". By label the order is a-hip, b-head, c-eyes, d-hands. By type it is Alpha, Beta, Gamma,
  // Zeta, that is Head, hip, Hands, Eyes.
  RunCases(world, {
      {{"-c"}, 0, ChannelTable({kEyes, kHands, kHead, kHip}), ""},
      {{"-cn"}, 0, ChannelTable({kEyes, kHands, kHead, kHip}), ""},
      {{"-cL"}, 0, ChannelTable({kHip, kHead, kEyes, kHands}), ""},
      {{"--list-channels=type"}, 0, ChannelTable({kHead, kHip, kHands, kEyes}), ""},
  });
  // Four runs and four requests: each listing fetches the channels once.
  EXPECT_EQ(4u, CountSent(world, "qn.zrp.GetChannelInfos"));
}

std::string DeviceTable(const std::vector<std::vector<std::string>>& rows) {
  TableText table;
  table.Top().Line("Devices").Row({"ID", "Name", "Label", "Type", "Application", "AID"}, kDeviceColumns).Separator();
  for (const auto& row : rows) table.Row(row, kDeviceColumns);
  return table.Bottom().Text();
}

// A device with both kinds of application shows its device application.
TEST(PellixListingsTest, DevicesShowTheirApplicationOrExited) {
  // Tracker's application 5 is running and shows its label "TrackerApp". Relay's application 6 is
  // not listed and shows "(exited)". Orphan has no application, shows AID 0 and also "(exited)".
  const std::vector<std::string> tracker = {"7", "Tracker", "Head tracker", "tracker", "TrackerApp", "5"};
  const std::vector<std::string> glove = {"8", "Glove", "Left glove", "glove", "GloveSDK", "9"};
  const std::vector<std::string> relay = {"9", "Relay", "Relay", "relay", "(exited)", "6"};
  const std::vector<std::string> orphan = {"-1", "Orphan", "Orphan", "zeta", "(exited)", "0"};
  const std::vector<std::string> both = {"10", "Both", "Both ids", "hybrid", "TrackerApp", "5"};
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  // By name: Both, Glove, Orphan, Relay, Tracker. By label: "Both ids", "Head tracker", "Left
  // glove", "Orphan", "Relay". By type: glove, hybrid, relay, tracker, zeta. -P prints the same
  // rows as comma-separated lines with no borders.
  RunCases(world, {
      {{"-d"}, 0, DeviceTable({both, glove, orphan, relay, tracker}), ""},
      {{"--list-devices"}, 0, DeviceTable({both, glove, orphan, relay, tracker}), ""},
      {{"-dl"}, 0, DeviceTable({both, tracker, glove, orphan, relay}), ""},
      {{"-dT"}, 0, DeviceTable({glove, both, relay, tracker, orphan}), ""},
      {{"-P", "-d"}, 0,
       "Devices\nID, Name, Label, Type, Application, AID\n10, Both, Both ids, hybrid, TrackerApp, 5\n"
       "8, Glove, Left glove, glove, GloveSDK, 9\n-1, Orphan, Orphan, zeta, (exited), 0\n"
       "9, Relay, Relay, relay, (exited), 6\n7, Tracker, Head tracker, tracker, TrackerApp, 5\n",
       ""},
  });
}

TEST(PellixListingsTest, DeviceListingNeedsProtocolElevenWhileChannelsDoNot) {
  // Level 10 allows the channel listing but is one below the 11 the device listing needs.
  StandIn world(Scenario(10));
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-c"}, 0, ChannelTable({kEyes, kHands, kHead, kHip}), ""},
      {{"-d"}, kFailureStatus, "",
       "error: Server supports protocol version 10, this command (SarvelFrontend::GetDeviceInfos) requires version "
       "11\n"},
  });
  // No GetDeviceInfos was sent, so the level is checked before the request.
  EXPECT_EQ(0u, CountSent(world, "qn.zrp.GetDeviceInfos"));
}

// A one-device record: the device row, then its producer channels, a blank line, and its observer
// channels, each name on a line of its own.
std::string DeviceRecord(const std::vector<std::string>& row, const std::vector<std::string>& producers,
                         const std::vector<std::string>& observers) {
  const std::vector<int> columns = {4, 36, 33, 17, 15, 5};
  TableText table;
  table.Top().Line("Device").Row({"ID", "Name", "Label", "Type", "Application", "AID"}, columns).Separator();
  table.Row(row, columns).Separator().Line("Device Channels:").Separator().Line("Producers:");
  for (const std::string& name : producers) table.Line(name);
  table.Blank().Line("Observers:");
  for (const std::string& name : observers) table.Line(name);
  return table.Bottom().Text();
}

TEST(PellixListingsTest, OneDeviceAndTheDevicesOfAType) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  TableText ofType;
  // -E prints only the names of matching devices. A type with no device still prints the framed
  // title with nothing under it.
  ofType.Top().Line("Devices of Type : tracker").Separator().Line("Tracker").Bottom();
  TableText noneOfType;
  noneOfType.Top().Line("Devices of Type : none").Separator().Bottom();
  RunCases(world, {
      {{"-e", "Tracker"}, 0,
       DeviceRecord({"7", "Tracker", "Head tracker", "tracker", "TrackerApp", "5"}, {"Head", "Eyes"}, {"Hands"}), ""},
      // One device takes the first application with its id; the device table the last.
      {{"-e", "Glove"}, 0,
       DeviceRecord({"8", "Glove", "Left glove", "glove", "Old", "9"}, {"Hands", "Phantom"}, {}), ""},
      // An application that has gone leaves the cell empty; no application at all is AID 0.
      {{"-e", "Relay"}, 0, DeviceRecord({"9", "Relay", "Relay", "relay", "", "6"}, {}, {"Head"}), ""},
      {{"-e", "Orphan"}, 0, DeviceRecord({"-1", "Orphan", "Orphan", "zeta", "", "0"}, {}, {}), ""},
      {{"-e", "Both"}, 0, DeviceRecord({"10", "Both", "Both ids", "hybrid", "TrackerApp", "5"}, {}, {}), ""},
      {{"-E", "tracker"}, 0, ofType.Text(), ""},
      {{"-E", "none"}, 0, noneOfType.Text(), ""},
  });
}

TEST(PellixListingsTest, AFailedDeviceListingStopsTheRun) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  // An unknown device ends the run with the failure status before -l runs.
  RunCases(world, {{{"-e", "Nope", "-l"}, kFailureStatus, "", "error: Failed to get device info for Nope, Unknown device Nope\n"}});
  // Zero GetChannelMappings requests show that -l never ran.
  EXPECT_EQ(0u, CountSent(world, "qn.zrp.GetChannelMappings"));
}

struct Block {
  std::string name;
  std::vector<std::string> producers;
  std::vector<std::string> observers;
};

// The blocks of "--list-device-channels" (kind "Device") or "--list-channel-devices" ("Channel").
std::string Blocks(const std::vector<Block>& blocks, const std::string& kind) {
  TableText table;
  table.Top();
  for (size_t index = 0; index < blocks.size(); ++index) {
    if (index > 0) table.Separator();
    // The kind picks both the title's prefix and the second line of the block.
    table.Line(kind + ": " + blocks[index].name).Line(kind == "Device" ? "Device Channels:" : "Channel Devices:");
    table.Separator().Line("Producers:");
    for (const std::string& name : blocks[index].producers) table.Line(name);
    table.Blank().Line("Observers:");
    for (const std::string& name : blocks[index].observers) table.Line(name);
  }
  return table.Bottom().Text();
}

TEST(PellixListingsTest, ChannelsOfDevicesAndDevicesOfChannels) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-q", "Relay", "Nope", "Tracker"}, 0,
       Blocks({{"Relay", {}, {"Head"}}, {"Tracker", {"Head", "Eyes"}, {"Hands"}}}, "Device"),
       "error: No device with the name Nope\n"},
      {{"-q", "Nope", "None"}, 0, "", "error: No device with the name Nope\nerror: No device with the name None\n"},
      // Glove's "Phantom" is no channel of the server and shows nowhere.
      {{"-p", "Hands", "Phantom", "Head"}, 0,
       Blocks({{"Hands", {"Glove"}, {"Tracker"}}, {"Head", {"Tracker"}, {"Relay"}}}, "Channel"),
       "error: No channel with the name Phantom\n"},
      {{"-p", "Phantom"}, 0, "", "error: No valid channels were requested\nerror: No channel with the name Phantom\n"},
  });
}

TEST(PellixListingsTest, ChannelMapMarksChannelsWithoutProducer) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  TableText map;
  map.Top().Line("Channel Producer Device Map").Row({"Channel", "Device"}, kMapColumns).Separator();
  // Mapped producer rows keep the server's order, Head then Hands. Channels with no producer
  // follow in name order, Eyes then hip, as "Unmapped".
  map.Row({"Head", "Tracker"}, kMapColumns).Row({"Hands", "Glove"}, kMapColumns);
  map.Row({"Eyes", "Unmapped"}, kMapColumns).Row({"hip", "Unmapped"}, kMapColumns).Bottom();
  map.Top().Line("Channel Observer Device Map").Row({"Channel", "Device"}, kMapColumns).Separator();
  // The observer table has no "Unmapped" rows; channels without an observer are left out.
  map.Row({"Head", "Relay"}, kMapColumns).Bottom();
  // The parsable form prints the channel list before the map, although -l came before -c on the
  // command line.
  const std::string parsable =
      "Channels\nName, Label, Type\nEyes, c-eyes, Zeta\nHands, d-hands, Gamma\nHead, b-head, Alpha\nhip, a-hip, Beta\n"
      "Channel Producer Device Map\nChannel, Device\nHead, Tracker\nHands, Glove\nEyes, Unmapped\nhip, Unmapped\n"
      "Channel Observer Device Map\nChannel, Device\nHead, Relay\n";
  RunCases(world, {
      {{"-l"}, 0, map.Text(), ""},
      // The order of the command line does not matter: channels come before the map.
      {{"--parsable-output", "-l", "-c"}, 0, parsable, ""},
  });
}

// Text of a server that would break rows and command the terminal if written raw, and a label
// of 50 two-byte characters: escapes in both forms, and a bordered cut by characters.
TEST(PellixListingsTest, TextOfTheServerCannotForgeRowsOrDriveTheTerminal) {
  // Fifty copies of a two-byte character: 100 bytes but 50 characters, more than the 45-wide Label
  // column.
  const std::string e50 = [] {
    std::string text;
    for (int index = 0; index < 50; ++index) text += "\u00e9";
    return text;
  }();
  Json::Value scenario;
  scenario["protocol"] = 12;
  Json::Value& channels = scenario["data"]["channels"];
  // Each row carries control bytes: a line break, a title sequence ended by BEL, a colour
  // sequence, a carriage return and a tab.
  const std::vector<std::vector<std::string>> given = {
      {"A\nforged row", "x", "t"},
      {"Colour", "\x1b]0;title\x07", "\x1b[31mred\x1b[0m"},
      {"Over\rwrite", e50, "Pose\t2"},
  };
  for (size_t index = 0; index < given.size(); ++index) {
    Json::Value channel;
    channel["id"] = static_cast<int>(index + 1);
    channel["name"] = given[index][0];
    channel["label"] = given[index][1];
    channel["type"] = given[index][2];
    channels.append(channel);
  }
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  // The expected forms: \n, \r and \t as backslash letters, other control bytes as \x and two hex
  // digits, printable text unchanged.
  const std::vector<std::string> forged = {"A\\nforged row", "x", "t"};
  const std::vector<std::string> colour = {"Colour", "\\x1b]0;title\\x07", "\\x1b[31mred\\x1b[0m"};
  const std::vector<std::string> over = {"Over\\rwrite", e50, "Pose\\t2"};
  TableText ofType;
  // The type given to -E is escaped the same way in the title.
  ofType.Top().Line("Devices of Type : x\\ny").Separator().Bottom();
  RunCases(world, {
      {{"-c"}, 0, ChannelTable({forged, colour, over}), ""},
      {{"-P", "-c"}, 0,
       "Channels\nName, Label, Type\nA\\nforged row, x, t\nColour, \\x1b]0;title\\x07, \\x1b[31mred\\x1b[0m\n"
       "Over\\rwrite, " + e50 + ", Pose\\t2\n",
       ""},
      {{"-E", "x\ny"}, 0, ofType.Text(), ""},
  });
}

// A server may take seconds to answer: a request waits up to 15 s for it.
TEST(PellixListingsTest, AnAnswerSecondsLateIsStillAnAnswer) {
  // The reply is held back 3000 ms. The timing check afterwards shows the answer really came late
  // and the run still printed the table.
  constexpr int kLateMs = 3000;
  Json::Value scenario = Scenario();
  scenario["overrides"]["qn.zrp.GetChannelInfos"]["mode"] = "reply";
  scenario["overrides"]["qn.zrp.GetChannelInfos"]["delayMs"] = kLateMs;
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  const auto start = std::chrono::steady_clock::now();
  RunCases(world, {{{"-c"}, 0, ChannelTable({kEyes, kHands, kHead, kHip}), ""}});
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLateMs));
}

// Only a server that needs more than this client's level 12 is incompatible; it is named once
// however many commands of the run look the server up.
TEST(PellixListingsTest, OnlyAServerAboveTheClientsLevelIsWarnedAbout) {
  // The client's level is 12, the version in the warning is the server's minimum, and the
  // environment is named in the text.
  const std::string warning =
      "warning: An incompatible Yavrin Server is running (version 13, expected 12); validate your environment\n";
  const struct {
    int minimumProtocol;
    std::string err;
  } cases[] = {{11, ""}, {12, ""}, {13, warning}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minimumProtocol);
    Json::Value scenario = Scenario();
    scenario["minimumProtocol"] = c.minimumProtocol;
    StandIn world(scenario);
    ASSERT_TRUE(world.Start());
    // -S, -c and -e each reach the server in one run. Because standard error is compared whole,
    // the warning must appear exactly once.
    RunCases(world, {{{"-S", "-c", "-e", "Orphan"}, 0,
                      "Sarvel Server is On (protocol 12)\n" + ChannelTable({kEyes, kHands, kHead, kHip}) +
                          DeviceRecord({"-1", "Orphan", "Orphan", "zeta", "", "0"}, {}, {}),
                      c.err}});
  }
}

}  // namespace
