// The frontend's server contact against the stand-in server: Init with and without a
// registered server, the event set-up's failures, the registry look-ups and the protocol
// check. Each case runs in a child process of its own, so the process-wide home folder,
// registry and message manager start fresh in the stand-in's private world, also when the whole
// executable runs in one process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "eventdispatcher.h"
#include "eventmonitor.h"
#include "forkedchild.h"
#include "process.h"
#include "sarvelfrontend.h"
#include "standin.h"
#include "uniquefd.h"
#include "zmqmessagemanager.h"
#include "zrprequests.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

// A scenario of a well-behaved server plus `overrides`; the registry line names a memory-event
// address, which every readable line must have.
Json::Value ServerScenario(const std::string& overrides = "{}") {
  Json::Value scenario = testsupport::ParseJson(overrides);
  if (!scenario.isMember("registration")) scenario["registration"]["memoryEventAddress"] = "SOCKET:localhost:1";
  return scenario;
}

// Opens the members the cases look at.
class InspectableFrontend : public SarvelFrontend {
 public:
  using SarvelFrontend::eventDispatcher;
  using SarvelFrontend::eventMonitor;
  using SarvelFrontend::ReadServerList;
  using SarvelFrontend::RecoverRegistry;
  using SarvelFrontend::requestReplyPipe;
  using SarvelFrontend::serverEventAddress;
  using SarvelFrontend::serverProcess;
  using SarvelFrontend::tablePrinter;
};

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

bool HasLineEndingWith(const std::string& captured, const std::string& text) {
  std::istringstream lines(captured);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0) return true;
  }
  return false;
}

AMessageContext* ServerContext() {
  AMessageManager& manager = ZMQMessageManager::GetInstance();
  return manager.GetMessageContext(manager.GetServerAddress());
}

class FrontendTest : public ::testing::Test {};

TEST_F(FrontendTest, NothingRegisteredInitSucceedsWithoutEvents) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn world;
    InspectableFrontend frontend;
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_TRUE(frontend.Init(ServerContext(), false));
    EXPECT_NE(nullptr, frontend.requestReplyPipe);
    EXPECT_EQ(nullptr, frontend.eventMonitor);
    EXPECT_EQ(nullptr, frontend.eventDispatcher);
    EXPECT_EQ(MessageAddress::NONE, frontend.serverEventAddress.type);
    EXPECT_FALSE(frontend.IsServerStarted(0));
    EXPECT_FALSE(frontend.ValidateServerVersion("SarvelFrontend::PrintChannels", 2));
    EXPECT_EQ("error: Command failed: server isn't started\n", err.Text());
  });
}

TEST_F(FrontendTest, ResponsiveServerGetsItsEventsSetUp) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(ServerScenario());
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    EXPECT_TRUE(frontend.Init(ServerContext(), false));
    EXPECT_NE(MessageAddress::NONE, frontend.serverEventAddress.type);
    // The monitor exists only once the hello event was seen.
    EXPECT_NE(nullptr, frontend.eventMonitor);
    EXPECT_NE(nullptr, frontend.eventDispatcher);
    EXPECT_TRUE(frontend.IsServerStarted(0));
    EXPECT_TRUE(frontend.tablePrinter.IsBordered());
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"qn.zrp.GetServerEventAddress"});
  });
}

