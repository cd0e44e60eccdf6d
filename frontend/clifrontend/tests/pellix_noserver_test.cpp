// Every command that needs the server, run through the real pellix program with no server
// registered and nothing listening at the address: each fails at once, saying that there is no
// server (a command guarded by the protocol-level check) or which request could not go out (one
// without it), instead of waiting out a request's time-out.
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "pellixruns.h"
#include "recordtext.h"
#include "standin.h"
#include "uniquefd.h"

namespace {

using testsupport::ProgramResult;

// Well under a request's 15 s time-out, which each of these once waited out, and far above
// what a refusal takes on a busy machine (there, most of it is the sanitizers' start-up).
constexpr double kPromptFailureSeconds = 10.0;

// A command guarded by the protocol-level check is refused by it, before anything is asked.
const std::string kNotStarted = "error: Command failed: server isn't started\n";
// A command without that check has its request refused, and says which request it was.
const std::string kNoServer = "E Server isn't running or connected\n";

struct NoServerCase {
  std::vector<std::string> args;
  std::string err;  // without the log-file line and the locations
};

TEST(PellixNoServerTest, CommandsThatNeedTheServerFailAtOnce) {
  const NoServerCase cases[] = {
      // Recording and playback.
      {{"-G"}, kNoServer + "E Failed to get recording status, failed to send message\n"},
      {{"-H", "Play1"}, kNoServer + "E Failed to get playback status, failed to send message\n"},
      {{"--recording-archive-path"}, kNoServer + "E Failed to get recording archive path, failed to send message\n"},
      {{"--playback-archive-path"}, kNoServer + "E Failed to get playback archive path, failed to send message\n"},
      {{"-J", "x.rec"}, kNoServer + "E Failed to start recording for x.rec, failed to send message\n"},
      {{"-K"}, kNoServer + "E Failed to stop recording, failed to send message\n"},
      {{"--load-playback", "x.rec"}, kNoServer + "E Failed to load playback archive for x.rec, failed to send message\n"},
      {{"--unload-playback"}, kNoServer + "E Failed to unload playback archive, failed to send message\n"},
      {{"-F", "x.rec"}, kNoServer + "E Failed to start playback session for x.rec, failed to send message\n"},
      {{"-I"}, kNoServer + "E Failed to stop playback session, failed to send message\n"},
      // Statistics.
      {{"--dump-stats"}, kNotStarted},
      {{"--dump-stats-for", "Tracker"}, kNotStarted},
      {{"--enable-auto-stats"}, kNotStarted},
      // Device applications.
      {{"--list-available-device-applications"}, kNotStarted},
      {{"--list-active-device-applications"}, kNotStarted},
      {{"--list-qnsdk-applications"}, kNotStarted},
      {{"--launch-device-application", "app", "lbl"}, kNotStarted},
      {{"--kill-device-application", "lbl"}, kNotStarted},
      // The remote headset, chosen through the debug-bridge tool first.
      {{"--connect", "5555"}, kNotStarted},
      {{"--disconnect"}, kNotStarted},
      // Channel data.
      {{"--list-channel-data"}, kNotStarted},
      // Device configuration and properties, prune thresholds.
      {{"--list-device-config", "Camera"}, kNotStarted},
      {{"--list-device-config-properties", "Camera"}, kNotStarted},
      {{"-C", "Camera", "count", "1"}, kNotStarted},
      {{"--reset-device-config", "Camera"}, kNotStarted},
      {{"--load-config-file", "Camera", "/nowhere.json"},
       kNotStarted + "E Could not get device request reply pipe for Camera\n"},
      {{"--save-config-file", "Camera", "/nowhere.json"},
       kNoServer + "E Failed to get device config for Camera, failed to send message\n"},
      {{"--list-device-properties"}, kNotStarted},
      {{"--prune-device", "Glove"}, kNotStarted},
      {{"--list-prune-thresholds"}, kNotStarted},
      {{"--set-prune-thresholds", "5000", "3000"}, kNotStarted},
      // Listings and mapping.
      {{"-c"}, kNotStarted},
      {{"--map-device", "Camera"}, kNotStarted},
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
    EXPECT_EQ(kBanner, WithoutLocations(run.out));
    EXPECT_EQ(c.err, WithoutLocations(Errors(run)));
    EXPECT_LT(seconds, kPromptFailureSeconds);
  }
  EXPECT_TRUE(world.Journal().empty());
}

}  // namespace

// A registry that cannot be made (a home folder that does not exist) fails only the commands
// that need a server, with its reason; the others run after a warning that gives it.
TEST(PellixNoServerTest, CommandsThatNeedNoServerRunWithoutARegistry) {
  testsupport::StandIn world(R"({"version": {"out": "v 1.2\n"}})");
  testsupport::ProgramOptions options;
  options.env["HOME"] = "/nonexistent";
  options.env["USERPROFILE"] = std::nullopt;
  const std::string unreadable = "Failed to read the server registry: the registry does not exist\n";

  ProgramResult run = world.RunPellix({"-v"}, options);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0u, run.out.find(kBanner + "Pellix Version: ")) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nv 1.2\n")) << run.out;
  EXPECT_NE(std::string::npos, run.err.find("warning: " + unreadable)) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("error: " + unreadable)) << run.err;

  const std::vector<std::string> needServer[] = {{"-S"}, {"-c"}, {"-G"}, {"-t"}};
  for (const std::vector<std::string>& args : needServer) {
    SCOPED_TRACE(args.front());
    run = world.RunPellix(args, options);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_NE(std::string::npos, run.err.find("error: " + unreadable)) << run.err;
  }
  EXPECT_TRUE(world.Journal().size() <= 1u);  // the version run's own start, nothing else
}

// A registry whose lock another process holds may list a server at the address: a start
// launches nothing on the strength of it.
TEST(PellixNoServerTest, NothingIsStartedPastARegistryThatCannotBeRead) {
  testsupport::StandIn world;
  const std::string folder = world.Home() + "/.config/qnzrp";
  std::filesystem::create_directories(folder);
  const UniqueFd holder(open((folder + "/QNYVRegistry.mutex").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
  const ProgramResult run = world.RunPellix({"-s"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_NE(std::string::npos, run.err.find("error: Failed to read the server registry: its lock was held by another "
                                            "process for 3000 ms\n"))
      << run.err;
  EXPECT_TRUE(world.Journal().empty());
}
