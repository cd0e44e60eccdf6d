// Every command that needs the server, run through the real pellix program with no server
// registered: with nothing listening at the address (or nothing that takes a connection within
// a second) each fails at once, saying that there is no server (a command guarded by the
// protocol-level check) or which request could not go out (one without it), instead of waiting
// out a request's time-out; a server that listens there is sent the requests without a level.
// Whether a run waited is read from its trace records, which show every wait it can make: the
// time of a whole run on a busy machine (mostly the sanitizers' start-up) cannot tell a run that
// failed at once from one that waited seconds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <sstream>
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

// The verbosity at which a run shows each of its waits (see WaitsShown).
const std::string kTrace = "-V5";

// A command guarded by the protocol-level check is refused by it, before anything is asked.
const std::string kNotStarted = "error: Command failed: server isn't started\n";
// A command without that check has its request refused, and says which request it was.
const std::string kNoServer = "E Server isn't running or connected\n";

// A traced run's streams, with its verbose and trace records apart. Past the info level every
// ordinary record starts with the run's process number, which is taken out; so is each record's
// location. A record that goes on in further lines (a frame's dump, whose lines start with a
// tab) is kept as its first line.
struct TracedRun {
  std::string out;                 // standard output without the trace
  std::string err;                 // standard error without the trace and the log-file line
  std::vector<std::string> trace;  // the verbose and trace records, in order
};

TracedRun SplitTrace(const ProgramResult& run) {
  TracedRun traced;
  const auto split = [&traced](const std::string& stream, std::string& kept) {
    bool inTrace = false;
    std::istringstream lines(stream);
    for (std::string line; std::getline(lines, line);) {
      const size_t digits = line.find_first_not_of("0123456789");
      if (digits > 0 && digits != std::string::npos && line[digits] == ' ' &&
          IsOrdinaryRecord(line.substr(digits + 1))) {
        line.erase(0, digits + 1);
      }
      if (IsOrdinaryRecord(line)) {
        inTrace = line[0] == 'V' || line[0] == 'T';
        if (inTrace) traced.trace.push_back(WithoutLocations(line));
      } else if (inTrace && line.starts_with("\t")) {
        continue;
      } else {
        inTrace = false;
      }
      if (!inTrace) kept += WithoutLocations(line + "\n");
    }
  };
  split(run.out, traced.out);
  split(Errors(run), traced.err);
  return traced;
}

