// The pellix program's passage through the server group: the local graphics diagnostics need
// no server, but a registered server that does not answer ends the run before them. Needs a
// display (CI runs every test under a virtual X server).
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitorfinder.h"
#include "openglinfo.h"
#include "standin.h"

namespace {

using testsupport::ProgramResult;

// A scenario of a well-behaved server plus `overrides`; the registry line names a memory-event
// address, which every readable line must have.
Json::Value ServerScenario(const std::string& overrides = "{}") {
  Json::Value scenario = testsupport::ParseJson(overrides);
  if (!scenario.isMember("registration")) scenario["registration"]["memoryEventAddress"] = "SOCKET:localhost:1";
  return scenario;
}

const char kBanner[] = "Sarvel Command Line Interface\n";
constexpr int kFailureStatus = 255;  // main's -1

// What the probes report on this machine, as pellix must print it.
struct LocalGraphics {
  LocalGraphics() {
    qn::gl::OpenGLInfo probe;
    openglUsable = probe.Init(nullptr) && probe.IsVersionAtLeast(4, 1);
    openglLine = probe.GetStatusText() + "\n";
    probe.Destroy();
    qn::MonitorFinder finder;
    monitorsFound = finder.Init();
    const std::vector<MonitorInfo> monitors = finder.GetMonitors();
    for (size_t index = 0; index < monitors.size(); ++index) {
      char line[256];
      snprintf(line, sizeof line, "Monitor %d: Resolution: %dx%d; Offset: %dx%d; DPIScale: %f\n",
               static_cast<int>(index), monitors[index].width, monitors[index].height, monitors[index].x,
               monitors[index].y, monitors[index].dpiScale);
      monitorLines += line;
    }
  }
  bool openglUsable = false;
  std::string openglLine;
  bool monitorsFound = false;
  std::string monitorLines;
};

TEST(PellixServerContactTest, GraphicsDiagnosticsRunWithNoServerRegistered) {
  testsupport::StandIn world;
  const LocalGraphics local;
  struct Case {
    std::vector<std::string> args;
    bool succeeds;
    std::string out;
  };
  const Case cases[] = {
      {{"--opengl-status"}, local.openglUsable, kBanner + local.openglLine},
      {{"--monitor-status"}, local.monitorsFound, kBanner + local.monitorLines},
      // The command line's order does not matter: the OpenGL status comes first.
      {{"--monitor-status", "--opengl-status"},
       local.openglUsable && local.monitorsFound,
       kBanner + local.openglLine + local.monitorLines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " (" + std::to_string(c.args.size()) + " options)");
    testsupport::ProgramOptions options;
    // The monitor probe ends GLFW, which unloads the GL driver: the driver's own start-up
    // allocations are then unreachable and the leak checker, unable even to name the module,
    // would report them as ours.
    if (c.args.front() == "--monitor-status") options.env["ASAN_OPTIONS"] = "detect_leaks=0";
    const ProgramResult run = world.RunPellix(c.args, options);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.succeeds ? 0 : kFailureStatus, run.exitCode) << run.err;
    EXPECT_EQ(c.out, run.out);
    // No record of a failure: the run never tried to reach a server.
    EXPECT_EQ(std::string::npos, run.err.find("error")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("warning")) << run.err;
  }
  // On the test machine's virtual display both probes work.
  EXPECT_TRUE(local.openglUsable);
  EXPECT_TRUE(local.monitorsFound);
}

TEST(PellixServerContactTest, UnresponsiveRegisteredServerFailsTheRunBeforeTheGraphics) {
  testsupport::StandIn server(ServerScenario(R"({"overrides": {"qn.zrp.GetServerEventAddress": {"mode": "silence"}}})"));
  ASSERT_TRUE(server.Start());
  for (const char* option : {"--opengl-status", "--monitor-status"}) {
    SCOPED_TRACE(option);
    const ProgramResult run = server.RunPellix({option});
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_NE(std::string::npos, run.err.find("Failed to retrieve the server event address\n")) << run.err;
  }
  EXPECT_TRUE(server.IsRunning());
}

// Every purge of dead servers subscribes to each registered server's heartbeat and waits for a
// fresh one: a listing purges once, not once more when it sets up the server's events.
TEST(PellixServerContactTest, AListingWaitsForOneHeartbeatOfTheServer) {
  testsupport::StandIn server(ServerScenario());
  ASSERT_TRUE(server.Start());
  const std::optional<Json::Value> listening =
      server.WaitForJournalEntry([](const Json::Value& entry) { return entry["event"] == "listening"; }, 60000);
  ASSERT_TRUE(listening);
  const ProgramResult run = server.RunPellix({"--list-channels"});
  EXPECT_EQ(0, run.exitCode) << run.err << server.Ending();
  // The subscriptions came before the listing's request, so they are journaled by its answer.
  ASSERT_TRUE(server.WaitForAnswers("qn.zrp.GetChannelInfos", 1, 60000));
  int heartbeatSubscriptions = 0;
  for (const Json::Value& entry : server.Journal()) {
    if (entry["event"] == "subscription" && entry["address"] == (*listening)["heartbeatAddress"]) {
      EXPECT_EQ("qn.zrp.ServerHeartbeat", entry["topic"].asString());
      ++heartbeatSubscriptions;
    }
  }
  EXPECT_EQ(1, heartbeatSubscriptions);
}

// ZeroMQ is loaded on its first use: a run that never reaches for a server doesn't load it.
TEST(PellixServerContactTest, OnlyRunsThatContactAServerLoadZeroMQ) {
  testsupport::StandIn server(ServerScenario());
  ASSERT_TRUE(server.Start());
  const std::string loaded = std::string("file=") + PELLIX_ZMQ_LIBRARY;
  struct Case {
    std::vector<std::string> args;
    bool loadsZeroMQ;
  };
  const Case cases[] = {{{"--list-logs"}, false}, {{"--list-channels"}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    testsupport::ProgramOptions options;
    options.env["LD_DEBUG"] = "files";
    const ProgramResult run = server.RunPellix(c.args, options);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(c.loadsZeroMQ, run.err.find(loaded) != std::string::npos) << run.err;
  }
}

TEST(PellixServerContactTest, AZeroMQWithoutItsFunctionsFailsTheRunWithTheReason) {
  testsupport::StandIn world;
  testsupport::ProgramOptions options;
  options.env["LD_LIBRARY_PATH"] = PELLIX_EMPTY_ZMQ_DIR;
  const ProgramResult run = world.RunPellix({"--list-channels"}, options);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_NE(std::string::npos,
            run.err.find(std::string("The ZeroMQ library ") + PELLIX_ZMQ_LIBRARY + " has no function zmq_ctx_new"))
      << run.err;
}

}  // namespace
