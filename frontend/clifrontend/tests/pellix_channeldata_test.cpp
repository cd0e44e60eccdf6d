// "--list-channel-data" of the real pellix program against the stand-in server: the exact table
// (bordered and parsable) with samples of several types and override rows, the channels the
// server does not have, the failures, and what the stand-in was asked.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pellixruns.h"
#include "standin.h"
#include "tabletext.h"

namespace {

using testsupport::ProgramResult;
using testsupport::StandIn;

// Widths of the Channel and Data columns, given to the header and to every row of the bordered
// table.
const std::vector<int> kColumns = {60, 58};

// Samples in an order of their own (the rows follow it), one channel with none, four channels
// that hold overrides: one set, one refused, one empty and one the server has no entry for.
constexpr char kData[] = R"({
  "channels": [
    {"id": 1, "name": "Head", "override": true}, {"id": 2, "name": "Eyes"}, {"id": 3, "name": "Count"},
    {"id": 4, "name": "Blank"}, {"id": 5, "name": "Mystery", "override": true},
    {"id": 6, "name": "Gaze", "override": true}, {"id": 7, "name": "Clock", "override": true},
    {"id": 8, "name": "Level"}, {"id": 9, "name": "Quiet"}],
  "channelData": [
    {"channel": "Level", "type": "qn.ch.Vec3ChannelDataEvent", "fields": {"x": "nan", "y": "-inf", "z": 1234567}},
    {"channel": "Head", "type": "qn.ch.TransformChannelDataEvent",
     "fields": {"transform": {"position": [1, 2, 3], "rotation": [1, 0, 0, 0]},
                "absolute_position": true, "absolute_orientation": true}},
    {"channel": "Eyes", "type": "qn.ch.QuatChannelDataEvent", "fields": {"x": 0, "y": 0, "z": 0, "w": 1}},
    {"channel": "Count", "type": "qn.ch.IntegerChannelDataEvent", "fields": {"value": -42}},
    {"channel": "Blank", "type": "qn.ch.IntegerChannelDataEvent"},
    {"channel": "Mystery", "type": "qn.ch.Mystery", "payloadHex": "082a"},
    {"channel": "Gaze", "type": "qn.ch.EyeTrackingStateDataEvent",
     "fields": {"fixation_confidence": 0.5, "left_blink": true}},
    {"channel": "Clock", "type": "qn.ch.TimestampChannelDataEvent", "fields": {"timestamp": 18446744073709551615}}],
  "absoluteData": {
    "Head": {"type": "qn.ch.Vec3ChannelDataEvent", "fields": {"x": 0.5, "y": 2, "z": 3}},
    "Gaze": {"error": "Override locked by Tracker"},
    "Mystery": {}}
})";

// The integer 1234567 is expected as 1.23457e+06, six significant digits, while the strings "nan"
// and "-inf" come out as words.
const std::vector<std::string> kLevel = {"Level", "(nan, -inf, 1.23457e+06)"};
// The expected text keeps the blank after the last flag, and shows the rotation [1, 0, 0, 0]
// followed by "~(0, -0, 0)".
const std::vector<std::string> kHead = {
    "Head", "pos=(1, 2, 3),rot=[1, 0, 0, 0]~(0, -0, 0) absolute_position=1 absolute_orientation=1 "};
// An override row takes its channel's name plus " (override)" and comes right after that channel's
// own row.
const std::vector<std::string> kHeadOverride = {"Head (override)", "(0.5, 2, 3)"};
// The fields x, y, z, w = 0, 0, 0, 1 are expected with w first: [1, 0, 0, 0].
const std::vector<std::string> kEyes = {"Eyes", "[1, 0, 0, 0]=(0, -0, 0)"};
const std::vector<std::string> kCount = {"Count", "-42"};
// Blank's sample has no fields, so its Data cell is expected to be empty.
const std::vector<std::string> kBlank = {"Blank", ""};
// The hex dump of an unknown sample holds a line feed and a tab: written as escapes, its row
// stays one line.
const std::vector<std::string> kMystery = {"Mystery", "qn.ch.Mystery: < 08 2a\\n\\t.* >"};
// Only the fields the sample holds appear, each followed by a blank.
const std::vector<std::string> kGaze = {"Gaze", "fixation_confidence=0.5 left_blink=1 "};
// A refused override shows the server's error text in place of data.
const std::vector<std::string> kGazeOverride = {"Gaze (override)", "Override locked by Tracker"};
// 18446744073709551615 is the largest 64-bit unsigned value; it is expected in full, with no
// rounding.
const std::vector<std::string> kClock = {"Clock", "18446744073709551615"};

