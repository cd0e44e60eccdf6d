// The channel mapping commands and the channel-map file through the real pellix program and
// the stand-in server: the printed map, the warnings, the exit status, the pairs the stand-in
// was sent, and that nothing was sent where a command must send nothing.
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "outputtargets.h"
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

// The names in a folder, in ascending order, each followed by a line break (as `ls -A` lists them).
std::string EntryList(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += name + "\n";
  return list;
}

size_t CountEntries(const std::string& folder) {
  const std::string list = EntryList(folder);
  return static_cast<size_t>(std::count(list.begin(), list.end(), '\n'));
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
// list (which once restarted the wait for ever): each fails after one wait of about 3 s, that
// is seven looks, one at the start and one after each 500 ms sleep. The looks are counted
// rather than the run timed from outside, which on a busy machine takes much longer than the
// wait.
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
  const auto looks = [&world]() {
    const std::vector<std::string> sent = world.Requests();
    return std::count(sent.begin(), sent.end(), "qn.zrp.GetDeviceInfo");
  };
  for (const char* name : {"Ghost", "Stuck"}) {
    SCOPED_TRACE(name);
    const auto before = looks();
    const auto start = std::chrono::steady_clock::now();
    RunCases(world, {{{"-n", "Tracker", name}, kFailureStatus, "", std::string("error: No device with the name ") + name + "\n",
                      {}, {}}});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    EXPECT_EQ(7, looks() - before);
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
       "Cannot open " + world.Home() + "/missing/map.json: No such file or directory"},
      {folder + "/taken.json", "Cannot open " + folder + "/taken.json: Is a directory"},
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

// The file -A writes for a server that maps Head to Tracker.
const char kScenarioOfOnePair[] = R"({"mappings": {"producers": [{"channel": "Head", "device": "Tracker"}]}})";
const std::string kMapOfOnePair =
    "{\n   \"ChannelMap\" : [\n      {\n         \"Channel\" : \"Head\",\n         \"Device\" : \"Tracker\"\n      }\n"
    "   ],\n   \"ManifestType\" : \"ChannelMap\"\n}\n";

std::string Saving(const std::string& path) { return kBanner + "Saving Channel Map File " + path + "\n"; }

struct stat StatusOf(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
  return status;
}

std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t length = readlink(path.c_str(), text, sizeof text);
  return length < 0 ? "" : std::string(text, static_cast<size_t>(length));
}

// Runs pellix as an ordinary user sees file permissions: as root, without the capabilities
// that override them (from the bounding set, so pellix does not get them back at exec).
ProgramResult RunPellixWithoutOverrides(const StandIn& world, const std::vector<std::string>& args) {
  const auto outcome = testsupport::RunInChild([&] {
    if (geteuid() == 0) {
      for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) return 100;
      }
    }
    const ProgramResult run = world.RunPellix(args);
    std::cout << run.out;
    std::cerr << run.err;
    return run.exited ? run.exitCode : 101;
  });
  ProgramResult run;
  run.exited = outcome.exited && outcome.exitCode < 100;
  run.exitCode = outcome.exitCode;
  run.out = outcome.out;
  run.err = outcome.err;
  return run;
}

// Channel0 to Channel99, each mapped to Tracker.
Pairs HundredPairs() {
  Pairs pairs;
  for (int index = 0; index < 100; ++index) pairs.emplace_back("Channel" + std::to_string(index), "Tracker");
  return pairs;
}

// A server that maps these producer pairs.
Json::Value ScenarioOfPairs(const Pairs& producers) {
  Json::Value scenario = Scenario();
  Json::Value& list = scenario["data"]["mappings"]["producers"] = Json::Value(Json::arrayValue);
  for (const auto& [channel, device] : producers) {
    Json::Value pair;
    pair["channel"] = channel;
    pair["device"] = device;
    list.append(pair);
  }
  return scenario;
}

// A server whose map saves as about 8 KB, two pages: more than a small old map's blocks hold,
// more than a file-size limit of 6000 bytes.
Json::Value ScenarioOfALargeMap() { return ScenarioOfPairs(HundredPairs()); }

