// Device configuration, device properties and prune thresholds through the real pellix program
// against the stand-in server and its sparse devices: exact tables on standard output, refusals
// on standard error, the exit status, and what the server and each device were sent.
#include <fcntl.h>
#include <json/value.h>
#include <json/writer.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deviceconfigsupport.h"
#include "outputtargets.h"
#include "standin.h"

namespace {

using namespace deviceconfigtest;

// Camera declares every kind of type; Glove has no catalogue and refuses to report its settings.
constexpr char kData[] = R"({
  "devices": [{"id": 1, "name": "Camera", "label": "Camera", "type": "camera"},
              {"id": 2, "name": "Glove", "label": "Glove", "type": "glove"}],
  "sparseDevices": {
    "Camera": {
      "definitions": {
        "Constants": {"UNIT": "m", "MAX": 4},
        "EnumerationTypes": {
          "Mode": {"Enums": [{"Name": "Auto"}, {"Name": "Manual", "Label": "By hand"},
                             {"Name": "Hidden", "UserVisible": false}]},
          "Empty": {"Values": []}
        },
        "SimpleTypes": [{"Name": "gainType", "BaseType": "float", "LowerLimit": 0, "UpperLimit": 10,
                         "OutOfRangeHandling": "wrap"}],
        "ArrayTypes": [{"Name": "samples", "ElementType": "float", "ElementCount": "MAX"}],
        "Properties": {
          "exposure": {"Type": "float", "Default": 0.5, "Label": "Exposure", "Description": "Shutter time"},
          "enabled": {"Type": "boolean", "Default": true},
          "count": {"Type": "integer", "Default": 3},
          "mode": {"Type": "Mode", "Default": "Auto"},
          "weights": {"Type": "samples"},
          "title": {"Type": "string", "Default": "cam", "UserVisible": false}
        }
      },
      "settings": [{"name": "mode", "value": "Auto"}, {"name": "exposure", "value": 0.5},
                   {"name": "count", "value": 3}]
    },
    "Glove": {"settings": [{"name": "hand", "value": "left"}],
              "errors": {"qn.sd.GetDeviceConfiguration": "glove asleep"}}
  }
})";

Json::Value Scenario() {
  Json::Value scenario;
  scenario["data"] = testsupport::ParseJson(kData);
  return scenario;
}

const std::vector<int> kConfigColumns = {60, 58};

// The settings table of -D for the given devices; a device given without rows failed.
std::string ConfigTable(const std::vector<std::pair<std::string, std::vector<std::vector<std::string>>>>& devices) {
  Table table(120);
  table.Top();
  for (size_t index = 0; index < devices.size(); ++index) {
    if (index > 0) table.Separator();
    table.Line("Device: " + devices[index].first).Line("Device Configuration:");
    table.Row({"Config Key", "Config Value"}, kConfigColumns).Separator().Rows(devices[index].second, kConfigColumns);
  }
  return table.Bottom().Text();
}

const std::vector<std::vector<std::string>> kCameraSettings = {{"count", "3"}, {"exposure", "0.5"}, {"mode", "Auto"}};

TEST(PellixDeviceConfigTest, ConfigOfOneTwoAndUnknownDevices) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {{"-D", "Camera"}, 0, ConfigTable({{"Camera", kCameraSettings}}), ""},
      // The failing device keeps its title lines and header, later devices still print.
      {{"-D", "Glove", "Nope", "Camera"}, kFailureStatus, ConfigTable({{"Glove", {}}, {"Camera", kCameraSettings}}),
       "error: Failed to get device config for Glove, glove asleep\nerror: No device with the name Nope\n"},
      {{"-D", "Nope", "Other"}, 0, "", "error: No device with the name Nope\nerror: No device with the name Other\n"},
      {{"-D", "Camera", "--parsable-output"}, 0,
       "Device: Camera\nDevice Configuration:\nConfig Key, Config Value\ncount, 3\nexposure, 0.5\nmode, Auto\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.err, Err(run));
  }
  // Every exchange asks the server for the device's address first; nothing went to the device
  // for a name the server does not list.
  const Json::Value asked = LastPayload(world, "", "qn.zrp.GetDeviceRequestReplyAddress");
  EXPECT_EQ("Camera", asked["deviceName"].asString());
  EXPECT_FALSE(asked["value2"].asBool());
  EXPECT_FALSE(asked.isMember("value3"));
  EXPECT_EQ(3u, Count(Types(Received(world, "Camera")), "qn.sd.GetDeviceConfiguration"));
  EXPECT_EQ(1u, Received(world, "Glove").size());
}