// Protocol 12 by default; the old-server test passes 3 so that the version check refuses the
// command.
Json::Value Scenario(int protocol = 12) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["data"] = testsupport::ParseJson(kData);
  return scenario;
}

// The table pellix is expected to print. With closed false the bottom border is left off, as when
// a failed request stops the output partway through the rows.
std::string Bordered(const std::vector<std::vector<std::string>>& rows, bool closed = true) {
  TableText table;
  table.Top().Line("Current Channel Data").Separator().Row({"Channel", "Data"}, kColumns).Separator();
  for (const auto& row : rows) table.Row(row, kColumns);
  if (closed) table.Bottom();
  return table.Text();
}

// The -P form: the same title, header and rows, without borders, with cells joined by ", ".
std::string Parsable(const std::vector<std::vector<std::string>>& rows) {
  std::string text = "Current Channel Data\nChannel, Data\n";
  for (const auto& row : rows) text += row[0] + ", " + row[1] + "\n";
  return text;
}

// Standard error without the line that names the log file when a run creates it.
std::string Err(const StandIn& world, const ProgramResult& run) {
  // Strips the log-file line only when it starts the text, so every other line of standard error
  // still counts in the comparison.
  const std::string line = "Logging to " + world.Home() + "/.config/qnzrp/logfile.txt\n";
  return run.err.compare(0, line.size(), line) == 0 ? run.err.substr(line.size()) : run.err;
}

// The journalled requests of one type: their readable payloads, in order.
std::vector<Json::Value> Sent(const StandIn& world, const std::string& type) {
  // The journal belongs to the world and grows across runs, so a later run's requests are appended
  // after earlier ones.
  std::vector<Json::Value> sent;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"] == "request" && entry["type"] == type) sent.push_back(entry);
  }
  return sent;
}

Json::Value Names(const std::vector<std::string>& names) {
  // Starting from arrayValue makes an empty name list compare as an empty array rather than as
  // null.
  Json::Value list(Json::arrayValue);
  for (const std::string& name : names) list.append(name);
  return list;
}

std::vector<std::string> OverridesAskedFor(const StandIn& world) {
  std::vector<std::string> names;
  // One entry per GetAbsoluteChannelData request, in the order they were sent.
  for (const Json::Value& entry : Sent(world, "qn.zrp.GetAbsoluteChannelData")) {
    names.push_back(entry["payload"]["channelName"].asString());
  }
  return names;
}