// The text -A writes for these producer pairs.
std::string SavedMap(const Pairs& producers) {
  std::string entries;
  for (const auto& [channel, device] : producers) {
    entries += std::string(entries.empty() ? "" : ",\n") + "      {\n         \"Channel\" : \"" + channel +
               "\",\n         \"Device\" : \"" + device + "\"\n      }";
  }
  return "{\n   \"ChannelMap\" : " + (entries.empty() ? std::string("[]") : "[\n" + entries + "\n   ]") +
         ",\n   \"ManifestType\" : \"ChannelMap\"\n}\n";
}

// A save by rename that cannot be written whole names the file the user gave, not only the
// temporary file it was being written to, and leaves the old map and no temporary file.
TEST(PellixMappingTest, ASaveByRenameThatCannotFinishNamesTheFileGiven) {
  StandIn world(ScenarioOfALargeMap());
  ASSERT_TRUE(world.Start());
  const std::string folder = world.Home() + "/maps";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/map.json";
  ASSERT_TRUE(WriteFileText(path, kMapOfOnePair));
  const ProgramResult run = RunPellixUnderFileSizeLimit(world, {"-A", path}, 6000);
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(Saving(path), run.out);
  const std::string named = "error: Failed to create channel map file\nerror: Cannot write " + path +
                            " (through the temporary file " + folder + "/.pellix-";
  const std::string err = Err(world, run);
  EXPECT_EQ(0u, err.find(named)) << err;
  EXPECT_TRUE(err.ends_with(".tmp): File too large\n")) << err;
  EXPECT_EQ(kMapOfOnePair, ReadFileText(path));
  EXPECT_EQ("map.json\n", EntryList(folder));
}

// A save that ends exactly at the file-size limit is within it, as the system counts: written
// anew and renamed over the target (a new file, a file of one name) or written in place (a
// file of two names), it succeeds whole. The limit is pellix's alone, as a shell's ulimit
// would set it. A limit check that counted the last byte as past the limit would refuse each
// of these saves as too large.
TEST(PellixMappingTest, ASaveThatEndsAtTheFileSizeLimitIsWhole) {
  // A map of 8 KB: larger than anything else pellix writes to a file here (its log file, the
  // registry's block), each of which would meet a smaller limit first.
  const Pairs pairs = HundredPairs();
  StandIn world(ScenarioOfALargeMap());
  ASSERT_TRUE(world.Start());
  const std::string map = SavedMap(pairs);
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> prepare;
    std::string entries;  // the folder's afterwards: no temporary file
  };
  const Case cases[] = {
      {"a new file", [](const std::string&) {}, "map.json\n"},
      {"a file of one name", [](const std::string& path) { EXPECT_TRUE(WriteFileText(path, "old")); }, "map.json\n"},
      {"a file of two names",
       [](const std::string& path) {
         EXPECT_TRUE(WriteFileText(path, "old"));
         EXPECT_EQ(0, link(path.c_str(), (path + ".link").c_str()));
       },
       "map.json\nmap.json.link\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = world.Home() + "/limited";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    const std::string path = folder + "/map.json";
    c.prepare(path);
    const ProgramResult run = RunPellixUnderFileSizeLimit(world, {"-A", path}, map.size());
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(Saving(path), run.out);
    EXPECT_EQ("", Err(world, run));
    EXPECT_EQ(map, ReadFileText(path));
    if (access((path + ".link").c_str(), F_OK) == 0) {
      EXPECT_EQ(map, ReadFileText(path + ".link"));
    }
    EXPECT_EQ(c.entries, EntryList(folder));
    testsupport::RemoveTree(folder);
  }
}

// A pipe is not a file and has no file-size limit: a map larger than the limit, saved to
// standard output on a pipe (`pellix -A /dev/stdout | ...` after a shell's `ulimit -f`),
// reaches it whole. Standard output of a run under the limit is the pipe it is read through.
TEST(PellixMappingTest, ASaveToAPipeIsNotHeldToTheFileSizeLimit) {
  StandIn world(ScenarioOfALargeMap());
  ASSERT_TRUE(world.Start());
  const std::string map = SavedMap(HundredPairs());
  ASSERT_GT(map.size(), 6000u);
  const ProgramResult run = RunPellixUnderFileSizeLimit(world, {"-A", "/dev/stdout"}, 6000);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(Saving("/dev/stdout") + map, run.out);
  EXPECT_EQ("", Err(world, run));
}