// The event set-up's failures: each makes Init fail, within the bound its waits give. The bound
// is taken over the time of a failure that waits for nothing (a refused request, which fails on
// its answer), measured in the same run: what a busy machine adds to every Init falls out, and
// the margin stays far from the request's own time-out, which a wait bounded by nothing would
// run into.
TEST_F(FrontendTest, UnresponsiveServersFailInit) {
  using std::chrono::milliseconds;
  struct Case {
    const char* label;
    const char* scenario;
    const char* record;  // the error record, or none
    milliseconds waits;  // what the case may wait beyond the refused request
  };
  const Case cases[] = {
      {"event address refused", R"({"overrides": {"qn.zrp.GetServerEventAddress": {"mode": "protocolError",
       "text": "%n%s"}}})",
       "Failed to retrieve the server event address", milliseconds(0)},
      {"event address never answered",
       R"({"overrides": {"qn.zrp.GetServerEventAddress": {"mode": "silence"}}})",
       "Failed to retrieve the server event address", milliseconds(SarvelFrontend::kEventSetupTimeoutMs)},
      {"NONE event address", R"({"eventAddress": "NONE:"})", nullptr, milliseconds(0)},
      {"no hello", R"({"hello": {"enabled": false}})", "Failed to see server hello",
       milliseconds(SarvelFrontend::kHelloTimeoutMs)},
  };
  const Case& reference = cases[0];
  // Room for two Inits on a busy machine to differ in: a third of the request's time-out.
  const milliseconds margin(SarvelFrontend::kServerRequestTimeoutMs / 3);
  std::vector<std::optional<milliseconds>> took;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The registry and the message manager are process-wide: each world gets a process, which
    // says how long its Init took on its standard output.
    const testsupport::ChildOutcome outcome = testsupport::RunInChild([&] {
      testsupport::StandIn server(ServerScenario(c.scenario));
      if (!server.Start()) return 1;
      InspectableFrontend frontend;
      const auto start = Clock::now();
      EXPECT_FALSE(frontend.Init(ServerContext(), true));
      const auto initMs = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
      std::printf("Init took %lld ms\n", static_cast<long long>(initMs));
      EXPECT_EQ(nullptr, frontend.eventMonitor);
      // A failed Init leaves the borders as they were.
      EXPECT_TRUE(frontend.tablePrinter.IsBordered());
      return 0;
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    if (c.record != nullptr) {
      EXPECT_TRUE(HasLineEndingWith(outcome.err, c.record)) << outcome.err;
    } else {
      EXPECT_EQ(std::string::npos, outcome.err.find("Failed to retrieve")) << outcome.err;
      EXPECT_EQ(std::string::npos, outcome.err.find("Failed to see server hello")) << outcome.err;
    }
    const size_t said = outcome.out.find("Init took ");
    long long initMs = 0;
    took.push_back(said != std::string::npos && std::sscanf(outcome.out.c_str() + said, "Init took %lld ms", &initMs) == 1
                       ? std::optional<milliseconds>(initMs)
                       : std::nullopt);
  }
  ASSERT_TRUE(took[0]) << "the reference " << reference.label << " did not say how long its Init took";
  for (size_t i = 1; i < took.size(); ++i) {
    SCOPED_TRACE(cases[i].label);
    ASSERT_TRUE(took[i]);
    EXPECT_LT(*took[i], *took[0] + cases[i].waits + margin) << "the reference took " << took[0]->count() << " ms";
  }
}

TEST_F(FrontendTest, DeadRegisteredServerIsPurgedAndInitSucceeds) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn world;
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
    const std::string address = world.Address();
    ASSERT_TRUE(world.WriteRegistryText("Gone\t" + address + "\t" + std::to_string(ended) + "\t" + address + "\t" +
                                        address + "\t12\t2\n"));
    InspectableFrontend frontend;
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_TRUE(frontend.Init(ServerContext(), true));
    EXPECT_EQ(nullptr, frontend.eventMonitor);
    EXPECT_FALSE(frontend.tablePrinter.IsBordered());
    EXPECT_EQ("warning: Server 'Gone' at " + address + " appears to be dead; removing\n", err.Text());
    EXPECT_EQ("", world.RegistryText());
  });
}

TEST_F(FrontendTest, OwnServerThatDiesEndsTheWaitAndIsCollected) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn world;
    InspectableFrontend frontend;
    ASSERT_TRUE(frontend.Init(ServerContext(), false));
    frontend.serverProcess = ProcessFactory({"/bin/true"}).Spawn();
    const int32_t pid = frontend.serverProcess.GetPid();
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_FALSE(frontend.InitServerEvents(10000));
    // The wait ended on the death, not at its deadline.
    EXPECT_TRUE(HasLineEndingWith(err.Text(), "Server died")) << err.Text();
    EXPECT_FALSE(HasLineEndingWith(err.Text(), "Timed out waiting for server to start")) << err.Text();
    EXPECT_FALSE(frontend.IsServerRunning());
    // Collected: no zombie of it is left.
    EXPECT_NE(0, access(("/proc/" + std::to_string(pid)).c_str(), F_OK));
  });
}

TEST_F(FrontendTest, NoTimeForTheEventsFailsAtOnce) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(ServerScenario());
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    ASSERT_TRUE(frontend.Init(ServerContext(), false));
    testsupport::CapturedOutput err(STDERR_FILENO);
    for (const int64_t timeout : {int64_t{0}, int64_t{-1}}) {
      EXPECT_FALSE(frontend.InitServerEvents(timeout));
    }
    EXPECT_EQ(2, CountOf(err.Text(), "Timed out waiting for server to start\n")) << err.Text();
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"qn.zrp.GetServerEventAddress"});
  });
}

