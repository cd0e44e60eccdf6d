// The whole program against the stand-in server: the groups run in their fixed order whatever
// the order of the command line, the first failing group ends the run, the exit status is 0 or
// 255, and every listing has a parsable form with nothing but the banner and its rows on
// standard output.
#include <algorithm>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "ownpidnamespace.h"
#include "standin.h"

namespace {

using testsupport::ParseJson;
using testsupport::ProgramResult;
using testsupport::StandIn;

const std::string kBanner = "Sarvel Command Line Interface\n";
constexpr int kFailureStatus = 255;  // main's -1

// Something for every listing: channels, devices and a mapping, applications, a recorder and a
// player, statistics, channel samples, a sparse device with settings, property descriptions
// and prune thresholds. Values stay shorter than their columns, so no cell is cut.
constexpr char kData[] = R"json({
  "channels": [{"id": 1, "name": "Head", "label": "head", "type": "qn.ch.Pose"},
               {"id": 2, "name": "Eyes", "label": "eyes", "type": "qn.ch.Gaze"},
               {"id": 3, "name": "Hands", "label": "hands", "type": "qn.ch.HandPose"}],
  "devices": [{"id": 1, "name": "Tracker", "label": "Head tracker", "type": "tracker", "producers": ["Head", "Eyes"],
               "observers": ["Hands"], "deviceApplicationId": 1},
              {"id": 2, "name": "Glove", "label": "Glove", "type": "glove", "producers": ["Hands"],
               "qnsdkApplicationId": 2},
              {"id": 3, "name": "Camera", "label": "Camera", "type": "camera"}],
  "mappings": {"producers": [{"channel": "Head", "device": "Tracker"}], "observers": []},
  "availableApplications": ["trackerapp", "cameraapp"],
  "deviceApplications": [{"id": 1, "name": "trackerapp", "label": "TrackerApp", "pid": 0, "host": "localhost"}],
  "qnsdkApplications": [{"id": 2, "name": "GloveSDK", "pid": 0}],
  "recorders": [{"name": "Rec1", "status": 2, "archivePath": "/rec/one.rec"}],
  "players": [{"name": "Play1", "status": 1, "archivePath": "/rec/one.rec"}],
  "stats": {"Tracker": {
    "counters": [{"name": "frames", "id": 2, "total": 10, "samples": 4, "min": 1, "max": 4, "last": 3}],
    "timers": [{"name": "render", "id": 3, "total": 2000000, "samples": 4, "min": 1500000, "max": 2500000,
                "last": 500000}]}},
  "channelData": [{"channel": "Head", "type": "qn.ch.Vec3ChannelDataEvent", "fields": {"x": 1, "y": 2, "z": 3}},
                  {"channel": "Eyes", "type": "qn.ch.IntegerChannelDataEvent", "fields": {"value": -42}}],
  "sparseDevices": {"Camera": {
    "definitions": {"Properties": {
      "exposure": {"Type": "float", "Default": 0.5, "Label": "Exposure", "Description": "Shutter time"},
      "count": {"Type": "integer", "Default": 3}}},
    "settings": [{"name": "count", "value": 3}, {"name": "exposure", "value": 0.5}]}},
  "devicePropertyInfo": {"definitions": {"Constants": {"LIMIT": 9}},
    "groups": [{"name": "Display", "entries": [{"name": "gamma", "label": "Gamma", "type": "float", "default": 2.5}]}]},
  "pruneSettings": {"spinupMs": 1000, "heartbeatMs": 2000}
})json";