// A map saved in place (it has a second hard link) that cannot be written whole fails before
// its first byte is overwritten, and the old map stays as it was: on a full disk (a small file
// system in a mount namespace of its own) and under a file-size limit (where pellix used to
// die of SIGXFSZ half-way). The old map used to start afterwards with the new one's first blocks.
TEST(PellixMappingTest, AnInPlaceSaveThatCannotFinishKeepsTheOldMap) {
  StandIn world(ScenarioOfALargeMap());
  ASSERT_TRUE(world.Start());
  std::string oldMap = R"({"ManifestType": "ChannelMap", "ChannelMap": [)";
  for (int index = 0; index < 50; ++index) {
    oldMap += (index > 0 ? ", " : "") + std::string(R"({"Channel": "Old)") + std::to_string(index) + R"(", "Device": "Tracker"})";
  }
  oldMap += "]}\n";
  ASSERT_GT(oldMap.size(), 2000u);
  const std::string oldFile = world.Home() + "/old.json";
  ASSERT_TRUE(WriteFileText(oldFile, oldMap));
  const std::string folder = world.Home() + "/maps";
  ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
  const std::string path = folder + "/map.json";

  // What a run left: pellix's result, the map and its second name, and the folder's entries.
  struct Left {
    ProgramResult run;
    std::string map;
    std::string link;
    std::string entries;
  };
  const auto fullDisk = [&]() -> std::optional<Left> {
    if (!testsupport::UnshareRefusal({"--user", "--map-root-user", "--mount"}).empty()) return std::nullopt;
    const std::string results = world.Home() + "/results";
    mkdir(results.c_str(), 0755);
    // The small file system vanishes with the namespace: what is left is copied out first.
    const char script[] = R"(set -e
folder=$1 old=$2 pellix=$3 results=$4
mount -t tmpfs -o size=64k tmpfs "$folder"
cp "$old" "$folder/map.json"
ln "$folder/map.json" "$folder/link.json"
cat /dev/zero > "$folder/filler" 2> /dev/null || true
set +e
"$pellix" -A "$folder/map.json"; status=$?
cp "$folder/map.json" "$results/map.json"; cp "$folder/link.json" "$results/link.json"
ls -A "$folder" > "$results/entries"
exit $status
)";
    Left left;
    left.run = testsupport::RunProgram("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                                            script, "sh", folder, oldFile,
                                                            testsupport::PellixBinaryPath(), results});
    left.map = ReadFileText(results + "/map.json");
    left.link = ReadFileText(results + "/link.json");
    left.entries = ReadFileText(results + "/entries");
    return left;
  };
  const auto sizeLimit = [&]() -> std::optional<Left> {
    EXPECT_TRUE(WriteFileText(path, oldMap));
    EXPECT_EQ(0, link(path.c_str(), (folder + "/link.json").c_str()));
    Left left;
    left.run = RunPellixUnderFileSizeLimit(world, {"-A", path}, 6000);
    left.map = ReadFileText(path);
    left.link = ReadFileText(folder + "/link.json");
    left.entries = EntryList(folder);
    return left;
  };
  struct Case {
    const char* what;
    std::function<std::optional<Left>()> run;
    std::string entries;  // what the folder holds afterwards: no temporary file
    const char* reason;
  };
  const Case cases[] = {
      {"a full disk", fullDisk, "filler\nlink.json\nmap.json\n", "No space left on device"},
      {"a file-size limit", sizeLimit, "link.json\nmap.json\n", "File too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Left> left = c.run();
    if (!left) {
      std::cout << "[ SKIPPED  ] " << c.what << ": no private user and mount namespace here\n";
      continue;
    }
    EXPECT_TRUE(left->run.exited);
    EXPECT_EQ(kFailureStatus, left->run.exitCode);
    EXPECT_EQ(Saving(path), left->run.out);
    EXPECT_EQ("error: Failed to create channel map file\nerror: Cannot write " + path + ": " + c.reason + "\n",
              Err(world, left->run));
    EXPECT_EQ(oldMap, left->map);
    EXPECT_EQ(oldMap, left->link);
    EXPECT_EQ(c.entries, left->entries);
  }
}

