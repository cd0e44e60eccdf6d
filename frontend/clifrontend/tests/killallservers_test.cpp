// The paths of the server group that end every "SarvelServer" process: a kill or restart past a
// registered server that does not answer, and a kill with nothing to kill. These tests run in a
// PID namespace of their own, or skip where none can be had; each first checks that no stand-in
// but its own can be seen, so that it never ends another test's server.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "pellixruns.h"
#include "process.h"
#include "standin.h"
#include "uniquefd.h"

namespace {

using testsupport::ParseJson;
using testsupport::ProgramResult;
using testsupport::StandIn;

// Registered, alive, but never tells its event address: Init fails on it.
const char kUnresponsive[] = R"({"overrides": {"qn.zrp.GetServerEventAddress": {"mode": "silence"}}})";

// The liveness helper's note on the killed server, as the registry is pruned after the kills.
std::string PrunedLine(const StandIn& server, pid_t pid = 0) {
  return "I [SarvelServerUtil] Server 'SarvelServer' at " + server.Address() + ", pid " +
         std::to_string(pid != 0 ? pid : server.Pid()) + " is not running\n";
}

// A child that ran the stand-in's program and ended, left unreaped: a "SarvelServer" zombie.
class ServerZombie {
 public:
  ServerZombie() {
    pid_ = fork();
    if (pid_ == 0) {
      const std::string program = testsupport::StandInDirectory() + "/SarvelServer";
      execl(program.c_str(), "SarvelServer", "-v", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~ServerZombie() {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  // Waits until it has ended; it then stays a zombie until the destructor reaps it.
  bool Ended() const {
    siginfo_t info{};
    return pid_ > 0 && waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// A stand-in in `world`'s registry at the address of `lender`, a world that lends only its free
// port and scenario (which names the server otherwise: a registration replaces the line of the
// same name). Ended by pid when the object goes.
class ServerBeside {
 public:
  ServerBeside(const StandIn& world, const StandIn& lender) : address_(lender.Address()) {
    process_ = ProcessFactory({testsupport::StandInDirectory() + "/SarvelServer"})
                   .AddEnvironment({"HOME=" + world.Home(), "QN_ZRP_ADDRESS=" + lender.Address(),
                                    "SARVEL_STANDIN_SCENARIO=" + lender.ScenarioPath(),
                                    "SARVEL_STANDIN_JOURNAL=" + world.JournalPath()})
                   .Spawn();
  }
  ~ServerBeside() {
    if (process_.IsRunning()) process_.Kill();
  }
  // Waits until its line is in the world's registry.
  bool WaitForLine(const StandIn& world) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerGuardMs);
    do {
      if (world.RegistryText().find("\t" + address_ + "\t") != std::string::npos) return true;
      usleep(10000);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }
  pid_t Pid() const { return process_.GetPid(); }
  bool IsRunning() const { return process_.IsRunning(); }
  const std::string& Address() const { return address_; }

 private:
  std::string address_;
  Process process_;
};

// How many servers started in the world (its own stand-ins and those beside it), not counting
// the runs for "-v".
size_t ServerStarts(const StandIn& world) {
  size_t starts = 0;
  for (const Json::Value& entry : world.Journal()) starts += entry["event"].asString() == "listening" ? 1 : 0;
  return starts;
}

class KillAllServersTest : public testing::Test {
 protected:
  void SetUp() override {
    PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
    ASSERT_TRUE(Process::FindRunningProcesses("SarvelServer").empty())
        << "another stand-in runs beside this test; it would be ended";
  }
};

TEST_F(KillAllServersTest, KillPastAnUnresponsiveServerEndsEveryServerProcessOnly) {
  StandIn server(ParseJson(kUnresponsive));
  ASSERT_TRUE(server.Start());
  ServerZombie zombie;
  ASSERT_TRUE(zombie.Ended());
  // A process of another name is never touched.
  Process bystander = ProcessFactory({"/bin/sleep", "60"}).Spawn();

  const ProgramResult run = server.RunPellix({"-k"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing process " + std::to_string(server.Pid()) + "\n" + PrunedLine(server), run.out);
  EXPECT_TRUE(server.WaitForExit(kServerGuardMs).has_value());
  EXPECT_FALSE(server.IsRegistered());
  EXPECT_TRUE(bystander.IsRunning());
  bystander.Kill();
}

TEST_F(KillAllServersTest, RestartPastAnUnresponsiveServerStartsANewOne) {
  StandIn server(ParseJson(kUnresponsive));
  ASSERT_TRUE(server.Start());
  const pid_t first = server.Pid();
  // The new server answers.
  server.WriteScenario(Json::Value(Json::objectValue));
  const ProgramResult run = server.RunPellix({"-r"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing process " + std::to_string(first) + "\n" + PrunedLine(server, first) + "Starting server\n",
            run.out);
  EXPECT_TRUE(server.WaitForExit(kServerGuardMs).has_value());
  EXPECT_TRUE(server.IsRegistered());
  const std::vector<int32_t> running = Process::FindRunningProcesses("SarvelServer");
  ASSERT_EQ(1u, running.size());
  EXPECT_NE(first, running[0]);
}

TEST_F(KillAllServersTest, KillWithNothingToKillFails) {
  StandIn world;
  ServerZombie zombie;
  ASSERT_TRUE(zombie.Ended());
  const ProgramResult run = world.RunPellix({"-k"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  // A zombie is not a running server.
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ("warning: Failed to kill server - server is not running\n", Errors(run));
}

TEST_F(KillAllServersTest, KillPastAnUnresponsiveServerWithoutStartEndsTheGroup) {
  StandIn server(ParseJson(kUnresponsive));
  ASSERT_TRUE(server.Start());
  // The status of the print group still runs; the server group returned at once.
  const ProgramResult run = server.RunPellix({"-k", "-S"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing process " + std::to_string(server.Pid()) + "\n" + PrunedLine(server) +
                "Sarvel Server is Off\n",
            run.out);
}

// Past a server that does not answer, a kill without a start ends the server group: what the
// group would do next on the same command line needs a server and is left undone, while the
// groups after it still run.
TEST_F(KillAllServersTest, KillPastAnUnresponsiveServerLeavesTheRestOfTheServerGroupUndone) {
  StandIn server(ParseJson(kUnresponsive));
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-k", "--set-prune-thresholds", "1", "2", "-S"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing process " + std::to_string(server.Pid()) + "\n" + PrunedLine(server) +
                "Sarvel Server is Off\n",
            run.out);
  // Nothing on the command line was refused.
  EXPECT_EQ(std::string::npos, Errors(run).find("error: ")) << run.err;
  EXPECT_TRUE(server.WaitForExit(kServerGuardMs).has_value());
  EXPECT_TRUE(Process::FindRunningProcesses("SarvelServer").empty());
  const std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(requests.end(), std::find(requests.begin(), requests.end(), "qn.zrp.SetDevicePruneSettings"));
}

// Where nothing says that no server is there, a kill or restart ends nothing and starts nothing:
// an address that cannot be used, a registry whose lock another process holds (also after the
// stop has recovered the lock and read once more), a registry that cannot be opened. The reason
// is given once, as the stop's error.
TEST_F(KillAllServersTest, KillWithoutAnAnswerAboutTheServerEndsNothing) {
  struct Case {
    const char* what;
    std::string err;  // a record the run writes
    const char* option;
  };
  const std::string lockHeld = "Failed to read the server registry: its lock was held by another process for ";
  const std::string unopened = "QNYVRegistry.memory_4096 could not be opened: Read-only file system\n";
  const Case cases[] = {
      {"address that cannot be used", "Invalid port in localhost:278960\n", "-k"},
      {"registry lock held elsewhere",
       "W [SarvelFrontend] Failed to fetch Yavrin Server list; recovering\nerror: " + lockHeld + "5000 ms\n",
       "-k"},
      {"registry that cannot be opened", unopened, "-k"},
      {"registry that cannot be opened, restart", unopened, "-r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StandIn lender(ParseJson(R"({"name": "Beside"})"));
    StandIn server;
    ASSERT_TRUE(server.Start());
    ServerBeside other(server, lender);
    ASSERT_TRUE(other.WaitForLine(server));
    std::optional<ProgramResult> run;
    if (c.what == cases[0].what) {
      testsupport::ProgramOptions options;
      options.env["QN_ZRP_ADDRESS"] = "278960";
      run = server.RunPellix({c.option}, options);
    } else if (c.what == cases[1].what) {
      const std::string lockPath = server.Home() + "/.config/qnzrp/QNYVRegistry.mutex";
      const UniqueFd holder(open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
      ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
      run = server.RunPellix({c.option});
    } else {
      run = RunWithReadOnlyConfig(server, {c.option});
      if (!run) GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(kFailureStatus, run->exitCode);
    EXPECT_EQ(kBanner, run->out);
    EXPECT_NE(std::string::npos, run->err.find(c.err)) << run->err;
    const std::string reason = "Failed to read the server registry: ";
    EXPECT_LE(Occurrences(run->err, reason), 1u) << run->err;
    EXPECT_TRUE(server.IsRunning());
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(server.IsRegistered());
    EXPECT_EQ(2u, ServerStarts(server));
  }
}

// With several servers registered and no address chosen (QN_ZRP_ADDRESS unset; a server name is
// no choice of the message manager's), the address is the default one, which names none of them:
// a kill or restart ends nothing, neither a registered server nor a server of another home,
// starts nothing, and fails naming the registered servers.
TEST_F(KillAllServersTest, AStopAmongSeveralServersWithoutAChosenAddressEndsNothing) {
  StandIn elsewhere;
  ASSERT_TRUE(elsewhere.Start());
  StandIn lender(ParseJson(R"({"name": "Beside"})"));
  StandIn server;
  ASSERT_TRUE(server.Start());
  ServerBeside other(server, lender);
  ASSERT_TRUE(other.WaitForLine(server));
  const std::string registry = server.RegistryText();
  const std::string refusal = "error: Failed to kill server - 2 servers are registered and QN_ZRP_ADDRESS chooses none "
                              "of them: 'SarvelServer' at " + server.Address() + ", 'Beside' at " + other.Address() +
                              "; set QN_ZRP_ADDRESS to the address of the server to stop\n";
  struct Case {
    const char* option;
    std::optional<std::string> name;  // QN_ZRP_NAME
  };
  for (const Case& c : {Case{"-k", std::nullopt}, Case{"-r", std::nullopt}, Case{"-k", "Beside"}}) {
    SCOPED_TRACE(std::string(c.option) + " " + c.name.value_or(""));
    testsupport::ProgramOptions options;
    options.env["QN_ZRP_ADDRESS"] = std::nullopt;
    options.env["QN_ZRP_NAME"] = c.name;
    const ProgramResult run = server.RunPellix({c.option}, options);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_NE(std::string::npos, Errors(run).find(refusal)) << run.err;
    EXPECT_TRUE(server.IsRunning());
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(elsewhere.IsRunning());
    EXPECT_EQ(registry, server.RegistryText());
    EXPECT_EQ(2u, ServerStarts(server));
  }
}

// A registry line whose pid another line gives to its own server (at another address) names no
// process of the server aimed at: the kill asks that server to stop and ends nothing by the pid.
// It fails, naming the server, when the server stays.
TEST_F(KillAllServersTest, AKillEndsNoProcessByAPidThatAnotherLineClaims) {
  struct Case {
    const char* scenario;
    int status;
    bool aimedEnds;
  };
  const Case cases[] = {
      {"{}", 0, true},
      // Answers, but keeps running and registered.
      {R"({"kill": {"exit": false}})", kFailureStatus, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    StandIn lender(ParseJson(R"({"name": "Beside"})"));
    StandIn server(ParseJson(c.scenario));
    ASSERT_TRUE(server.Start());
    ServerBeside other(server, lender);
    ASSERT_TRUE(other.WaitForLine(server));
    std::string registry = server.RegistryText();
    const std::string ownPid = "\t" + server.Address() + "\t" + std::to_string(server.Pid()) + "\t";
    ASSERT_NE(std::string::npos, registry.find(ownPid)) << registry;
    registry.replace(registry.find(ownPid), ownPid.size(),
                     "\t" + server.Address() + "\t" + std::to_string(other.Pid()) + "\t");
    ASSERT_TRUE(server.WriteRegistryText(registry));

    const ProgramResult run = server.RunPellix({"-k"});
    EXPECT_EQ(c.status, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.out.find(kBanner + "Killing server\n")) << run.out;
    EXPECT_EQ("warning: Process " + std::to_string(other.Pid()) + " registered for the server at " + server.Address() +
                  " is also registered for the server at " + other.Address() + "; it will not be killed\n" +
                  (c.aimedEnds ? "" : "error: Failed to stop the server 'SarvelServer' at " + server.Address() +
                                          ": it is still registered and running, and nothing was killed\n"),
              Errors(run));
    EXPECT_EQ("qn.zrp.KillServer", LastRequest(server));
    EXPECT_EQ(c.aimedEnds, server.WaitForExit(c.aimedEnds ? kServerGuardMs : kStaysWatchMs).has_value());
    EXPECT_EQ(!c.aimedEnds, server.IsRegistered());
    EXPECT_TRUE(other.IsRunning());
    EXPECT_TRUE(other.WaitForLine(server));
  }
}

// A kill past a server that answers with garbage ends it, and server processes the registry
// does not list; a server the registry lists at another address is not the one aimed at.
TEST_F(KillAllServersTest, KillPastAGarbledServerLeavesTheServersListedElsewhere) {
  StandIn listedLender(ParseJson(R"({"name": "Beside"})"));
  StandIn orphanLender(ParseJson(R"({"name": "Orphan", "registration": {"register": false}})"));
  StandIn server(ParseJson(R"({"overrides": {"qn.zrp.GetServerEventAddress": {"mode": "wrongType"}}})"));
  ASSERT_TRUE(server.Start());
  ServerBeside listed(server, listedLender);
  ServerBeside orphan(server, orphanLender);
  ASSERT_TRUE(listed.WaitForLine(server));
  ASSERT_TRUE(server.WaitForJournalEntry(
      [&orphan](const Json::Value& entry) { return entry["event"] == "listening" && entry["pid"] == orphan.Pid(); },
      kServerGuardMs));

  const ProgramResult run = server.RunPellix({"-k"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0u, run.out.find(kBanner)) << run.out;
  for (const pid_t pid : {server.Pid(), orphan.Pid()}) {
    EXPECT_NE(std::string::npos, run.out.find("Killing process " + std::to_string(pid) + "\n")) << run.out;
  }
  EXPECT_NE(std::string::npos, run.out.find("Leaving process " + std::to_string(listed.Pid()) +
                                            " alone: it is the server at " + listed.Address() + "\n"))
      << run.out;
  EXPECT_EQ(std::string::npos, run.out.find("Killing process " + std::to_string(listed.Pid()) + "\n")) << run.out;
  EXPECT_TRUE(server.WaitForExit(kServerGuardMs).has_value());
  EXPECT_FALSE(orphan.IsRunning());
  EXPECT_TRUE(listed.IsRunning());
  EXPECT_FALSE(server.IsRegistered());
  EXPECT_TRUE(listed.WaitForLine(server));
}

}  // namespace