TEST_F(FrontendTest, IncompatibleServerIsWarnedAboutOncePerRun) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(ServerScenario(R"({"minimumProtocol": 13})"));
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    testsupport::CapturedOutput err(STDERR_FILENO);
    EXPECT_TRUE(frontend.Init(ServerContext(), false));
    EXPECT_TRUE(frontend.IsServerStarted(0));
    EXPECT_TRUE(frontend.IsServerStarted(0));
    const std::string warning =
        "warning: An incompatible Yavrin Server is running (version 13, expected 12); validate your environment\n";
    EXPECT_EQ(1, CountOf(err.Text(), warning)) << err.Text();
  });
}

TEST_F(FrontendTest, ProtocolLevelRefusals) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(ServerScenario(R"({"protocol": 9})"));
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    ASSERT_TRUE(frontend.Init(ServerContext(), false));
    struct Case {
      const char* command;
      int level;
      bool accepted;
      const char* record;
    };
    const Case cases[] = {
        {"SarvelFrontend::GetDeviceInfos", 11, false,
         "error: Server supports protocol version 9, this command (SarvelFrontend::GetDeviceInfos) requires version 11\n"},
        {"SarvelFrontend::PrintDeviceProperties", 9, true, ""},
        {"SarvelFrontend::StartRecording", 0, true, ""},
        // A name is printed as it is, never read as a format.
        {"%s%n", 10, false, "error: Server supports protocol version 9, this command (%s%n) requires version 10\n"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command);
      testsupport::CapturedOutput err(STDERR_FILENO);
      EXPECT_EQ(c.accepted, frontend.ValidateServerVersion(c.command, c.level));
      EXPECT_EQ(c.record, err.Text());
    }
  });
}

TEST_F(FrontendTest, ServerRequestsNeedAUsablePipe) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(ServerScenario());
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    qn::zrp::GetServerEventAddress::Reply reply;
    {
      testsupport::CapturedOutput err(STDERR_FILENO);
      EXPECT_FALSE(frontend.SendReceiveServerRequest(qn::zrp::GetServerEventAddress(), reply, 1000));
      EXPECT_TRUE(HasLineEndingWith(err.Text(), "Server isn't running or connected")) << err.Text();
    }
    ASSERT_TRUE(frontend.Init(ServerContext(), false));
    EXPECT_TRUE(frontend.SendReceiveServerRequest(qn::zrp::GetServerEventAddress(), reply, 10000));
    frontend.requestReplyPipe->cancelled = true;
    {
      testsupport::CapturedOutput err(STDERR_FILENO);
      EXPECT_FALSE(frontend.SendReceiveServerRequest(qn::zrp::GetServerEventAddress(), reply, 1000));
      EXPECT_TRUE(HasLineEndingWith(err.Text(), "Server isn't running or connected")) << err.Text();
    }
    EXPECT_EQ(server.Requests(),
              (std::vector<std::string>{"qn.zrp.GetServerEventAddress", "qn.zrp.GetServerEventAddress"}));
  });
}

// A server the registry does not list is looked for at its address once in a run: one that took
// the connection stays found, so a request after it went away still goes out (and runs into
// its time-out) instead of being refused.
TEST_F(FrontendTest, AnUnlistedServerFoundOnceStaysFound) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn server(R"({"registration": {"register": false}})");
    ASSERT_TRUE(server.Start());
    InspectableFrontend frontend;
    ASSERT_TRUE(frontend.Init(ServerContext(), false));
    qn::zrp::GetServerEventAddress::Reply reply;
    EXPECT_TRUE(frontend.SendReceiveServerRequest(qn::zrp::GetServerEventAddress(), reply, 10000));
    EXPECT_EQ(server.Requests(), std::vector<std::string>{"qn.zrp.GetServerEventAddress"});
    ASSERT_TRUE(server.Stop());
    testsupport::CapturedOutput err(STDERR_FILENO);
    bool timedOut = false;
    EXPECT_FALSE(frontend.SendReceiveServerRequest(qn::zrp::GetServerEventAddress(), reply, 200, &timedOut));
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(HasLineEndingWith(err.Text(), "Server isn't running or connected")) << err.Text();
  });
}

TEST_F(FrontendTest, ContextIsRequiredAndParsableOutputSwitchesBorders) {
  testsupport::RunCaseInChild([&] {
    testsupport::StandIn world;
    InspectableFrontend frontend;
    {
      testsupport::CapturedOutput err(STDERR_FILENO);
      EXPECT_FALSE(frontend.Init(nullptr, true));
      EXPECT_TRUE(HasLineEndingWith(err.Text(), "SarvelFrontend server context cannot be null")) << err.Text();
    }
    EXPECT_TRUE(frontend.tablePrinter.IsBordered());
    EXPECT_TRUE(frontend.Init(ServerContext(), true));
    EXPECT_FALSE(frontend.tablePrinter.IsBordered());
    EXPECT_TRUE(frontend.Init(ServerContext(), false));
    EXPECT_FALSE(frontend.tablePrinter.IsBordered());
    frontend.SetParsableOutput(false);
    EXPECT_TRUE(frontend.tablePrinter.IsBordered());
    frontend.SetParsableOutput(true);
    EXPECT_FALSE(frontend.tablePrinter.IsBordered());
  });
}