Json::Value Scenario(const char* overrides = "{}") {
  Json::Value scenario;
  scenario["data"] = ParseJson(kData);
  scenario["overrides"] = ParseJson(overrides);
  return scenario;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// An ordinary record of level info to trace, such as "I [SarvelFrontend] Processing device stats".
bool IsOrdinaryNote(const std::string& line) {
  return line.size() > 3 && line[1] == ' ' && line[2] == '[' && std::string("IVT").find(line[0]) != std::string::npos;
}

// Standard error without the file log's notice, which only the run that makes the file writes.
std::string Errors(const std::string& err) {
  std::string kept;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("Logging to ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// The errors and warnings alone: parsable output sends the ordinary notes there too.
std::string ErrorsAndWarnings(const std::string& err) {
  std::string kept;
  for (const std::string& line : Lines(Errors(err))) {
    if (!IsOrdinaryNote(line)) kept += line + "\n";
  }
  return kept;
}

std::string WithoutBlanks(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return text;
}

bool IsRule(const std::string& line) {
  if (line.size() < 2 || std::string(".+`").find(line[0]) == std::string::npos) return false;
  return line.back() == line[0] && line.find_first_not_of('-', 1) == line.size() - 1;
}

// What the parsable form of a bordered listing holds, blanks aside: no rules, no blank box
// lines, no ordinary notes, and each boxed line's cells joined by commas. Lines outside a box
// stay as they are.
std::vector<std::string> Unboxed(const std::string& bordered) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(bordered)) {
    if (IsRule(line) || IsOrdinaryNote(line)) continue;
    if (line.size() >= 2 && line.front() == '|' && line.back() == '|') {
      const std::string inner = line.substr(1, line.size() - 2);
      if (inner.find_first_not_of(' ') == std::string::npos) continue;
      std::string joined = inner;
      std::replace(joined.begin(), joined.end(), '|', ',');
      lines.push_back(WithoutBlanks(joined));
    } else {
      lines.push_back(WithoutBlanks(line));
    }
  }
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream stream(line);
  for (std::string field; std::getline(stream, field, ',');) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// A parsable line matches its boxed line when they hold the same fields, a boxed field being
// the start of the parsable one where the box cut a cell to its column.
bool SameRow(const std::string& boxed, const std::string& parsable) {
  const std::vector<std::string> cut = Fields(boxed), whole = Fields(parsable);
  if (cut.size() != whole.size()) return false;
  for (size_t index = 0; index < cut.size(); ++index) {
    if (whole[index].rfind(cut[index], 0) != 0) return false;
  }
  return true;
}

std::string Command(const std::vector<std::string>& args) {
  std::string command = "pellix";
  for (const std::string& arg : args) command += " " + arg;
  return command;
}

// The requests the server was sent since the journal held `skip` of them, of the given types.
std::vector<std::string> SentOf(const StandIn& world, size_t skip, const std::vector<std::string>& types) {
  const std::vector<std::string> sent = world.Requests();
  std::vector<std::string> picked;
  for (size_t index = skip; index < sent.size(); ++index) {
    if (std::find(types.begin(), types.end(), sent[index]) != types.end()) picked.push_back(sent[index]);
  }
  return picked;
}

TEST(SweepTest, EveryListingHasAParsableFormWithOnlyItsRowsOnStandardOutput) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  struct Listing {
    std::vector<std::string> args;
    bool titleOnlyInBox = false;  // the log listing is nothing but paths when parsable
  };
  const Listing listings[] = {
      {{"-t"}},
      {{"-S"}},
      {{"-v"}},
      {{"-c"}},
      {{"-d"}},
      {{"-e", "Tracker"}},
      {{"-E", "tracker"}},
      {{"-p", "Head", "Phantom"}},  // an unknown channel: an error beside the rows
      {{"-q", "Tracker", "Nope"}},  // an unknown device: the same
      {{"-l"}},
      {{"-a"}},
      {{"-O"}},
      {{"-Q"}},
      {{"--list-device-config-properties", "Camera"}},
      {{"-D", "Camera"}},
      {{"--list-channel-data", "Head", "Eyes"}},
      {{"-G"}},
      {{"-H"}},
      {{"--recording-archive-path"}},
      {{"--playback-archive-path"}},
      {{"--list-device-properties"}},
      {{"--list-prune-thresholds"}},
      {{"--dump-stats"}},
      {{"--dump-stats-for", "Tracker"}},
      {{"-M", "Eyes", "Tracker"}},  // a change that prints the map
      {{"--list-logs"}, true},
  };
  for (const Listing& listing : listings) {
    const std::vector<std::string>& args = listing.args;
    SCOPED_TRACE(Command(args));
    std::vector<std::string> parsableArgs{"-P"};
    parsableArgs.insert(parsableArgs.end(), args.begin(), args.end());
    // Both forms at once: the listings change nothing, and the sweep stays short.
    std::future<ProgramResult> parsableRun =
        std::async(std::launch::async, [&world, &parsableArgs]() { return world.RunPellix(parsableArgs); });
    const ProgramResult bordered = world.RunPellix(args);
    const ProgramResult parsable = parsableRun.get();
    ASSERT_TRUE(bordered.exited && parsable.exited);
    EXPECT_EQ(0, bordered.exitCode) << bordered.err;
    EXPECT_EQ(bordered.exitCode, parsable.exitCode);
    // The same errors and warnings, on standard error only; the parsable run's notes join them.
    EXPECT_EQ(Errors(bordered.err), ErrorsAndWarnings(parsable.err));
    for (const ProgramResult* run : {&bordered, &parsable}) {
      EXPECT_EQ(0u, run->out.rfind(kBanner, 0)) << run->out;
      EXPECT_GT(run->out.size(), kBanner.size()) << "nothing listed";
      for (const std::string& line : Lines(run->out)) {
        EXPECT_TRUE(line.rfind("error", 0) != 0 && line.rfind("warning", 0) != 0 && line.rfind("E ", 0) != 0 &&
                    line.rfind("W ", 0) != 0)
            << line;
      }
    }
    // The parsable lines are the bordered table's rows and nothing else.
    std::vector<std::string> boxed = Unboxed(bordered.out);
    if (listing.titleOnlyInBox && boxed.size() > 1) boxed.erase(boxed.begin() + 1);
    const std::vector<std::string> plain = Lines(parsable.out);
    ASSERT_EQ(boxed.size(), plain.size()) << bordered.out << parsable.out;
    for (size_t index = 0; index < plain.size(); ++index) {
      EXPECT_TRUE(SameRow(boxed[index], WithoutBlanks(plain[index]))) << boxed[index] << "\n" << plain[index];
      EXPECT_FALSE(IsRule(plain[index]) || plain[index].rfind('|', 0) == 0 || IsOrdinaryNote(plain[index]))
          << plain[index];
    }
  }
}

const char kStatsRequest[] = "qn.zrp.GetDeviceStats";
const char kChannelsRequest[] = "qn.zrp.GetChannelInfos";
const char kRecordRequest[] = "qn.zrp.StartRecording";
const char kConfigRequest[] = "qn.zrp.GetDeviceRequestReplyAddress";
const char kHeadsetRequest[] = "qn.zrp.ConnectRemoteDevice";
const char kMappingRequest[] = "qn.zrp.AddChannelMappings";
const char kPruneRequest[] = "qn.zrp.GetDevicePruneSettings";
const std::vector<std::string> kGroupRequests = {kPruneRequest,  kStatsRequest,  kChannelsRequest, kRecordRequest,
                                                 kConfigRequest, kHeadsetRequest, kMappingRequest};

TEST(SweepTest, GroupsRunInTheirOrderWhateverTheOrderOfTheCommandLine) {
  StandIn world(Scenario());
  testsupport::FakeQndb qndb;  // after the stand-in: its folder comes first on PATH
  qndb.Answer("devices", "List of devices attached\nSER1\tdevice\n");
  ASSERT_TRUE(world.Start());
  // One command of each of the server, statistics, print, recording, device configuration,
  // remote device and mapping groups, given in three orders.
  const std::vector<std::vector<std::string>> orders = {
      {"--list-prune-thresholds", "--dump-stats-for", "Tracker", "-c", "-J", "/rec/new.rec", "Rec1", "-C", "Camera",
       "count", "4", "--connect", "5555", "-M", "Eyes", "Tracker"},
      {"-M", "Eyes", "Tracker", "--connect", "5555", "-C", "Camera", "count", "4", "-J", "/rec/new.rec", "Rec1", "-c",
       "--dump-stats-for", "Tracker", "--list-prune-thresholds"},
      {"-J", "/rec/new.rec", "Rec1", "-M", "Eyes", "Tracker", "--connect", "5555", "--list-prune-thresholds", "-c", "-C",
       "Camera", "count", "4", "--dump-stats-for", "Tracker"},
  };
  std::string firstOut;
  for (const std::vector<std::string>& args : orders) {
    SCOPED_TRACE(Command(args));
    const size_t before = world.Requests().size();
    const ProgramResult run = world.RunPellix(args);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("", Errors(run.err));
    // The map a mapping change prints asks for the channels again, last.
    std::vector<std::string> expected = kGroupRequests;
    expected.push_back(kChannelsRequest);
    // Each exchange with the device asks for its address afresh: repeats count once.
    std::vector<std::string> sent = SentOf(world, before, kGroupRequests);
    sent.erase(std::unique(sent.begin(), sent.end()), sent.end());
    EXPECT_EQ(expected, sent);
    if (firstOut.empty()) firstOut = run.out;
    EXPECT_EQ(firstOut, run.out);
  }
}

TEST(SweepTest, TheFirstFailingGroupEndsTheRunWithStatus255) {
  struct Case {
    const char* failing;
    std::vector<std::string> args;
    const char* overrides;
    std::vector<std::string> sent;  // of the group requests
    std::string err;                // the first line of standard error, without the notice
  };
  const Case cases[] = {
      {"server", {"-c", "-m", "/tmp/extra.json"}, "{}", {},
       "error: Failed to send manifest, you can only send manifest on server startup"},
      {"statistics", {"-c", "--dump-stats-for", "Tracker"},
       R"({"qn.zrp.GetDeviceStats": {"mode": "error", "text": "stats are off"}})", {kStatsRequest}, ""},
      {"print", {"-J", "/rec/new.rec", "Rec1", "-c", "-e", "Nope"}, "{}", {kChannelsRequest},
       "error: Failed to get device info for Nope, Unknown device Nope"},
      {"recording", {"-C", "Camera", "count", "4", "-J", "/rec/new.rec", "Rec1"},
       R"({"qn.zrp.StartRecording": {"mode": "protocolError", "text": "disk full"}})", {kRecordRequest}, ""},
      {"device applications", {"-C", "Camera", "count", "4", "-R", "nosuchapp"}, "{}", {}, ""},
      {"device configuration", {"--connect", "5555", "-C", "Nope", "count", "4"}, "{}", {kConfigRequest}, ""},
      // No qndb on PATH here, so no headset can be chosen.
      {"remote device", {"-M", "Eyes", "Tracker", "--connect", "5555"}, "{}", {}, ""},
      {"mapping", {"--opengl-status", "-o", "Nope"}, "{}", {}, "error: No device with the name Nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + ": " + Command(c.args));
    StandIn world(Scenario(c.overrides));
    ASSERT_TRUE(world.Start());
    const size_t before = world.Requests().size();
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(c.sent, SentOf(world, before, kGroupRequests));
    // Nothing of a later group reached standard output (the graphics group's status line).
    EXPECT_EQ(std::string::npos, run.out.find("OpenGL")) << run.out;
    const std::vector<std::string> errors = Lines(Errors(run.err));
    ASSERT_FALSE(errors.empty());
    if (!c.err.empty()) {
      EXPECT_EQ(c.err, errors.front()) << run.err;
    }
  }
}

TEST(SweepTest, AParsableRunWritesTheIncompatibleServerWarningOnStandardError) {
  Json::Value scenario = Scenario();
  scenario["minimumProtocol"] = 13;
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  const ProgramResult run = world.RunPellix({"-P", "-c"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Channels\nName, Label, Type\nEyes, eyes, qn.ch.Gaze\nHands, hands, qn.ch.HandPose\nHead, head, qn.ch.Pose\n",
            run.out);
  EXPECT_EQ("warning: An incompatible Yavrin Server is running (version 13, expected 12); validate your environment\n",
            Errors(run.err));
}

// SIGPIPE is ignored, so a write that did not arrive fails quietly; the run must not then pass
// for a success. A reader that has gone asked for no more: that one is not worth a word.
TEST(SweepTest, OutputThatWasLostIsNoSuccess) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  using Output = testsupport::ProgramOptions::Output;
  struct Case {
    std::vector<std::string> args;
    Output target;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"-c"}, Output::kCaptured, 0, ""},
      // Closed at start: /dev/null stands in for it, and what went there is lost all the same.
      {{"-c"}, Output::kClosed, kFailureStatus, "error: Failed to write to standard output: Bad file descriptor\n"},
      {{"-c"}, Output::kFull, kFailureStatus, "error: Failed to write to standard output: No space left on device\n"},
      {{"--list-logs"}, Output::kFull, kFailureStatus,
       "error: Failed to write to standard output: No space left on device\n"},
      {{"-c"}, Output::kPipeWithoutReader, kFailureStatus, ""},
      {{"-P", "-e", "Nope"}, Output::kPipeWithoutReader, kFailureStatus,
       "error: Failed to get device info for Nope, Unknown device Nope\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Command(c.args) + " with output " + std::to_string(static_cast<int>(c.target)));
    testsupport::ProgramOptions options;
    options.stdoutTarget = c.target;
    const ProgramResult run = world.RunPellix(c.args, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(c.err, Errors(run.err));
  }
}

TEST(SweepTest, ExitStatusIsZeroOrTwoHundredFiftyFive) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"-c"}, 0},
      {{"--no-such-option"}, kFailureStatus},
      {{"-e", "Nope"}, kFailureStatus},
      {{"-Vh"}, 0},
      {{"-k", "-c"}, kFailureStatus},  // the server stopped, so the listing has none to ask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Command(c.args));
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode) << run.err;
  }
}

}  // namespace
