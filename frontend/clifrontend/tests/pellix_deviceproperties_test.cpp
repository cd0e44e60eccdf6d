// The server's description of device properties, pruning a device and the prune thresholds,
// through the real pellix program against the stand-in server.
#include <json/value.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deviceconfigsupport.h"
#include "standin.h"

namespace {

using namespace deviceconfigtest;

// Groups and entries out of order; "Audio" and the entry "rate" come twice, the later winning;
// "filter" has an empty label, so its definition's name shows.
constexpr char kPropertyInfo[] = R"json({
  "definitions": {"Constants": {"LIMIT": 9}},
  "groups": [
    {"name": "Tracking", "entries": [
      {"name": "rate", "label": "Rate", "type": "integer", "default": 60},
      {"name": "filter", "propertyName": "filterName", "label": "", "type": "string", "default": "none",
       "visible": false, "readOnly": "yes", "reset": "restart", "description": "Smoothing"},
      {"name": "rate", "label": "Rate (later)", "type": "integer", "default": 90, "readOnly": "no"}]},
    {"name": "Audio", "entries": [{"name": "old", "type": "float"}]},
    {"name": "Display", "entries": [{"name": "gamma", "label": "Gamma", "type": "float", "default": 2.5}]},
    {"name": "Audio", "entries": [{"name": "volume", "label": "Volume", "type": "float", "default": 0.5}]}
  ]
})json";

const std::vector<int> kGroupColumns = {21, 15, 20, 20, 3, 15, 15, 40};
const std::vector<std::string> kGroupHeader = {"ID", "Label", "Type", "Default", "Visible", "ReadOnly", "Reset",
                                               "Description"};

// Builds the scenario handed to StandIn: the protocol level the server reports, the property
// description parsed from kPropertyInfo as the server's data, and per-request overrides, an empty
// object by default so that no request is altered.
Json::Value Scenario(int protocol, const Json::Value& overrides = Json::Value(Json::objectValue)) {
  Json::Value scenario;
  scenario["protocol"] = protocol;
  scenario["data"]["devicePropertyInfo"] = testsupport::ParseJson(kPropertyInfo);
  scenario["overrides"] = overrides;
  return scenario;
}

// The groups come out sorted by name: Audio, Display, Tracking. Within Tracking, filter comes
// before rate. Only the second Audio group's "volume" shows, so a repeated group replaces the
// earlier one whole and the two are not merged.
TEST(PellixDevicePropertiesTest, GroupsAndStructTypesSortedWithLaterDuplicatesWinning) {
  // Level 12 is at or above the 9 that the protocol test below gives as the description's need, so
  // the listing is allowed.
  StandIn world(Scenario(12));
  ASSERT_TRUE(world.Start());
  // The constants table comes first in the output, built from the "definitions" object: LIMIT with
  // the value 9.
  Table constants(80);
  constants.Top().Line("Constants:").Row({"ID", "Value"}, {40, 30}).Separator().Row({"LIMIT", "9"}, {40, 30}).Bottom();
  Table groups(160);
  groups.Top().Line("Device Property Groups:").Row(kGroupHeader, kGroupColumns);
  // Entries that give no "visible" show "yes", and their missing readOnly, reset and description
  // show as empty cells.
  groups.Separator().Row({"Audio.volume", "Volume", "float", "0.5", "yes", "", "", ""}, kGroupColumns);
  groups.Separator().Row({"Display.gamma", "Gamma", "float", "2.5", "yes", "", "", ""}, kGroupColumns);
  // filter's empty label shows its propertyName "filterName", and visible false shows "no". rate
  // takes every value of its later entry: label "Rate (later)", default 90, readOnly "no".
  groups.Separator().Rows({{"Tracking.filter", "filterName", "string", "none", "no", "yes", "restart", "Smoothing"},
                           {"Tracking.rate", "Rate (later)", "integer", "90", "yes", "no", "", ""}},
                          kGroupColumns);
  // An empty list still prints its table with title and header.
  groups.Bottom().Top().Line("Struct Types:").Row(kGroupHeader, kGroupColumns).Bottom();

  const ProgramResult run = world.RunPellix({"--list-device-properties"});
  EXPECT_EQ(0, run.exitCode);
  // The output is the banner, then the constants table, then one text holding both the groups
  // table and the empty Struct Types table.
  EXPECT_EQ(kBanner + constants.Text() + groups.Text(), run.out);
  EXPECT_EQ("", Err(run));
}

// One world serves all three runs, so the override's count is used up by the first prune, as the
// cases' order relies on.
TEST(PellixDevicePropertiesTest, RefusalsOfTheDescriptionAndOfAPrune) {
  Json::Value overrides;
  // "protocolError" makes GetDevicePropertyInfo fail, and pellix puts the override's text after
  // its own prefix on standard error.
  overrides["qn.zrp.GetDevicePropertyInfo"]["mode"] = "protocolError";
  overrides["qn.zrp.GetDevicePropertyInfo"]["text"] = "no description yet";
  overrides["qn.zrp.PruneDevice"]["mode"] = "error";
  overrides["qn.zrp.PruneDevice"]["text"] = "still busy";
  // Count 1: the expected results show that only the first PruneDevice is refused, so the later
  // --prune-device Glove succeeds.
  overrides["qn.zrp.PruneDevice"]["count"] = 1;
  StandIn world(Scenario(12, overrides));
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"--list-device-properties"}, kFailureStatus, "error: Failed to get device properties: no description yet\n"},
      {{"-u", "Camera"}, kFailureStatus, "error: Failed to prune device Camera : still busy\n"},
      {{"--prune-device", "Glove"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(c.status, run.exitCode);
    // A refused command still prints the banner and nothing more on standard output.
    EXPECT_EQ(kBanner, run.out);
    EXPECT_EQ(c.err, Err(run));
  }
  // The last PruneDevice payload names Glove, so the long option sends the device name it is
  // given.
  EXPECT_EQ("Glove", LastPayload(world, "", "qn.zrp.PruneDevice")["deviceName"].asString());
}