TEST(PellixDeviceConfigTest, CatalogueOfTypesAndProperties) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::vector<int> constants = {40, 30};
  const std::vector<int> simple = {30, 10, 10, 10, 10, 10};
  const std::vector<int> enumerations = {50, 20, 3};
  const std::vector<int> arrays = {30, 30, 10};
  const std::vector<int> properties = {21, 35, 20, 20, 3, 40};
  Table types(80);
  types.Top().Line("Constants:").Row({"ID", "Value"}, constants).Separator();
  types.Rows({{"MAX", "4"}, {"UNIT", "m"}}, constants).Bottom();
  types.Top().Line("Simple Types:").Row({"ID", "Base Type", "Default", "Lower", "Upper", "Range"}, simple).Separator();
  types.Row({"gainType", "float", "(not set)", "0", "10", "wrap"}, simple).Bottom();
  // No separator under this header; the enumeration without enumerants adds no row.
  types.Top().Line("Enumerations:").Row({"ID", "Label", "Visible"}, enumerations);
  types.Rows({{"Mode.Auto", "Auto", "yes"}, {"Mode.Manual", "By hand", "yes"}, {"Mode.Hidden", "Hidden", "no"}},
             enumerations)
      .Bottom();
  types.Top().Line("Array Types:").Row({"ID", "Element Type", "Count"}, arrays).Separator();
  types.Row({"samples", "float", "MAX"}, arrays).Bottom();
  Table camera(160);
  camera.Top().Line("Camera Properties:");
  camera.Row({"ID", "Label", "Type", "Default", "Visible", "Description"}, properties).Separator();
  camera.Rows({{"count", "count", "integer", "3", "yes", ""},
               {"enabled", "enabled", "boolean", "true", "yes", ""},
               {"exposure", "Exposure", "float", "0.5", "yes", "Shutter time"},
               {"mode", "mode", "Mode", "Auto", "yes", ""},
               {"title", "title", "string", "cam", "no", ""},
               {"weights", "weights", "samples", "(not set)", "yes", ""}},
              properties)
      .Bottom();
  // An empty catalogue prints no type table at all.
  Table glove(160);
  glove.Top().Line("Glove Properties:");
  glove.Row({"ID", "Label", "Type", "Default", "Visible", "Description"}, properties).Separator().Bottom();

  const ProgramResult run = world.RunPellix({"--list-device-config-properties", "Camera", "Nope", "Glove"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + types.Text() + camera.Text() + glove.Text(), run.out);
  EXPECT_EQ("error: No device with the name Nope\n", Err(run));
}

TEST(PellixDeviceConfigTest, SetConvertsEachValueToItsPropertyType) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const ProgramResult run = world.RunPellix({"-C", "Camera", "exposure", "0.75", "mode", "manual", "count", "-7",
                                             "weights", "[1, 2.5, 3, 4]", "enabled", "no", "bogus", "x"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + ConfigTable({{"Camera",
                                    {{"bogus", "x"},
                                     {"count", "-7"},
                                     {"enabled", "false"},
                                     {"exposure", "0.75"},
                                     {"mode", "Manual"},
                                     {"weights", "[1, 2.5, 3, 4]"}}}}),
            run.out);
  EXPECT_EQ("warning: Setting unknown property 'bogus' for Camera\n", Err(run));
  // Sent in name order, each typed as its property declares; the unknown name as text.
  const Json::Value settings = LastPayload(world, "Camera", "qn.sd.SetDeviceConfiguration")["settings"];
  const std::vector<std::vector<std::string>> expected = {{"bogus", "string", "\"x\""},
                                                          {"count", "integer", "-7"},
                                                          {"enabled", "boolean", "false"},
                                                          {"exposure", "float", "0.75"},
                                                          {"mode", "string", "\"Manual\""},
                                                          {"weights", "floatList", "[1.0,2.5,3.0,4.0]"}};
  ASSERT_EQ(expected.size(), settings.size());
  Json::StreamWriterBuilder compact;
  compact["indentation"] = "";
  for (Json::ArrayIndex index = 0; index < settings.size(); ++index) {
    SCOPED_TRACE(expected[index][0]);
    EXPECT_EQ(expected[index][0], settings[index]["name"].asString());
    EXPECT_EQ(expected[index][1], settings[index]["kind"].asString());
    EXPECT_EQ(expected[index][2], Json::writeString(compact, settings[index]["value"]));
  }
}