// The stop of a server this run did not start looks it up in the registry. When another
// process holds the registry's lock past that look-up, the stop warns and recovers: it opens
// the lock anew and looks once more. A lock that still stands in the way ends the stop with
// the reason, and nothing is ended on a guess; one held on a lock file that has since been
// replaced (the holder keeps the old file) no longer stands in the way.
TEST_F(FrontendTest, KillPastARegistryLockHeldElsewhereRecoversOrEndsNothing) {
  struct Case {
    const char* label;
    bool replaceLockFile;
    bool stops;
  };
  const Case cases[] = {{"lock held", false, false}, {"lock held on a replaced lock file", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const testsupport::ChildOutcome outcome = testsupport::RunInChild(
        [&] {
          testsupport::StandIn server(ServerScenario());
          if (!server.Start()) return 1;
          const pid_t serverPid = server.Pid();
          InspectableFrontend frontend;
          if (!frontend.Init(ServerContext(), false)) return 1;
          // An open file of its own: the lock conflicts with the registry's as another process's would.
          const std::string lockPath = server.Home() + "/.config/qnzrp/QNYVRegistry.mutex";
          const UniqueFd holder(open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
          EXPECT_EQ(0, flock(holder.Get(), LOCK_EX));
          if (c.replaceLockFile) {
            EXPECT_EQ(0, unlink(lockPath.c_str()));
          }
          EXPECT_EQ(c.stops, frontend.KillServer()) << server.Ending();
          if (c.stops) {
            EXPECT_FALSE(testsupport::IsProcessRunning(serverPid));
          } else {
            EXPECT_TRUE(testsupport::IsProcessRunning(serverPid)) << server.Ending();
            EXPECT_EQ(server.Requests(), std::vector<std::string>{"qn.zrp.GetServerEventAddress"});
          }
          // The child's own expectations decide its exit code, which the parent checks.
          return 0;
        },
        120);
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    EXPECT_TRUE(HasLineEndingWith(outcome.err, "Failed to fetch Yavrin Server list; recovering")) << outcome.err;
    const std::string unreadable = "error: Failed to read the server registry: its lock was held by another process for 5000 ms\n";
    // The read that timed out is followed by the recovery, which says what went wrong; only a
    // read after it that fails again gives the reason.
    EXPECT_EQ(c.stops ? 0 : 1, CountOf(outcome.err, unreadable)) << outcome.err;
  }
}

// A lock held elsewhere past one wait is only tried, not waited for, for the rest of the run;
// once a read gets the lock again, or a recovery finds it free, waits are back to normal, so a
// lock held again for a moment is waited out rather than failed on.
TEST_F(FrontendTest, WaitsForTheRegistryLockAgainOnceItWasLetGo) {
  struct Case {
    const char* label;
    bool recover;
  };
  const Case cases[] = {{"a read that gets the lock", false}, {"a recovery that finds the lock free", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testsupport::RunCaseInChild([&] {
      testsupport::StandIn world;
      InspectableFrontend frontend;
      std::vector<ServerDescriptor> servers;
      std::string reason;
      ASSERT_TRUE(frontend.ReadServerList(servers, 1000, reason)) << reason;
      // An open file of its own: the lock conflicts with the registry's as another process's would.
      const std::string lockPath = world.Home() + "/.config/qnzrp/QNYVRegistry.mutex";
      const UniqueFd holder(open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
      bool timedOut = false;
      EXPECT_FALSE(frontend.ReadServerList(servers, 100, reason, &timedOut));
      EXPECT_TRUE(timedOut);
      ASSERT_EQ(0, flock(holder.Get(), LOCK_UN));
      if (c.recover) {
        frontend.RecoverRegistry();
      } else {
        EXPECT_TRUE(frontend.ReadServerList(servers, 100, reason)) << reason;
      }
      ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
      // Let go soon after the read below starts: only a read that waits gets the lock.
      std::thread release([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flock(holder.Get(), LOCK_UN);
      });
      EXPECT_TRUE(frontend.ReadServerList(servers, 60000, reason)) << reason;
      release.join();
    });
  }
}

}  // namespace