// Protocol 8 is below what the description needs (9) but enough for a prune (2); the prune
// thresholds need 5.
TEST(PellixDevicePropertiesTest, ProtocolLevelsOfEachCommand) {
  struct Case {
    int protocol;
    std::vector<std::string> args;
    int status;
    std::string err;
    // The request type that a refused command must not send; an empty string means there is
    // nothing to check.
    const char* notSent;
  };
  const Case cases[] = {
      {8, {"--list-device-properties"}, kFailureStatus,
       "error: Server supports protocol version 8, this command (SarvelFrontend::PrintDeviceProperties) requires "
       "version 9\n",
       "qn.zrp.GetDevicePropertyInfo"},
      {4, {"--list-prune-thresholds"}, kFailureStatus,
       "error: Server supports protocol version 4, this command (SarvelFrontend::PrintPruneThresholds) requires "
       "version 5\n",
       "qn.zrp.GetDevicePruneSettings"},
      {4, {"--reset-device-config", "Camera"}, kFailureStatus,
       "error: Server supports protocol version 4, this command (SarvelFrontend::ResetDeviceConfig) requires "
       "version 5\n",
       "qn.zrp.GetDeviceRequestReplyAddress"},
      {2, {"-u", "Camera"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A new world for each case, because the protocol level is fixed when the scenario is built.
    StandIn world(Scenario(c.protocol));
    ASSERT_TRUE(world.Start());
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(c.err, Err(run));
    // Count of zero shows that the level check happens before any request of that command goes
    // out.
    if (*c.notSent != '\0') {
      EXPECT_EQ(0u, Count(world.Requests(), c.notSent));
    }
  }
}

TEST(PellixDevicePropertiesTest, PruneThresholdsSetAndListed) {
  StandIn world(Scenario(12));
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> values;
    std::vector<std::string> warnings;
    unsigned spinup;
    unsigned heartbeat;
  };
  // Non-positive values become 0 with one warning each. For example, "-1 -1" sends 0 and 0 with
  // two warnings. 2147483647 passes unchanged with no warning.
  const Case cases[] = {
      {{"0", "5000"}, {"Spinup time is not positive (0), assuming 'no timeout'"}, 0, 5000},
      {{"-1", "-1"},
       {"Spinup time is not positive (-1), assuming 'no timeout'",
        "Heartbeat time is not positive (-1), assuming 'no timeout'"},
       0, 0},
      {{"-5", "300"}, {"Spinup time is not positive (-5), assuming 'no timeout'"}, 0, 300},
      {{"2147483647", "1"}, {}, 2147483647u, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values[0] + " " + c.values[1]);
    const ProgramResult run =
        world.RunPellix({"--set-prune-thresholds", c.values[0], c.values[1], "--list-prune-thresholds"});
    EXPECT_EQ(0, run.exitCode);
    // The list runs after the set and shows what the server now holds.
    EXPECT_EQ(std::string(kBanner) + "Current settings for pruning: spinup ms: " + std::to_string(c.spinup) +
                  ", heartbeat ms: " + std::to_string(c.heartbeat) + "\n",
              run.out);
    const std::string err = Err(run);
    for (const std::string& warning : c.warnings) EXPECT_NE(std::string::npos, err.find(warning)) << err;
    // The number of lines on standard error equals the number of warnings, so no other line is
    // written. For example, "0 5000" gives one warning and one line.
    EXPECT_EQ(c.warnings.size(), static_cast<size_t>(std::count(err.begin(), err.end(), '\n')));
    const Json::Value sent = LastPayload(world, "", "qn.zrp.SetDevicePruneSettings");
    EXPECT_EQ(c.spinup, sent["spinupMs"].asUInt());
    EXPECT_EQ(c.heartbeat, sent["heartbeatMs"].asUInt());
  }
  // Values past what the fields hold are refused by the option parser, never wrapped.
  for (const std::vector<std::string>& values : {std::vector<std::string>{"4294967296", "5"}, {"5", "2147483648"}}) {
    SCOPED_TRACE(values[0] + " " + values[1]);
    const ProgramResult run = world.RunPellix({"--set-prune-thresholds", values[0], values[1]});
    EXPECT_EQ(kFailureStatus, run.exitCode);
    // The refusal comes from option parsing, whose message contains "Expected".
    EXPECT_NE(std::string::npos, run.err.find("Expected")) << run.err;
  }
  // Four requests: one for each accepted case above; the two refused runs send none.
  EXPECT_EQ(4u, Count(world.Requests(), "qn.zrp.SetDevicePruneSettings"));
}

}  // namespace