// A value its type refuses ends the command before anything goes to the device: outside input
// of any size, depth or encoding gets a clear error.
TEST(PellixDeviceConfigTest, RefusedValuesSendNothing) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"count", "abc"}, "error: Unexpected value for integer: abc\n"},
      {{"count", "9223372036854775808"}, "error: Unexpected value for integer: 9223372036854775808\n"},
      {{"enabled", "maybe"}, "error: Unexpected value for boolean: maybe\n"},
      {{"exposure", "fast"}, "error: Unexpected value for float: fast\n"},
      {{"mode", "Sideways"}, "error: Unrecognized enumerant 'Sideways' for 'Mode'\n"},
      {{"weights", deep.substr(0, 60000)},
       "error: Failed to convert from string: Exceeded stackLimit in readValue().\n\n"},
      {{"exposure", "a\xff\xfe" "b"}, "error: Config text 'a\xff\xfe" "b' for Camera is not UTF-8 text\n"},
      {{"\xc0\xaf", "x"}, "error: Config text '\xc0\xaf' for Camera is not UTF-8 text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    // A valid setting beside the refused one is not sent either.
    std::vector<std::string> args = {"-C", "Camera", "title", "ok"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = world.RunPellix(args);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_EQ(c.err, Err(run).substr(0, 4096));
  }
  EXPECT_EQ(0u, Count(Types(Received(world, "Camera")), "qn.sd.SetDeviceConfiguration"));
}

TEST(PellixDeviceConfigTest, ADeviceThatRefusesTheSettingsShowsItsTableThenTheError) {
  Json::Value scenario = Scenario();
  scenario["data"]["sparseDevices"]["Camera"]["errors"]["qn.sd.SetDeviceConfiguration"] = "read-only now";
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  const ProgramResult run = world.RunPellix({"-C", "Camera", "count", "4"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner + ConfigTable({{"Camera", kCameraSettings}}), run.out);
  EXPECT_EQ("error: Failed to set device configuration for Camera, read-only now\n", Err(run));
}

TEST(PellixDeviceConfigTest, ResetAndRemoveWithAndWithoutNames) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  ASSERT_EQ(0, world.RunPellix({"-C", "Camera", "count", "8", "exposure", "0.1"}).exitCode);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> sentNames;
    bool remove;
    std::vector<std::vector<std::string>> after;
  };
  // A reset puts a setting back to its property's default; a removal drops it.
  const Case cases[] = {
      {{"--reset-device-config", "Camera", "count"}, {"count"}, false,
       {{"count", "3"}, {"exposure", "0.1"}, {"mode", "Auto"}}},
      // No names: every current setting, in name order whatever order the device reports.
      {{"--reset-device-config", "Camera"}, {"count", "exposure", "mode"}, false, kCameraSettings},
      {{"--remove-device-config", "Camera", "mode", "bogus"}, {"mode", "bogus"}, true,
       {{"count", "3"}, {"exposure", "0.5"}}},
      {{"--remove-device-config", "Camera"}, {"count", "exposure"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", Err(run));
    EXPECT_EQ(kBanner + ConfigTable({{"Camera", c.after}}), run.out);
    const Json::Value reset = LastPayload(world, "Camera", "qn.sd.ResetDeviceConfiguration");
    std::vector<std::string> names;
    for (const Json::Value& name : reset["names"]) names.push_back(name.asString());
    EXPECT_EQ(c.sentNames, names);
    EXPECT_EQ(c.remove, reset["remove"].asBool());
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What Camera's configuration saves as: the text the device renders.
const std::string kCameraManifest =
    "{\n  \"DeviceName\" : \"Camera\",\n  \"Settings\" : \n  {\n    \"count\" : 3,\n"
    "    \"exposure\" : 0.5,\n    \"mode\" : \"Auto\"\n  }\n}\n";

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(PellixDeviceConfigTest, SaveThenLoadRoundTrip) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::string path = world.Home() + "/camera.json";
  WriteFile(path, "an older, longer configuration file that the save replaces whole\n");
  ProgramResult run = world.RunPellix({"--save-config-file", "Camera", path});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + std::string("I [SarvelFrontend] Configuration saved to ") + path + "\n", run.out);
  // The file holds exactly the text the device rendered.
  EXPECT_EQ(kCameraManifest, ReadFile(path));
  const Json::Value serialized = LastPayload(world, "Camera", "qn.sd.SerializeDeviceConfiguration");
  EXPECT_EQ("Camera", serialized["deviceName"].asString());
  EXPECT_EQ("", serialized["value3"].asString());
  EXPECT_EQ(3u, serialized["settings"].size());

  ASSERT_EQ(0, world.RunPellix({"-C", "Camera", "count", "11", "mode", "Manual"}).exitCode);
  run = world.RunPellix({"--load-config-file", "Camera", path});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + std::string("I [SarvelFrontend] Configuration loaded from ") + path + "\n", run.out);
  // The device gets the file re-rendered with three blanks of indentation.
  const Json::Value loaded = LastPayload(world, "Camera", "qn.sd.DeserializeDeviceConfiguration");
  EXPECT_EQ("{\n   \"DeviceName\" : \"Camera\",\n   \"Settings\" : {\n      \"count\" : 3,\n"
            "      \"exposure\" : 0.5,\n      \"mode\" : \"Auto\"\n   }\n}\n",
            loaded["manifest"].asString());
  run = world.RunPellix({"-D", "Camera"});
  EXPECT_EQ(kBanner + ConfigTable({{"Camera", kCameraSettings}}), run.out);

  // With parsable output the notes go to standard error: a script reads the banner alone.
  for (const char* command : {"--save-config-file", "--load-config-file"}) {
    SCOPED_TRACE(command);
    run = world.RunPellix({"-P", command, "Camera", path});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    const std::string note = command == std::string("--save-config-file") ? "saved to " : "loaded from ";
    EXPECT_EQ("I [SarvelFrontend] Configuration " + note + path + "\n", Errors(run));
  }
}

