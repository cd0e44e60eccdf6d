// The channel mapping commands and the channel-map file through the real pellix program and
// the stand-in server: the printed map, the warnings, the exit status, the pairs the stand-in
// was sent, and that nothing was sent where a command must send nothing.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "pellixruns.h"
#include "standin.h"
#include "tabletext.h"
#include "zrprequests.pb.h"

namespace {

using testsupport::ProgramResult;
using testsupport::ReadFileText;
using testsupport::StandIn;
using testsupport::WriteFileText;

const std::vector<int> kMapColumns = {60, 58};
const char kAdd[] = "qn.zrp.AddChannelMappings";
const char kRemove[] = "qn.zrp.RemoveChannelMappings";

// Glove also produces "Phantom", a channel the server does not have, so mapping or unmapping
// Glove as a device always has one pair refused. Idle produces nothing.
constexpr char kData[] = R"({
  "channels": [{"id": 1, "name": "Head"}, {"id": 2, "name": "Eyes"}, {"id": 3, "name": "Hands"}],
  "devices": [
    {"id": 7, "name": "Tracker", "producers": ["Head", "Eyes"], "observers": ["Hands"]},
    {"id": 8, "name": "Glove", "producers": ["Hands", "Phantom"]},
    {"id": 9, "name": "Idle"}],
  "mappings": {"producers": [], "observers": []}
})";

Json::Value Scenario(const std::string& extraData = "{}") {
  Json::Value scenario;
  scenario["data"] = testsupport::ParseJson(kData);
  const Json::Value extra = testsupport::ParseJson(extraData);
  for (const std::string& key : extra.getMemberNames()) scenario["data"][key] = extra[key];
  return scenario;
}

size_t CountEntries(const std::string& folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Both tables of the map: the producer pairs, the channels left "Unmapped" (ascending), the
// observer pairs.
std::string Map(const Pairs& producers, const std::vector<std::string>& unmapped, const Pairs& observers = {}) {
  TableText table;
  table.Top().Line("Channel Producer Device Map").Row({"Channel", "Device"}, kMapColumns).Separator();
  for (const auto& [channel, device] : producers) table.Row({channel, device}, kMapColumns);
  for (const std::string& channel : unmapped) table.Row({channel, "Unmapped"}, kMapColumns);
  table.Bottom().Top().Line("Channel Observer Device Map").Row({"Channel", "Device"}, kMapColumns).Separator();
  for (const auto& [channel, device] : observers) table.Row({channel, device}, kMapColumns);
  return table.Bottom().Text();
}

const std::string kNothingMapped = Map({}, {"Eyes", "Hands", "Head"});

// The pairs of every request of `type` the stand-in received, one list per request.
std::vector<Pairs> Sent(const StandIn& world, const std::string& type) {
  std::vector<Pairs> requests;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"].asString() != "request" || entry["type"].asString() != type) continue;
    Pairs pairs;
    for (const Json::Value& pair : entry["payload"]["mappings"]) {
      pairs.emplace_back(pair["channel"].asString(), pair["device"].asString());
    }
    requests.push_back(pairs);
  }
  return requests;
}

// Standard error without the line that names the log file when a run creates it.
std::string Err(const StandIn& world, const ProgramResult& run) {
  const std::string line = "Logging to " + world.Home() + "/.config/qnzrp/logfile.txt\n";
  return run.err.compare(0, line.size(), line) == 0 ? run.err.substr(line.size()) : run.err;
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // after the banner
  std::string err;
  std::vector<Pairs> added;    // the AddChannelMappings requests this run sent
  std::vector<Pairs> removed;  // the RemoveChannelMappings requests
};

// Runs the cases in order against one stand-in, whose mapping carries over from case to case.
void RunCases(const StandIn& world, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const size_t addedBefore = Sent(world, kAdd).size();
    const size_t removedBefore = Sent(world, kRemove).size();
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.err, Err(world, run));
    const std::vector<Pairs> added = Sent(world, kAdd);
    const std::vector<Pairs> removed = Sent(world, kRemove);
    EXPECT_EQ(c.added, std::vector<Pairs>(added.begin() + static_cast<long>(addedBefore), added.end()));
    EXPECT_EQ(c.removed, std::vector<Pairs>(removed.begin() + static_cast<long>(removedBefore), removed.end()));
  }
}