// The trace records that show a wait: a request that went out ("Sending frame"; with no server
// it waits out its time-out), a look for a server still to start, and a connection probe that
// was not refused at once (its record gives the time it was given).
std::vector<std::string> WaitsShown(const TracedRun& traced) {
  std::vector<std::string> waits;
  for (const std::string& record : traced.trace) {
    const bool probeWaited =
        record.starts_with("V No connection to ") && !record.ends_with(": Connection refused");
    if (record.starts_with("T Sending frame ") || record.starts_with("T Waiting for server to start") ||
        probeWaited) {
      waits.push_back(record);
    }
  }
  return waits;
}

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
    std::vector<std::string> args{kTrace};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = world.RunPellix(args);
    const TracedRun traced = SplitTrace(run);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, traced.out);
    EXPECT_EQ(c.err, traced.err);
    EXPECT_EQ(std::vector<std::string>{}, WaitsShown(traced)) << run.out << run.err;
  }
  EXPECT_TRUE(world.Journal().empty());
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A server the registry does not list (one on another machine, or started under another home)
// takes connections at the address: each request without a protocol level goes out to it; the
// commands with a level keep their refusal, as no level of that server is known.
TEST(PellixNoServerTest, AServerTheRegistryDoesNotListIsSentTo) {
  Json::Value scenario = StandInScenario(R"({
    "recorders": [{"name": "Rec1", "status": 2, "archivePath": "/rec/one.rec"}],
    "players": [{"name": "Play1", "status": 6, "archivePath": "/rec/one.rec"}]
  })", "{}", 12);
  scenario["registration"]["register"] = false;
  testsupport::StandIn server(scenario);
  ASSERT_TRUE(server.Start());
  ASSERT_FALSE(server.IsRegistered());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // after the banner
    std::string err;  // without the log-file line and the locations
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {{"-P", "-G"}, 0, "Recording Status:\nDevice, Status\nRec1, Recording\n", "", {"qn.zrp.GetRecordingStatus"}},
      {{"-P", "-H", "Play1"}, 0, "Playback Status:\nDevice, Status\nPlay1, Unloaded Archive\n", "",
       {"qn.zrp.GetPlaybackStatus"}},
      {{"-P", "--recording-archive-path"}, 0, "Recording Archive Paths:\nDevice, Archive Path\nRec1, /rec/one.rec\n", "",
       {"qn.zrp.GetRecordingArchivePath"}},
      {{"-P", "--playback-archive-path"}, 0, "Playback Archive Paths:\nDevice, Archive Path\nPlay1, /rec/one.rec\n", "",
       {"qn.zrp.GetPlaybackArchivePath"}},
      // Six requests in one run.
      {{"-I", "-F", "/b.rec", "--unload-playback", "--load-playback", "/a.rec", "-K", "-J", "/c.rec"}, 0,
       "Recording started successfully: /c.rec\nRecording stopped successfully\nRecording archive: /rec/one.rec\n"
       "Playback archive loaded successfully on Play1: /a.rec\nPlayback archive unloaded successfully\n"
       "Playback session started successfully on Play1: /b.rec\nPlayback session stopped successfully\n",
       "",
       {"qn.zrp.StartRecording", "qn.zrp.StopRecording", "qn.zrp.LoadPlaybackArchive", "qn.zrp.UnloadPlaybackArchive",
        "qn.zrp.StartPlayback", "qn.zrp.StopPlayback"}},
      // The device's own pipe is asked of the server with a level.
      {{"--save-config-file", "Camera", "/nowhere.json"}, kFailureStatus, "",
       kNotStarted + "E Failed to get device config for Camera, failed to send message\n", {}},
      {{"--load-config-file", "Camera", "/nowhere.json"}, kFailureStatus, "",
       kNotStarted + "E Could not get device request reply pipe for Camera\n", {}},
      {{"-c"}, kFailureStatus, "", kNotStarted, {}},
  };
  for (const Case& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const size_t before = server.Requests().size();
    const ProgramResult run = server.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, run.out);
    EXPECT_EQ(c.err, WithoutLocations(Errors(run)));
    const std::vector<std::string> requests = server.Requests();
    EXPECT_EQ(c.sent, std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()));
  }

  // With a registry that cannot be read the answer at the address decides alone; the registry's
  // reason stays a warning.
  testsupport::ProgramOptions options;
  options.env["HOME"] = "/nonexistent";
  options.env["USERPROFILE"] = std::nullopt;
  const ProgramResult run = server.RunPellix({"-P", "-G"}, options);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Recording Status:\nDevice, Status\nRec1, Recording\n", run.out);
  EXPECT_NE(std::string::npos,
            run.err.find("warning: Failed to read the server registry: the registry does not exist\n"))
      << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("error: Failed to read the server registry")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("Server isn't running or connected")) << run.err;
  const std::vector<std::string> requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ("qn.zrp.GetRecordingStatus", requests.back());
}

// Something listens at the address but never takes a connection: its queue of connections is
// full and nothing accepts them, so Linux drops every further request to connect there. After
// about a second the command fails as with nothing there, not after its request's time-out.
// The second is checked where it is given, in the probe's record, and the run shows no other
// wait: no request went out to run into its time-out.
TEST(PellixNoServerTest, AConnectionNotMadeWithinASecondIsNoServer) {
  testsupport::StandIn world;  // a private home and a free address, and no server started
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(world.Port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_EQ(0, bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address));
  ASSERT_EQ(0, listen(listener.Get(), 0));
  // Connections that are never accepted, until one is not made: the queue is then full.
  std::vector<UniqueFd> waiting;
  bool full = false;
  while (!full && waiting.size() < 64) {
    waiting.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(waiting.back().Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    pollfd connecting{waiting.back().Get(), POLLOUT, 0};
    full = poll(&connecting, 1, 500) == 0;
  }
  ASSERT_TRUE(full);

  const auto start = std::chrono::steady_clock::now();
  const ProgramResult run = world.RunPellix({"-G"});
  EXPECT_GE(SecondsSince(start), 0.9);  // the connection was waited for
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ(kNoServer + "E Failed to get recording status, failed to send message\n", WithoutLocations(Errors(run)));

  // One probe per run, and no other wait.
  const ProgramResult traced = world.RunPellix({kTrace, "-G"});
  EXPECT_EQ(kFailureStatus, traced.exitCode);
  const std::string probe =
      "V No connection to localhost port " + std::to_string(world.Port()) + " within 1000 ms: Connection timed out";
  EXPECT_EQ(std::vector<std::string>{probe}, WaitsShown(SplitTrace(traced))) << traced.out << traced.err;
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
  // The version run's own start and end, nothing else.
  size_t starts = 0;
  for (const Json::Value& entry : world.Journal()) {
    const std::string event = entry["event"].asString();
    if (event == "start") {
      ++starts;
    } else {
      EXPECT_EQ("versionEnd", event);
    }
  }
  EXPECT_LE(starts, 1u);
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
                                            "process for 5000 ms\n"))
      << run.err;
  EXPECT_TRUE(world.Journal().empty());
}