TEST(PellixDeviceConfigTest, FilesThatAreNoUsableJsonSendNothingToTheDevice) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  struct Case {
    const char* what;
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      {"not JSON", "settings: none\n", "Failed to parse JSON file"},
      {"too deep", std::string(5000, '[') + std::string(5000, ']'), "Exceeded stackLimit"},
      {"not UTF-8", "{\"DeviceName\": \"Camera\", \"Settings\": {\"title\": \"a\xff" "b\"}}",
       "holds text that is not UTF-8"},
      {"missing", "", "Failed to parse JSON file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = world.Home() + "/config.json";
    std::remove(path.c_str());
    if (!c.text.empty()) WriteFile(path, c.text);
    const ProgramResult run = world.RunPellix({"--load-config-file", "Camera", path});
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("Could not parse configuration file at " + path)) << run.err;
  }
  EXPECT_TRUE(Received(world, "Camera").empty());
}

TEST(PellixDeviceConfigTest, AFailedSaveLeavesTheOldFileIntact) {
  Json::Value scenario = Scenario();
  // A manifest larger than the file-size limit below.
  Json::Value big;
  big["name"] = "notes";
  big["value"] = std::string(4000, 'n');
  scenario["data"]["sparseDevices"]["Camera"]["settings"].append(big);
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  const std::string path = world.Home() + "/camera.json";
  const std::string old = "{\"DeviceName\": \"Camera\", \"Settings\": {}}\n";
  WriteFile(path, old);
  // A full disk: writes past 1 KiB fail (EFBIG, the signal ignored) and the save must report it.
  std::vector<std::string> args = {"-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                   testsupport::PellixBinaryPath(), "--save-config-file", "Camera", path};
  ProgramResult run = testsupport::RunProgram("/bin/bash", args);
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("Writing configuration manifest data failed: Cannot write")) << run.err;
  EXPECT_EQ(old, ReadFile(path));
  // A folder that does not exist: nothing is created, and the command fails with the reason.
  run = world.RunPellix({"--save-config-file", "Camera", world.Home() + "/missing/camera.json"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("Could not open configuration manifest for writing: Cannot open " +
                                            world.Home() + "/missing/camera.json: No such file or directory"))
      << run.err;
  // Standard error closed when pellix started holds pellix's own /dev/null, not the caller's
  // output: the save fails, which only the exit status can tell, and no note of a save appears.
  // The manifest used to vanish there, reported saved.
  run = testsupport::RunProgram("/bin/sh", {"-c", "exec \"$0\" --save-config-file Camera /dev/stderr 2>&-",
                                            testsupport::PellixBinaryPath()});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ("", run.err);
  // A refusal of the device's settings leaves the file alone too.
  scenario["data"]["sparseDevices"]["Camera"]["errors"]["qn.sd.GetDeviceConfiguration"] = "busy";
  world.Stop();
  world.WriteScenario(scenario);
  ASSERT_TRUE(world.Start());
  run = world.RunPellix({"--save-config-file", "Camera", path});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ("error: Failed to get device config for Camera: busy\n", Err(run));
  EXPECT_EQ(old, ReadFile(path));
}

// The configuration is saved into what the user names: a FIFO that a reader holds open, and a
// file with a second hard link, which keeps it. Both used to be replaced by a new file.
TEST(PellixDeviceConfigTest, SavesIntoAFifoAndAHardLinkedFile) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::string& manifest = kCameraManifest;
  const std::string fifo = world.Home() + "/camera.fifo";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  // The reader is there before pellix opens the FIFO, and reads what is left in it after.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ProgramResult run = world.RunPellix({"--save-config-file", "Camera", fifo});
  std::string received(65536, '\0');
  const ssize_t count = read(reader, received.data(), received.size());
  close(reader);
  received.resize(count > 0 ? static_cast<size_t>(count) : 0);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(manifest, received);
  struct stat status {};
  EXPECT_EQ(0, lstat(fifo.c_str(), &status));
  EXPECT_TRUE(S_ISFIFO(status.st_mode));

  const std::string path = world.Home() + "/camera.json";
  const std::string other = world.Home() + "/camera-copy.json";
  WriteFile(path, "old");
  ASSERT_EQ(0, link(path.c_str(), other.c_str()));
  run = world.RunPellix({"--save-config-file", "Camera", path});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(manifest, ReadFile(other));
  EXPECT_EQ(0, stat(path.c_str(), &status));
  EXPECT_EQ(2u, status.st_nlink);
}