TEST(PellixMappingTest, MapsAndUnmapsPairsAndDevices) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-M", "Head", "Tracker", "Hands", "Glove"}, 0, Map({{"Head", "Tracker"}, {"Hands", "Glove"}}, {"Eyes"}), "",
       {{{"Head", "Tracker"}, {"Hands", "Glove"}}}, {}},
      {{"-U", "Hands", "Glove"}, 0, Map({{"Head", "Tracker"}}, {"Eyes", "Hands"}), "", {}, {{{"Hands", "Glove"}}}},
      // A device maps its producer channels, not its observed ones.
      {{"-n", "Tracker"}, 0, Map({{"Head", "Tracker"}, {"Eyes", "Tracker"}}, {"Hands"}), "",
       {{{"Head", "Tracker"}, {"Eyes", "Tracker"}}}, {}},
      // A device without producer channels still sends its (empty) request, and the map shows.
      {{"-n", "Idle"}, 0, Map({{"Head", "Tracker"}, {"Eyes", "Tracker"}}, {"Hands"}), "", {{}}, {}},
      {{"-o", "Tracker"}, 0, kNothingMapped, "", {}, {{{"Head", "Tracker"}, {"Eyes", "Tracker"}}}},
      // An unlisted name stops the unmapping before anything is sent.
      {{"-o", "Tracker", "Nope"}, kFailureStatus, "", "error: No device with the name Nope\n", {}, {}},
  });
}

TEST(PellixMappingTest, RefusedPairsAreAWarningAfterTheMap) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-M", "Eyes", "Tracker", "Eyes", "Nobody", "Ghost", "Glove"}, 0, Map({{"Eyes", "Tracker"}}, {"Hands", "Head"}),
       "warning: Channel mapping sent contained invalid mappings:\nChannel: Eyes <-- Device: Nobody\n"
       "Channel: Ghost <-- Device: Glove\n\n",
       {{{"Eyes", "Tracker"}, {"Eyes", "Nobody"}, {"Ghost", "Glove"}}}, {}},
      {{"-U", "Eyes", "Nobody"}, 0, Map({{"Eyes", "Tracker"}}, {"Hands", "Head"}),
       "warning: Channel unmapping sent contained invalid mappings:\nChannel: Eyes <-- Device: Nobody\n\n", {},
       {{{"Eyes", "Nobody"}}}},
      {{"-n", "Glove"}, 0, Map({{"Eyes", "Tracker"}, {"Hands", "Glove"}}, {"Head"}),
       "warning: Channel mapping sent contained invalid mappings:\nChannel: Phantom <-- Device: Glove\n\n",
       {{{"Hands", "Glove"}, {"Phantom", "Glove"}}}, {}},
      {{"-o", "Glove"}, 0, Map({{"Eyes", "Tracker"}}, {"Hands", "Head"}),
       "warning: channel unmapping sent contained invalid mappings:\nChannel: Phantom <-- Device: Glove\n\n", {},
       {{{"Hands", "Glove"}, {"Phantom", "Glove"}}}},
      {{"-N"}, 0, kNothingMapped, "", {}, {}},
  });
  size_t clears = 0;
  for (const std::string& type : world.Requests()) clears += type == "qn.zrp.ClearChannelMappings";
  EXPECT_EQ(1u, clears);
}

// A device that registers, or finishes initialising, a second after the command starts is
// waited for and mapped.
TEST(PellixMappingTest, MapsADeviceThatAppearsLate) {
  StandIn world(Scenario(R"({"timedActions": [
      {"afterMs": 1000, "afterDeviceListing": true, "addDevice": {"id": 10, "name": "Late", "producers": ["Hands"]}},
      {"afterMs": 0, "addDevice": {"id": 11, "name": "Slow", "producers": ["Eyes"], "initialized": false}},
      {"afterMs": 1000, "afterDeviceListing": true, "initializeDevice": "Slow"}]})"));
  ASSERT_TRUE(world.Start());
  RunCases(world, {{{"-n", "Late", "Slow"}, 0, Map({{"Hands", "Late"}, {"Eyes", "Slow"}}, {"Head"}), "",
                    {{{"Hands", "Late"}, {"Eyes", "Slow"}}}, {}}});
}