TEST(PellixChannelDataTest, EveryChannelBorderedThenParsable) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  // Rows follow kData's channelData order. Only Head and Gaze get override rows: Mystery's entry
  // is empty and Clock has none, although all four were asked for.
  const std::vector<std::vector<std::string>> rows = {kLevel, kHead,  kHeadOverride, kEyes, kCount,
                                                      kBlank, kMystery, kGaze,       kGazeOverride, kClock};
  ProgramResult run = world.RunPellix({"--list-channel-data"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + Bordered(rows), run.out);
  EXPECT_EQ("", Err(world, run));
  // Every channel, in name order; the rows keep the server's order.
  const std::vector<Json::Value> asked = Sent(world, "qn.zrp.GetLatestChannelData");
  ASSERT_EQ(1u, asked.size());
  // Quiet is asked for even though it has no sample and so no row.
  EXPECT_EQ(Names({"Blank", "Clock", "Count", "Eyes", "Gaze", "Head", "Level", "Mystery", "Quiet"}),
            asked[0]["payload"]["channelNames"]);
  // Overrides are asked for only for channels marked "override", in the order of their samples.
  EXPECT_EQ((std::vector<std::string>{"Head", "Mystery", "Gaze", "Clock"}), OverridesAskedFor(world));

  // Same world, so the journal now holds both runs; only the output is checked here.
  run = world.RunPellix({"-P", "--list-channel-data"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + Parsable(rows), run.out);
  EXPECT_EQ("", Err(world, run));
}

TEST(PellixChannelDataTest, NamesTheServerDoesNotHaveAreReportedAfterTheTable) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> asked;
    std::vector<std::vector<std::string>> rows;
    std::string err;
  };
  // Rows keep the server's order (Count before Gaze), the request keeps the order of the command
  // line, and unknown names come after the table sorted, Abyss before Ghost, with the repeated
  // Ghost reported once.
  const Case cases[] = {
      {{"--list-channel-data", "Gaze", "Ghost", "Count", "Abyss"},
       {"Gaze", "Count"},
       {kCount, kGaze, kGazeOverride},
       "error: No channel with the name Abyss\nerror: No channel with the name Ghost\n"},
      // Nothing the server has: the request still goes, naming no channel.
      {{"--list-channel-data", "Ghost", "Ghost"}, {}, {}, "error: No channel with the name Ghost\n"},
      {{"--list-channel-data", "Quiet"}, {"Quiet"}, {}, ""},
  };
  // Each run adds exactly one GetLatestChannelData request to the shared journal, so the count
  // must grow by one per case.
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(kBanner + Bordered(c.rows), run.out);
    EXPECT_EQ(c.err, Err(world, run));
    const std::vector<Json::Value> asked = Sent(world, "qn.zrp.GetLatestChannelData");
    ASSERT_EQ(++requests, asked.size());
    EXPECT_EQ(Names(c.asked), asked.back()["payload"]["channelNames"]);
    // With no channel to name, the request's payload is expected to be empty.
    if (c.asked.empty()) {
      EXPECT_EQ("", asked.back()["payloadHex"].asString());
    }
  }
}

TEST(PellixChannelDataTest, AnOldServerIsRefusedBeforeAnythingIsSent) {
  // Protocol 3 is below the 4 the command needs, so neither GetChannelInfos nor
  // GetLatestChannelData may reach the server.
  StandIn world(Scenario(3));
  ASSERT_TRUE(world.Start());
  const ProgramResult run = world.RunPellix({"--list-channel-data"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ(
      "error: Server supports protocol version 3, this command (SarvelFrontend::PrintChannelData) requires version "
      "4\n",
      Err(world, run));
  EXPECT_TRUE(Sent(world, "qn.zrp.GetChannelInfos").empty());
  EXPECT_TRUE(Sent(world, "qn.zrp.GetLatestChannelData").empty());
}

TEST(PellixChannelDataTest, FailedExchangesFailTheCommand) {
  struct Case {
    std::string failing;  // the request answered with qn.zrp.Error
    std::string out;      // after the banner
    std::string reason;
    size_t latestSent;
  };
  // The requests go in this order: infos, then latest data, then overrides. A failed infos request
  // therefore sends no data request, and the later failures each send one.
  const Case cases[] = {
      {"qn.zrp.GetChannelInfos", "", "Failed to get channel infos, failed to send message", 0},
      {"qn.zrp.GetLatestChannelData", "", "Failed to get channel data, failed to send message", 1},
      // The rows printed so far stay; the table is left open.
      {"qn.zrp.GetAbsoluteChannelData", Bordered({kLevel, kHead}, false),
       "Failed to get mixed data, failed to send message", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    // A fresh world for each case, so that the override of one request does not carry into the
    // next case.
    Json::Value scenario = Scenario();
    scenario["overrides"][c.failing]["mode"] = "protocolError";
    scenario["overrides"][c.failing]["text"] = "busy";
    StandIn world(scenario);
    ASSERT_TRUE(world.Start());
    const ProgramResult run = world.RunPellix({"--list-channel-data"});
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    // The reason is searched for, not matched whole, since standard error can hold more lines
    // around it.
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    EXPECT_EQ(c.latestSent, Sent(world, "qn.zrp.GetLatestChannelData").size());
    // A failed exchange must not be mistaken for channels the server lacks.
    EXPECT_EQ(std::string::npos, run.err.find("No channel with the name")) << run.err;
  }
}

}  // namespace