// A save to pellix's own output is written where that output stands: the banner, the manifest
// and the note after it follow each other whole on a file, a pipe and a terminal. The output
// used to be opened a second time, and on a file the note landed on the manifest's first bytes.
TEST(PellixDeviceConfigTest, ASaveToItsOwnOutputKeepsTheOutputInOrder) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  const std::string note = "I [SarvelFrontend] Configuration saved to ";
  using outputtargets::Stdout;
  struct Case {
    Stdout target;
    std::vector<std::string> options;
    std::string path;
    std::string out;  // after the banner
    std::string err;
  };
  const Case cases[] = {
      {Stdout::kFile, {}, "/dev/stdout", kCameraManifest + note + "/dev/stdout\n", ""},
      {Stdout::kFile, {}, "/dev/fd/1", kCameraManifest + note + "/dev/fd/1\n", ""},
      {Stdout::kFile, {}, "/proc/self/fd/1", kCameraManifest + note + "/proc/self/fd/1\n", ""},
      {Stdout::kFile, {}, "/dev/stderr", note + "/dev/stderr\n", kCameraManifest},
      // With parsable output the note goes to standard error, after the manifest there.
      {Stdout::kFile, {"-P"}, "/dev/stdout", kCameraManifest, note + "/dev/stdout\n"},
      {Stdout::kFile, {"-P"}, "/dev/stderr", "", kCameraManifest + note + "/dev/stderr\n"},
      {Stdout::kPipe, {}, "/dev/stdout", kCameraManifest + note + "/dev/stdout\n", ""},
      {Stdout::kPipe, {"-P"}, "/dev/stdout", kCameraManifest, note + "/dev/stdout\n"},
      {Stdout::kTerminal, {}, "/dev/stdout", kCameraManifest + note + "/dev/stdout\n", ""},
      {Stdout::kTerminal, {"-P"}, "/dev/stdout", kCameraManifest, note + "/dev/stdout\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--save-config-file", "Camera", c.path});
    SCOPED_TRACE(std::string("to ") + c.path + (c.options.empty() ? "" : " with -P") + ", standard output on " +
                 outputtargets::Name(c.target));
    const ProgramResult run = outputtargets::RunPellixWithStdoutOn(c.target, world, args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.err, Errors(run));
  }
}

TEST(PellixDeviceConfigTest, AnUnreachableDeviceIsReported) {
  Json::Value scenario = Scenario();
  scenario["data"]["sparseDevices"]["Camera"]["address"] = "NONE:";
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  const Case cases[] = {
      {{"-C", "Camera", "count", "1"}, "No device found for Camera"},
      {{"--reset-device-config", "Camera"}, "No device found for Camera"},
      {{"--load-config-file", "Camera", "/nowhere.json"}, "Could not get device request reply pipe for Camera"},
      {{"--save-config-file", "Camera", "/nowhere.json"}, "Failed to get device config for Camera, failed to send message"},
      // A name the server does not know: its qn.zrp.Error fails the address request.
      {{"-C", "Ghost", "count", "1"}, "Failed to get device address, failed to send message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_NE(std::string::npos, run.err.find(c.reason)) << run.err;
  }
  EXPECT_TRUE(Received(world, "Camera").empty());
}

}  // namespace