// Only the sleeps between the looks count towards the 3 s wait: against a server that takes a
// second per look, a device that appears 3.5 s into the wait is still found and mapped.
TEST(PellixMappingTest, ASlowServerDoesNotUseUpTheWait) {
  Json::Value scenario = Scenario(R"({"timedActions": [
      {"afterMs": 3500, "afterDeviceListing": true, "addDevice": {"id": 10, "name": "Late", "producers": ["Hands"]}}]})");
  scenario["overrides"]["qn.zrp.GetDeviceInfo"]["delayMs"] = 1000;
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  RunCases(world, {{{"-n", "Late"}, 0, Map({{"Hands", "Late"}}, {"Eyes", "Head"}), "", {{{"Hands", "Late"}}}, {}}});
}

// A name no device takes, and a device that says it is initialised but never shows in the
// list (which once restarted the wait for ever): each fails after one wait of about 3 s.
TEST(PellixMappingTest, GivesUpOnADeviceThatNeverAppears) {
  Json::Value scenario = Scenario();
  qn::zrp::GetDeviceInfo::Reply stuck;
  qn::zrp::DeviceInfo* device = stuck.mutable_device();
  device->set_id(12);
  device->set_name("Stuck");
  device->set_label("");
  device->set_type("");
  device->set_value_7(false);
  device->set_value_8(true);
  device->set_device_application_id(0);
  device->set_qnsdk_application_id(0);
  scenario["overrides"]["qn.zrp.GetDeviceInfo"]["mode"] = "raw";
  scenario["overrides"]["qn.zrp.GetDeviceInfo"]["typeName"] = "qn.zrp.GetDeviceInfo.Reply";
  scenario["overrides"]["qn.zrp.GetDeviceInfo"]["payloadHex"] = Hex(stuck);
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  for (const char* name : {"Ghost", "Stuck"}) {
    const auto start = std::chrono::steady_clock::now();
    RunCases(world, {{{"-n", "Tracker", name}, kFailureStatus, "", std::string("error: No device with the name ") + name + "\n",
                      {}, {}}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(3000));
    EXPECT_LT(took, std::chrono::milliseconds(15000));
  }
}

TEST(PellixMappingTest, SavedMapLoadsBackTheProducerPairs) {
  StandIn world(Scenario(R"({"mappings": {
      "producers": [{"channel": "Head", "device": "Tracker"}, {"channel": "Hands", "device": "Glove"}],
      "observers": [{"channel": "Hands", "device": "Tracker"}]}})"));
  ASSERT_TRUE(world.Start());
  const std::string path = world.Home() + "/map.json";
  const std::string saved =
      "{\n   \"ChannelMap\" : [\n      {\n         \"Channel\" : \"Head\",\n         \"Device\" : \"Tracker\"\n      },\n"
      "      {\n         \"Channel\" : \"Hands\",\n         \"Device\" : \"Glove\"\n      }\n   ],\n"
      "   \"ManifestType\" : \"ChannelMap\"\n}\n";
  const Pairs pairs = {{"Head", "Tracker"}, {"Hands", "Glove"}};
  RunCases(world, {
      {{"-A", path}, 0, "Saving Channel Map File " + path + "\n", "", {}, {}},
      {{"-N", "-L", path}, 0,
       kNothingMapped + "Loading Channel Map File " + path + "\n" + Map(pairs, {"Eyes"}), "",
       {pairs}, {}},
  });
  EXPECT_EQ(saved, ReadFileText(path));
}

TEST(PellixMappingTest, ObserverPairsAloneSaveAnEmptyMap) {
  StandIn world(Scenario(R"({"mappings": {"observers": [{"channel": "Hands", "device": "Tracker"}]}})"));
  ASSERT_TRUE(world.Start());
  const std::string path = world.Home() + "/map.json";
  RunCases(world, {{{"-A", path}, 0, "Saving Channel Map File " + path + "\n", "", {}, {}}});
  EXPECT_EQ("{\n   \"ChannelMap\" : [],\n   \"ManifestType\" : \"ChannelMap\"\n}\n", ReadFileText(path));
}