// A save writes into what it is given: a FIFO that a reader holds open, and standard output
// through a link to /proc (as /dev/stdout is). They used to be replaced by a regular file
// holding the map while the reader got nothing.
TEST(PellixMappingTest, SavesIntoAFifoAndToStandardOutput) {
  StandIn world(Scenario(kScenarioOfOnePair));
  ASSERT_TRUE(world.Start());
  const std::string fifo = world.Home() + "/m";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The reader is there before pellix opens the FIFO, and reads what is left in it after.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ProgramResult run = world.RunPellix({"-A", fifo});
  std::string received(65536, '\0');
  const ssize_t count = read(reader, received.data(), received.size());
  close(reader);
  received.resize(count > 0 ? static_cast<size_t>(count) : 0);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(Saving(fifo), run.out);
  EXPECT_EQ(kMapOfOnePair, received);
  EXPECT_TRUE(S_ISFIFO(StatusOf(fifo).st_mode));

  const std::string link = world.Home() + "/stdout";
  ASSERT_EQ(0, symlink("/proc/self/fd/1", link.c_str()));
  run = world.RunPellix({"-A", link});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(Saving(link) + kMapOfOnePair, run.out);
  EXPECT_EQ("/proc/self/fd/1", LinkText(link));

  // A descriptor of another process (this test's) is a stream pellix does not hold: opened
  // anew and appended to.
  const std::string held = world.Home() + "/held.txt";
  const int holder = open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(6, write(holder, "first\n", 6));
  const std::string other = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(holder);
  run = world.RunPellix({"-A", other});
  close(holder);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(Saving(other), run.out);
  EXPECT_EQ("first\n" + kMapOfOnePair, ReadFileText(held));
}

