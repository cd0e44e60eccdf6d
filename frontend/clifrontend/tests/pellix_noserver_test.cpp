// Every command that needs the server, run through the real pellix program with no server
// registered and nothing listening at the address: each fails at once, saying that there is no
// server and which request could not go out, instead of waiting out a request's time-out.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "pellixruns.h"
#include "recordtext.h"
#include "standin.h"

namespace {

using testsupport::ProgramResult;

// Well under a request's 15 s time-out, which each of these once waited out, and far above
// what a refusal takes on a busy machine (there, most of it is the sanitizers' start-up).
constexpr double kPromptFailureSeconds = 10.0;

const std::string kNoServer = "E Server isn't running or connected\n";

struct NoServerCase {
  std::vector<std::string> args;
  std::string err;  // after kNoServer, without the log-file line and the locations
  std::string out;  // after the banner, without the locations
};

TEST(PellixNoServerTest, CommandsThatNeedTheServerFailAtOnce) {
  const NoServerCase cases[] = {
      // Recording and playback.
      {{"-G"}, "E Failed to get recording status, failed to send message\n"},
      {{"-H", "Play1"}, "E Failed to get playback status, failed to send message\n"},
      {{"--recording-archive-path"}, "E Failed to get recording archive path, failed to send message\n"},
      {{"--playback-archive-path"}, "E Failed to get playback archive path, failed to send message\n"},
      {{"-J", "x.rec"}, "E Failed to start recording for x.rec, failed to send message\n"},
      {{"-K"}, "E Failed to stop recording, failed to send message\n"},
      {{"--load-playback", "x.rec"}, "E Failed to load playback archive for x.rec, failed to send message\n"},
      {{"--unload-playback"}, "E Failed to unload playback archive, failed to send message\n"},
      {{"-F", "x.rec"}, "E Failed to start playback session for x.rec, failed to send message\n"},
      {{"-I"}, "E Failed to stop playback session, failed to send message\n"},
      // Statistics: every device is first asked of the server.
      {{"--dump-stats"}, "E Failed to get device infos, failed to send message\n"},
      {{"--dump-stats-for", "Tracker"}, "E Failed to get device stats, failed to send message\n"},
      {{"--enable-auto-stats"}, "E Failed to toggle auto stats, failed to send message\n", "I Enabling device stats\n"},
      // Device applications.
      {{"--list-available-device-applications"}, "E Failed to get device applications, failed to send message\n"},
      {{"--list-active-device-applications"}, "E Failed to get device applications, failed to send message\n"},
      {{"--list-qnsdk-applications"}, "E Failed to get device applications, failed to send message\n"},
      {{"--launch-device-application", "app", "lbl"},
       "E Failed to launch device application for lbl, failed to send message\n"},
      {{"--kill-device-application", "lbl"}, "E Failed to get device applications, failed to send message\n"},
      // The remote headset, chosen through the debug-bridge tool first.
      {{"--connect", "5555"}, "E Failed to connect remote device SER1, failed to send message\n"},
      {{"--disconnect"}, "E Failed to disconnect remote device SER1, failed to send message\n"},
      // Channel data.
      {{"--list-channel-data"}, "E Failed to get channel infos, failed to send message\n"},
      // Device configuration: the devices, or the device's own address, are asked of the server first.
      {{"--list-device-config", "Camera"}, "E Failed to get device infos, failed to send message\n"},
      {{"--list-device-config-properties", "Camera"}, "E Failed to get device infos, failed to send message\n"},
      {{"-C", "Camera", "count", "1"},
       "E Failed to get device address, failed to send message\nE No device found for Camera\n"},
      {{"--reset-device-config", "Camera"},
       "E Failed to get device address, failed to send message\nE No device found for Camera\n"},
      {{"--load-config-file", "Camera", "/nowhere.json"},
       "E Failed to get device address, failed to send message\n"
       "E Could not get device request reply pipe for Camera\n"},
      {{"--save-config-file", "Camera", "/nowhere.json"},
       "E Failed to get device config for Camera, failed to send message\n"},
      // Device properties and prune thresholds.
      {{"--list-device-properties"}, "E Failed to get device properties, failed to send message\n"},
      {{"--prune-device", "Glove"}, "E Failed to prune device Glove, failed to send message\n"},
      {{"--list-prune-thresholds"}, "E Failed to fetch thresholds, failed to send message\n"},
      {{"--set-prune-thresholds", "5000", "3000"}, "E Failed to update thresholds, failed to send message\n"},
      // Listings and mapping.
      {{"-c"}, "E Failed to get channel infos, failed to send message\n"},
      {{"--map-device", "Camera"}, "E Failed to get device infos, failed to send message\n"},
  };
  testsupport::StandIn world;  // a private home and a free address, and no server started
  testsupport::FakeQndb qndb;
  qndb.Answer("devices", "List of devices attached\nSER1\tdevice\n");
  for (const NoServerCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = world.RunPellix(c.args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner + c.out, WithoutLocations(run.out));
    EXPECT_EQ(kNoServer + c.err, WithoutLocations(Errors(run)));
    EXPECT_LT(seconds, kPromptFailureSeconds);
  }
  EXPECT_TRUE(world.Journal().empty());
}

}  // namespace