// A failed save is an error and leaves the file that was there as it was (it used to be
// truncated first, and a failure while writing was reported as success).
TEST(PellixMappingTest, AFailedSaveFailsAndKeepsTheOldFile) {
  StandIn world(Scenario(R"({"mappings": {"producers": [{"channel": "Head", "device": "Tracker"}]}})"));
  ASSERT_TRUE(world.Start());
  const std::string folder = world.Home() + "/maps";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  ASSERT_EQ(0, mkdir((folder + "/taken.json").c_str(), 0755));
  const std::string old = folder + "/old.json";
  ASSERT_TRUE(WriteFileText(old, "{\"old\": true}\n"));
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {world.Home() + "/missing/map.json",
       "Cannot create a temporary file in " + world.Home() + "/missing/: No such file or directory"},
      {folder + "/taken.json", "Cannot replace " + folder + "/taken.json: Is a directory"},
  };
  for (const Case& c : cases) {
    RunCases(world, {{{"-A", c.path}, kFailureStatus, "Saving Channel Map File " + c.path + "\n",
                      "error: Failed to create channel map file\nerror: " + c.reason + "\n", {}, {}}});
  }
  // A disk that fills up during the write: the file-size limit applies to pellix alone.
  const auto outcome = testsupport::RunInChild([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    const ProgramResult run = world.RunPellix({"-A", old});
    const std::string expected = "error: Failed to create channel map file\nerror: Cannot write ";
    return run.exitCode == kFailureStatus && run.err.find(expected) != std::string::npos ? 0 : 2;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_EQ("{\"old\": true}\n", ReadFileText(old));
  EXPECT_EQ(2u, CountEntries(folder));  // no temporary file is left behind
}

// Malformed channel-map files send nothing.
TEST(PellixMappingTest, MalformedFilesAreRefusedAndSendNothing) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::string kNoType = "error: Channel map file does not contain a ManifestType field which is required\n";
  const std::string kBadFormat = "error: Invalid channel map format\n";
  struct Case {
    const char* what;
    std::string text;
    std::string errors;  // the always-shown records, in order
  };
  const Case cases[] = {
      {"not JSON", "ManifestType ChannelMap", "error: Failed to parse channel map file\n" + kNoType},
      // What was read before the cut names the type, but the file is refused as unparsable.
      {"cut off", R"({"ManifestType": "ChannelMap", "ChannelMap": [{"Channel": "Head",)",
       "error: Failed to parse channel map file\n"},
      {"top-level array", "[1, 2]", kNoType},
      {"no type", R"({"ChannelMap": []})", kNoType},
      {"type differs in case", R"({"ManifestType": "channelmap", "ChannelMap": []})",
       "error: Invalid Manifest type for channel map channelmap\n"},
      {"type not a text", R"({"ManifestType": ["ChannelMap"], "ChannelMap": []})",
       "error: Invalid Manifest type for channel map [\"ChannelMap\"]\n"},
      {"no map", R"({"ManifestType": "ChannelMap"})",
       "error: Channel map file does not contain a ChannelMap array which is required\n"},
      {"map not an array", R"({"ManifestType": "ChannelMap", "ChannelMap": {"Channel": "Head", "Device": "Tracker"}})",
       "error: At least one channel, device pairing is required to send mapping\n"},
      {"element lacks Device",
       R"({"ManifestType": "ChannelMap", "ChannelMap": [{"Channel": "Head", "Device": "Tracker"}, {"Channel": "Eyes"},
          {"Channel": "Hands", "Device": "Glove"}]})",
       kBadFormat},
      {"element not an object", R"({"ManifestType": "ChannelMap", "ChannelMap": ["Head", null]})",
       kBadFormat + kBadFormat},
      {"name is an object", R"({"ManifestType": "ChannelMap", "ChannelMap": [{"Channel": {"x": 1}, "Device": "Tracker"}]})",
       kBadFormat},
      {"deeply nested", std::string(100000, '['), "error: Failed to parse channel map file\n" + kNoType},
      {"larger than 16 MiB",
       R"({"ManifestType": "ChannelMap", "ChannelMap": [], "Padding": ")" + std::string(17 << 20, 'x') + "\"}",
       "error: Failed to parse channel map file\n" + kNoType},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = world.Home() + "/bad.json";
    ASSERT_TRUE(WriteFileText(path, c.text));
    const ProgramResult run = world.RunPellix({"-L", path});
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner + std::string("Loading Channel Map File ") + path + "\n", run.out);
    // Only the always-shown records: the ordinary error records carry their source location.
    std::string shown;
    for (size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = run.err.substr(start, end - start + 1);
      if (line.rfind("error: ", 0) == 0) shown += line;
    }
    EXPECT_EQ(c.errors, shown) << run.err;
  }
  EXPECT_TRUE(Sent(world, kAdd).empty());
}

}  // namespace
