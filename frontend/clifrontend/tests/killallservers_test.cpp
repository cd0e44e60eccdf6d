// The paths of the server group that end every "SarvelServer" process: a kill or restart past a
// registered server that does not answer, and a kill with nothing to kill. These tests run alone
// (RUN_SERIAL), in a PID namespace of their own where the system allows one; each first checks
// that no stand-in but its own can be seen, so that it never ends another test's server.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "pellixruns.h"
#include "standin.h"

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

class KillAllServersTest : public testing::Test {
 protected:
  void SetUp() override {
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
  EXPECT_TRUE(server.WaitForExit(5000).has_value());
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
  EXPECT_TRUE(server.WaitForExit(5000).has_value());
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
  EXPECT_TRUE(server.WaitForExit(10000).has_value());
  EXPECT_TRUE(Process::FindRunningProcesses("SarvelServer").empty());
  const std::vector<std::string> requests = server.Requests();
  EXPECT_EQ(requests.end(), std::find(requests.begin(), requests.end(), "qn.zrp.SetDevicePruneSettings"));
}

}  // namespace