// A save to pellix's own output is written where that output stands, after what pellix wrote
// there: the banner, the tables, the saved map and what follows it stay whole and in order on
// a file, a pipe and a terminal. The output used to be opened a second time, and on a file
// what came after the map landed on its first bytes.
TEST(PellixMappingTest, ASaveToItsOwnOutputKeepsTheOutputInOrder) {
  StandIn world(Scenario(kScenarioOfOnePair));
  ASSERT_TRUE(world.Start());
  using outputtargets::Stdout;
  const std::string table = Map({{"Head", "Tracker"}}, {"Eyes", "Hands"});
  const std::string parsableTable =
      "Channel Producer Device Map\nChannel, Device\nHead, Tracker\nEyes, Unmapped\nHands, Unmapped\n"
      "Channel Observer Device Map\nChannel, Device\n";
  const std::string saved = "Saving Channel Map File /dev/stdout\n" + kMapOfOnePair;
  // Without a display the graphics status says so on standard output, after the map, and fails.
  const std::string noGraphics = "OpenGLVersion: 0.0; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: false\n";
  struct Case {
    Stdout target;
    std::vector<std::string> args;
    int status;
    std::string out;  // after the banner
    std::optional<std::string> err;  // nullopt: not compared
  };
  const Case cases[] = {
      {Stdout::kFile, {"-A", "/dev/stdout", "-l"}, 0, table + saved, ""},
      {Stdout::kFile, {"-P", "-A", "/dev/stdout", "-l"}, 0, parsableTable + saved, ""},
      {Stdout::kFile, {"-A", "/dev/stdout", "--opengl-status"}, kFailureStatus, saved + noGraphics, std::nullopt},
      {Stdout::kFile, {"-P", "-A", "/dev/stdout", "--opengl-status"}, kFailureStatus, saved + noGraphics, std::nullopt},
      // The thread's own folder names the same descriptors as its process's.
      {Stdout::kFile, {"-A", "/proc/thread-self/fd/1", "--opengl-status"}, kFailureStatus,
       "Saving Channel Map File /proc/thread-self/fd/1\n" + kMapOfOnePair + noGraphics, std::nullopt},
      {Stdout::kFile, {"-A", "/dev/stderr", "-l"}, 0, table + "Saving Channel Map File /dev/stderr\n", kMapOfOnePair},
      {Stdout::kPipe, {"-A", "/dev/stdout", "-l"}, 0, table + saved, ""},
      {Stdout::kPipe, {"-P", "-A", "/dev/stdout", "--opengl-status"}, kFailureStatus, saved + noGraphics, std::nullopt},
      {Stdout::kTerminal, {"-A", "/dev/stdout", "-l"}, 0, table + saved, ""},
      {Stdout::kTerminal, {"-P", "-A", "/dev/stdout", "--opengl-status"}, kFailureStatus, saved + noGraphics,
       std::nullopt},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command + ", standard output on " + outputtargets::Name(c.target));
    const ProgramResult run = outputtargets::RunPellixWithStdoutOn(c.target, world, c.args,
                                                                   {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    if (c.err) {
      EXPECT_EQ(*c.err, Err(world, run));
    }
  }
}

// A save goes through a descriptor of pellix's only where the caller handed it over, as a
// shell's redirection does. Every other number, pellix's own log, locks, registry block and
// connections among them, fails as a closed descriptor does and writes nothing anywhere: the
// registry block used to be overwritten with the map (the running server then unlisted), and a
// connection to the server sent it as raw bytes. A standard descriptor that was closed when
// pellix started holds pellix's own /dev/null: the map used to vanish there, reported saved.
TEST(PellixMappingTest, ASaveWritesThroughADescriptorOnlyWhereItWasHandedOver) {
  StandIn world(Scenario(kScenarioOfOnePair));
  ASSERT_TRUE(world.Start());
  const std::string registry = world.RegistryText();
  const auto refused = [](const std::string& path) {
    return "error: Failed to create channel map file\nerror: Cannot write " + path + ": Bad file descriptor\n";
  };
  for (int number = 3; number <= 24; ++number) {
    const std::string path = "/dev/fd/" + std::to_string(number);
    SCOPED_TRACE(path);
    const ProgramResult run = world.RunPellix({"-A", path});
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(Saving(path), run.out);
    EXPECT_EQ(refused(path), Err(world, run));
  }

  // What a shell hands over stays the caller's to name: written, or appended to, as redirected.
  // What it closed is not handed over; with standard error closed the exit status tells.
  const std::string map = world.Home() + "/map.json";
  ASSERT_TRUE(WriteFileText(map, "first\n"));
  const std::string twice = kMapOfOnePair + kMapOfOnePair;
  struct Case {
    const char* command;
    int status;
    std::string out;
    std::string err;
    std::string file;  // map.json afterwards
  };
  const Case cases[] = {
      {"exec \"$0\" -A /dev/fd/5 5>\"$1\"", 0, Saving("/dev/fd/5"), "", kMapOfOnePair},
      {"exec \"$0\" -A /proc/self/fd/7 7>>\"$1\"", 0, Saving("/proc/self/fd/7"), "", twice},
      {"exec \"$0\" -A /dev/stderr 2>&-", kFailureStatus, Saving("/dev/stderr"), "", twice},
      {"exec \"$0\" -A /dev/fd/2 2>&-", kFailureStatus, Saving("/dev/fd/2"), "", twice},
      {"exec \"$0\" -A /proc/self/fd/2 2>&-", kFailureStatus, Saving("/proc/self/fd/2"), "", twice},
      {"exec \"$0\" -A /dev/stdout >&-", kFailureStatus, "",
       refused("/dev/stdout") + "error: Failed to write to standard output: Bad file descriptor\n", twice},
      {"exec \"$0\" -A /dev/stdin <&-", kFailureStatus, Saving("/dev/stdin"), refused("/dev/stdin"), twice},
      // Descriptor 0 open for reading only: opening the path anew would append to the input.
      {"exec \"$0\" -A /dev/stdin <\"$1\"", kFailureStatus, Saving("/dev/stdin"), refused("/dev/stdin"), twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProgramResult run = testsupport::RunProgram("/bin/sh", {"-c", c.command, testsupport::PellixBinaryPath(), map});
    EXPECT_EQ(c.status, run.exitCode) << run.err;
    EXPECT_EQ(c.out, run.out);
    EXPECT_EQ(c.err, Err(world, run));
    EXPECT_EQ(c.file, ReadFileText(map));
  }

  EXPECT_EQ(registry, world.RegistryText());
  EXPECT_TRUE(world.IsRunning());
  for (const Json::Value& entry : world.Journal()) EXPECT_NE("malformedRequest", entry["event"].asString());
  const std::string config = world.Home() + "/.config/qnzrp/";
  EXPECT_EQ(std::string::npos, ReadFileText(config + "logfile.txt").find("ManifestType"));
  for (const char* lock : {".logfile.lock", "QNYVRegistry.mutex"}) EXPECT_EQ(0, StatusOf(config + lock).st_size) << lock;
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", world.RunPellix({"-S"}).out);
}

// A save to standard output that is a non-blocking pipe waits while the pipe is full, as a
// blocking write would: a slow reader gets the banner, the tables and the whole map, in order.
// A save that gave up at the first full pipe would leave the reader the part that fitted.
TEST(PellixMappingTest, ASaveToANonBlockingPipeWaitsForItsReader) {
  const Pairs pairs = HundredPairs();
  StandIn world(ScenarioOfALargeMap());
  ASSERT_TRUE(world.Start());
  std::string tables = "Channel Producer Device Map\nChannel, Device\n";
  for (const auto& [channel, device] : pairs) tables += channel + ", " + device + "\n";
  tables += "Eyes, Unmapped\nHands, Unmapped\nHead, Unmapped\nChannel Observer Device Map\nChannel, Device\n";
  const std::string before = kBanner + tables + "Saving Channel Map File /dev/stdout\n";
  const std::string map = SavedMap(pairs);
  // The map is about two of the pipe's one page. What comes before it fits: the tables go
  // through the C streams, which drop what a full non-blocking pipe refuses, and that is no
  // part of the save.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_LT(before.size(), page);
  ASSERT_GT(map.size(), page + before.size());
  const ProgramResult run =
      outputtargets::RunPellixWithStdoutOn(outputtargets::Stdout::kSlowPipe, world, {"-P", "-A", "/dev/stdout", "-l"});
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(before + map, run.out) << run.out.size() << " of " << (before + map).size() << " bytes";
  EXPECT_EQ("", Err(world, run));
}

// A link the user names is written through and never replaced: a link to nothing yet has
// the file it names created, a loop is refused with the reason.
TEST(PellixMappingTest, SavesThroughALinkAndKeepsIt) {
  StandIn world(Scenario(kScenarioOfOnePair));
  ASSERT_TRUE(world.Start());
  const std::string dangling = world.Home() + "/dangling.json";
  const std::string loop = world.Home() + "/loop.json";
  ASSERT_EQ(0, symlink("made.json", dangling.c_str()));
  ASSERT_EQ(0, symlink("loop.json", loop.c_str()));
  RunCases(world, {
      {{"-A", dangling}, 0, "Saving Channel Map File " + dangling + "\n", "", {}, {}},
      {{"-A", loop}, kFailureStatus, "Saving Channel Map File " + loop + "\n",
       "error: Failed to create channel map file\nerror: Cannot open " + loop + ": Too many levels of symbolic links\n",
       {}, {}},
  });
  EXPECT_EQ("made.json", LinkText(dangling));
  EXPECT_EQ(kMapOfOnePair, ReadFileText(world.Home() + "/made.json"));
  EXPECT_EQ("loop.json", LinkText(loop));
}

// Why root cannot give a file in `folder` to another user here ("" when it can): only root
// may, and root of a user namespace that maps no other user is refused (EINVAL).
std::string CannotGiveAFileAway(const std::string& folder) {
  if (geteuid() != 0) return "only root can give a file to another user";
  const std::string probe = folder + "/probe";
  if (!WriteFileText(probe, "")) return "cannot write " + probe;
  const int given = chown(probe.c_str(), 65534, 65534);
  const int error = errno;
  unlink(probe.c_str());
  return given == 0 ? "" : "root here cannot give a file to another user: " + std::string(strerror(error));
}

constexpr char kAccessList[] = "system.posix_acl_access";
constexpr char kDefaultAccessList[] = "system.posix_acl_default";

// A default access list in the kernel's form (version 2, then tag, permissions and id of each
// entry) that gives this user read and write access by name: more than the permission bits
// say, so a file made in the folder gets an access list of its own.
std::string DefaultAccessList() {
  const auto entry = [](uint16_t tag, uint16_t permissions, uint32_t id) {
    std::string bytes(8, '\0');
    for (int index = 0; index < 2; ++index) bytes[index] = static_cast<char>(tag >> (8 * index));
    for (int index = 0; index < 2; ++index) bytes[2 + index] = static_cast<char>(permissions >> (8 * index));
    for (int index = 0; index < 4; ++index) bytes[4 + index] = static_cast<char>(id >> (8 * index));
    return bytes;
  };
  const uint32_t none = 0xFFFFFFFF;
  return std::string("\x02\0\0\0", 4) + entry(0x01, 6, none) + entry(0x02, 6, getuid()) + entry(0x04, 4, none) +
         entry(0x10, 6, none) + entry(0x20, 4, none);
}

// Why a folder cannot have a default access list here ("" when it can).
std::string NoAccessLists(const std::string& folder) {
  const std::string list = DefaultAccessList();
  if (setxattr(folder.c_str(), kDefaultAccessList, list.data(), list.size(), 0) != 0) {
    return "no access lists on this file system: " + std::string(strerror(errno));
  }
  removexattr(folder.c_str(), kDefaultAccessList);
  return "";
}

// An ordinary file is replaced by a new one only where the user sees no difference; elsewhere
// it is written in place. Each of these used to lose a link, its owner, or the save.
TEST(PellixMappingTest, ASaveKeepsWhatTheUserSeesOfTheFile) {
  StandIn world(Scenario(kScenarioOfOnePair));
  ASSERT_TRUE(world.Start());
  struct Case {
    const char* what;
    // Why the case cannot be had here, given the folder; nullptr: it always can.
    std::string (*unavailable)(const std::string& folder);
    bool asOrdinaryUser;  // without root's overriding of permissions
    // Makes the file in `folder` and returns the path to save to.
    std::function<std::string(const std::string& folder)> prepare;
    std::function<void(const std::string& folder, const std::string& path)> check;
  };
  const std::string longName = std::string(250, 'm') + ".json";  // 255 bytes, the most a name may have
  const Case cases[] = {
      {"a file with a second hard link", nullptr, false,
       [](const std::string& folder) {
         EXPECT_TRUE(WriteFileText(folder + "/a.json", "old"));
         EXPECT_EQ(0, link((folder + "/a.json").c_str(), (folder + "/b.json").c_str()));
         return folder + "/a.json";
       },
       [](const std::string& folder, const std::string& path) {
         EXPECT_EQ(kMapOfOnePair, ReadFileText(folder + "/b.json"));
         EXPECT_EQ(2u, StatusOf(path).st_nlink);
       }},
      {"a new file of a 255-byte name", nullptr, false,
       [&](const std::string& folder) { return folder + "/" + longName; }, nullptr},
      {"a file of a 255-byte name", nullptr, false,
       [&](const std::string& folder) {
         EXPECT_TRUE(WriteFileText(folder + "/" + longName, "old"));
         return folder + "/" + longName;
       },
       nullptr},
      {"another user's 0640 file, saved by root", CannotGiveAFileAway, false,
       [](const std::string& folder) {
         const std::string path = folder + "/theirs.json";
         EXPECT_TRUE(WriteFileText(path, "old"));
         EXPECT_EQ(0, chown(path.c_str(), 65534, 65534));
         EXPECT_EQ(0, chmod(path.c_str(), 0640));
         return path;
       },
       [](const std::string&, const std::string& path) {
         const struct stat status = StatusOf(path);
         EXPECT_EQ(65534u, status.st_uid);
         EXPECT_EQ(65534u, status.st_gid);
         EXPECT_EQ(0640u, status.st_mode & 07777);
       }},
      {"a writable file in a folder the user may not write in", nullptr, true,
       [](const std::string& folder) {
         const std::string path = folder + "/shared.json";
         EXPECT_TRUE(WriteFileText(path, "old"));
         EXPECT_EQ(0, chmod(path.c_str(), 0666));
         EXPECT_EQ(0, chmod(folder.c_str(), 0555));
         return path;
       },
       nullptr},
      // A new file there would take the folder's access list, which the old one does not have.
      {"a file without the default access list of its folder", NoAccessLists, false,
       [](const std::string& folder) {
         const std::string path = folder + "/plain.json";
         EXPECT_TRUE(WriteFileText(path, "old"));
         const std::string list = DefaultAccessList();
         EXPECT_EQ(0, setxattr(folder.c_str(), kDefaultAccessList, list.data(), list.size(), 0));
         return path;
       },
       [](const std::string&, const std::string& path) {
         EXPECT_EQ(-1, getxattr(path.c_str(), kAccessList, nullptr, 0));
         EXPECT_EQ(ENODATA, errno);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = world.Home() + "/folder";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    if (const std::string reason = c.unavailable ? c.unavailable(folder) : ""; !reason.empty()) {
      std::cout << "[ SKIPPED  ] " << c.what << ": " << reason << "\n";
      testsupport::RemoveTree(folder);
      continue;
    }
    const std::string path = c.prepare(folder);
    const size_t entries = CountEntries(folder) + (access(path.c_str(), F_OK) != 0);
    const ProgramResult run = c.asOrdinaryUser ? RunPellixWithoutOverrides(world, {"-A", path})
                                               : world.RunPellix({"-A", path});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(Saving(path), run.out);
    EXPECT_EQ("", Err(world, run));
    EXPECT_EQ(kMapOfOnePair, ReadFileText(path));
    EXPECT_EQ(entries, CountEntries(folder));  // no temporary file is left behind
    if (c.check) c.check(folder, path);
    chmod(folder.c_str(), 0755);
    testsupport::RemoveTree(folder);
  }
}

// Device nodes and /dev/stdout as a root user names them, in a private /dev: a folder of the
// test mounted over /dev in a user and mount namespace of its own (the machine's /dev is never
// touched), with the machine's null device mounted over a name in it and the standard streams
// as links to /proc, as udev makes them.
// The stand-in runs in the namespace too, whose process numbers pellix checks. /dev/null used
// to become a regular file holding the map, and /dev/stdout a file instead of the link.
TEST(PellixMappingTest, SavesToDeviceNodesAndStandardOutputAsRoot) {
  if (const std::string refusal =
          testsupport::UnshareRefusal({"--user", "--map-root-user", "--mount", "--pid", "--fork", "--mount-proc"});
      !refusal.empty()) {
    GTEST_SKIP() << "no private user, mount and pid namespace here: " << refusal;
  }
  StandIn world(Scenario(kScenarioOfOnePair));
  const std::string dev = world.Home() + "/dev";
  const std::string results = world.Home() + "/results";
  ASSERT_EQ(0, mkdir(dev.c_str(), 0755));
  ASSERT_EQ(0, mkdir(results.c_str(), 0755));
  const char script[] = R"(set -e
dev=$1 results=$2 pellix=$3
for node in null zero random urandom; do touch "$dev/$node"; mount --bind "/dev/$node" "$dev/$node"; done
mkdir "$dev/shm" && mount --rbind /dev/shm "$dev/shm"
ln -s /proc/self/fd "$dev/fd"
for stream in 0:stdin 1:stdout 2:stderr; do ln -s "/proc/self/fd/${stream%%:*}" "$dev/${stream#*:}"; done
mount --rbind "$dev" /dev
SarvelServer > /dev/null 2>&1 < /dev/null &
tries=0
until grep -q '"event":"registered"' "$SARVEL_STANDIN_JOURNAL" 2> /dev/null; do
  tries=$((tries + 1)); [ $tries -lt 600 ] || { echo "the stand-in did not register" >&2; exit 3; }
  sleep 0.1
done
set +e
"$pellix" -A /dev/null > "$results/null.out" 2> "$results/null.err"; echo $? > "$results/null.status"
{ "$pellix" -A /dev/stdout 2> "$results/pipe.err"; echo $? > "$results/pipe.status"; } | cat > "$results/pipe.out"
"$pellix" -A /dev/stdout > "$results/file.out" 2> "$results/file.err"; echo $? > "$results/file.status"
{ [ -c /dev/null ] && [ ! -s /dev/null ] && echo "character device, empty"; } > "$results/null.kind"
readlink /dev/stdout > "$results/stdout.link"
exit 0
)";
  // Guards against a hang only: the registration alone may take the script's minute.
  testsupport::ProgramOptions options;
  options.timeoutMs = 180000;
  const ProgramResult run =
      testsupport::RunProgram("/usr/bin/unshare", {"--user", "--map-root-user", "--mount", "--pid", "--fork",
                                                   "--mount-proc", "/bin/sh", "-c", script, "sh", dev, results,
                                                   testsupport::PellixBinaryPath()},
                              options);
  ASSERT_EQ(0, run.exitCode) << run.err;
  const auto result = [&](const std::string& name) { return ReadFileText(results + "/" + name); };
  for (const std::string save : {"null", "pipe", "file"}) {
    SCOPED_TRACE(save);
    EXPECT_EQ("0\n", result(save + ".status"));
    EXPECT_EQ("", WithoutLogFileLine(result(save + ".err")));
  }
  EXPECT_EQ(Saving("/dev/null"), result("null.out"));
  EXPECT_EQ(Saving("/dev/stdout") + kMapOfOnePair, result("pipe.out"));
  EXPECT_EQ(Saving("/dev/stdout") + kMapOfOnePair, result("file.out"));
  EXPECT_EQ("character device, empty\n", result("null.kind"));
  EXPECT_EQ("/proc/self/fd/1\n", result("stdout.link"));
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
