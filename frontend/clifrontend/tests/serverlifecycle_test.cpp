// Starting, stopping, listing and reporting servers with the real pellix program against the
// stand-in server: what the user sees, the exit status, and what reached the stand-in.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <sstream>
#include <regex>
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


std::vector<std::string> Words(const Json::Value& list) {
  std::vector<std::string> words;
  for (const Json::Value& word : list) words.push_back(word.asString());
  return words;
}

// The journal's "start" entries of stand-ins that were started as servers (not for "-v").
std::vector<Json::Value> ServerStarts(const StandIn& world) {
  std::vector<Json::Value> starts;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"].asString() == "start" && !(entry["argv"].size() == 2 && entry["argv"][1].asString() == "-v")) {
      starts.push_back(entry);
    }
  }
  return starts;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The registry text with the pid field of the line at `address` replaced.
std::string WithPid(const std::string& registryText, const std::string& address, pid_t pid) {
  std::string text;
  std::istringstream lines(registryText);
  for (std::string line; std::getline(lines, line);) {
    const size_t addressStart = line.find('\t') + 1;
    const size_t pidStart = line.find('\t', addressStart) + 1;
    if (line.compare(addressStart, pidStart - 1 - addressStart, address) == 0) {
      line.replace(pidStart, line.find('\t', pidStart) - pidStart, std::to_string(pid));
    }
    text += line + "\n";
  }
  return text;
}

// The pid of a process that has ended and been collected.
pid_t EndedPid() {
  Process ended = ProcessFactory({"/bin/true"}).Spawn();
  ended.Wait(kWaitForever);
  return ended.GetPid();
}

int CountEvents(const StandIn& world, const std::string& event) {
  int count = 0;
  for (const Json::Value& entry : world.Journal()) count += entry["event"].asString() == event ? 1 : 0;
  return count;
}

TEST(ServerLifecycleTest, StartPassesTheRequestedArgumentsInTheirOrder) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tail;  // what follows the program name and the logging arguments
  };
  const Case cases[] = {
      {{"-s"}, {}},
      {{"-s", "--clear-manifests", "-m", "/tmp/a.json", "/tmp/b.json"},
       {"--clear-manifests", "-m", "/tmp/a.json", "/tmp/b.json"}},
      {{"-s", "-M", "c1", "d1", "c2", "d2"}, {"-M", "c1", "d1", "c2", "d2"}},
      {{"-s", "-N"}, {"-N"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    StandIn world;
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(kBanner + "Starting server\n", run.out);
    // The server holds none of our streams: the run ends when pellix does. A stream the server
    // held open would keep the run going until its time-out, which the runner records.
    EXPECT_FALSE(run.timedOut);

    const std::vector<Json::Value> starts = ServerStarts(world);
    ASSERT_EQ(1u, starts.size());
    const std::vector<std::string> argv = Words(starts[0]["argv"]);
    ASSERT_GE(argv.size(), 1 + c.tail.size());
    EXPECT_EQ("SarvelServer", argv[0]);
    EXPECT_EQ(c.tail, std::vector<std::string>(argv.end() - static_cast<long>(c.tail.size()), argv.end()));
    // Working folder: the server executable's; the environment: ours, PATH kept.
    EXPECT_EQ(testsupport::StandInDirectory(), starts[0]["cwd"].asString());
    EXPECT_EQ(getenv("PATH"), starts[0]["env"]["PATH"].asString());
    EXPECT_EQ(world.Address(), starts[0]["env"]["QN_ZRP_ADDRESS"].asString());

    // The server outlives the run that started it, in a session of its own.
    const pid_t pid = starts[0]["pid"].asInt();
    EXPECT_TRUE(testsupport::IsProcessRunning(pid));
    EXPECT_TRUE(world.IsRegistered());
    EXPECT_EQ(pid, getsid(pid));
  }
}

TEST(ServerLifecycleTest, StartWhileAServerIsRegisteredLaunchesNothing) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-s"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ("warning: Failed to start server - server is already running\n", Errors(run));
  EXPECT_EQ(1u, ServerStarts(server).size());
}

TEST(ServerLifecycleTest, StartOfAServerThatDiesFailsBeforeTheWaitIsOver) {
  // A scenario the stand-in refuses makes it exit at once, before it registers.
  StandIn world(ParseJson(R"({"unknownKnob": true})"));
  const ProgramResult run = world.RunPellix({"-s"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner + "Starting server\n", run.out);
  // The death is seen while the wait runs; a start that missed it would wait out its time.
  EXPECT_NE(std::string::npos, run.err.find("Server died\n")) << run.err;
  EXPECT_EQ(std::string::npos, run.err.find("Timed out waiting for server to start")) << run.err;
  EXPECT_FALSE(world.IsRegistered());
}

TEST(ServerLifecycleTest, KillOfAResponsiveServerStopsItThroughTheRequest) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn server;
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-k"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing server\n", run.out);
  EXPECT_EQ("", Errors(run));
  EXPECT_EQ(std::optional<int>(0), server.WaitForExit(kServerGuardMs));
  EXPECT_FALSE(server.IsRegistered());
  EXPECT_EQ("qn.zrp.KillServer", LastRequest(server));
}

TEST(ServerLifecycleTest, KillOfAServerThatStaysIsForced) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  struct Case {
    const char* scenario;
    std::string err;
  };
  const Case cases[] = {
      // Answers, but keeps running and registered.
      {R"({"kill": {"exit": false}})", "error: Failed to stop Yavrin Server cleanly... killing it\n"},
      // Never answers the request.
      {R"({"kill": {"reply": false, "exit": false}})",
       "warning: Server shutdown request never received a reply\n"
       "error: Failed to stop Yavrin Server cleanly... killing it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    StandIn server(ParseJson(c.scenario));
    ASSERT_TRUE(server.Start());
    const ProgramResult run = server.RunPellix({"-k"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    // The 3 s watch writes "Waiting" while the server stays registered.
    EXPECT_EQ(0u, run.out.find(kBanner + "Killing server\nWaiting\n")) << run.out;
    // The line the killed server left behind is pruned.
    EXPECT_EQ(c.err + "warning: Server 'SarvelServer' at " + server.Address() + " appears to be dead; removing\n",
              Errors(run));
    EXPECT_TRUE(server.WaitForExit(kServerGuardMs).has_value());
    EXPECT_FALSE(server.IsRegistered());
  }
}

// Runs pellix where it cannot look at the process `pid`: pidfd_open fails, as on older
// kernels, and the /proc/<pid>/stat of the fallback reads empty (/dev/null is mounted over it,
// in a mount namespace of the run's own). Short of descriptors a run is as blind, but there
// the sanitizers fail first. nullopt where no private namespace can be had.
std::optional<ProgramResult> RunBlindTo(pid_t pid, const std::vector<std::string>& args) {
  std::vector<std::string> command{"/proc/" + std::to_string(pid) + "/stat", PELLIX_WITHOUT_PIDFD,
                                   testsupport::PellixBinaryPath()};
  command.insert(command.end(), args.begin(), args.end());
  return RunInOwnMountNamespace("mount --bind /dev/null \"$1\" && shift && exec \"$@\"", command);
}

// A registry line whose pid names a process that is no server (a pid handed on after a crash,
// a line written by hand), or one that the kill cannot look at (and so not know to be a
// server): the kill asks the server at the address to stop and ends nothing by that pid.
TEST(ServerLifecycleTest, KillEndsNoProcessThatTheRegistryLineMerelyNames) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  struct Case {
    const char* scenario;
    bool blind;  // the line names the server's own process, which the run cannot look at
    int status;
    bool serverEnds;
  };
  const Case cases[] = {
      {"{}", false, 0, true},
      // Answers, but keeps running and registered: there is no server process to kill.
      {R"({"kill": {"exit": false}})", false, kFailureStatus, false},
      {"{}", true, 0, true},
      {R"({"kill": {"exit": false}})", true, kFailureStatus, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scenario) + (c.blind ? ", blind" : ""));
    Process bystander = ProcessFactory({"/bin/sleep", "600"}).Spawn();
    StandIn server(ParseJson(c.scenario));
    ASSERT_TRUE(server.Start());
    std::string pid = std::to_string(server.Pid());
    std::string warnings = "warning: Cannot check whether server 'SarvelServer' at " + server.Address() + ", pid " +
                           pid + " is running (Input/output error); it stays registered\nwarning: Cannot check "
                           "process " + pid + " registered for the server at " + server.Address() +
                           " (Input/output error); it will not be killed\n";
    if (!c.blind) {
      ASSERT_TRUE(server.WriteRegistryText(WithPid(server.RegistryText(), server.Address(), bystander.GetPid())));
      pid = std::to_string(bystander.GetPid());
      warnings = "warning: Process " + pid + " registered for the server at " + server.Address() +
                 " is not a Sarvel Server; it will not be killed\n";
    }
    const std::optional<ProgramResult> run = c.blind ? RunBlindTo(server.Pid(), {"-k"}) : server.RunPellix({"-k"});
    if (!run) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(c.status, run->exitCode) << run->err;
    EXPECT_EQ(0u, run->out.find(kBanner + "Killing server\n")) << run->out;
    EXPECT_EQ(warnings + (c.serverEnds ? "" : "error: Failed to stop the server 'SarvelServer' at " +
                                                  server.Address() +
                                                  ": it is still registered and running, and nothing was killed\n"),
              Errors(*run));
    EXPECT_EQ("qn.zrp.KillServer", LastRequest(server));
    EXPECT_EQ(c.serverEnds, server.WaitForExit(c.serverEnds ? kServerGuardMs : kStaysWatchMs).has_value())
        << server.Ending();
    EXPECT_EQ(!c.serverEnds, server.IsRegistered());
    EXPECT_TRUE(bystander.IsRunning());
    bystander.Kill();
  }
}

// A server in a PID namespace nested below the run's (a container, a test run kept apart) shows
// in the run's /proc, but belongs to that world: a kill of every server process leaves it alone.
// This is also what keeps a kill-all elsewhere on a shared machine from ending the stand-ins of
// tests that run in a namespace of their own.
TEST(ServerLifecycleTest, KillAllLeavesAServerInANestedPidNamespaceAlone) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  std::vector<std::string> nested = testsupport::NestedPidNamespaceCommand();
  if (nested.empty()) GTEST_SKIP() << "no nested PID namespace here";
  StandIn world(ParseJson(R"({"registration": {"register": false}})"));
  nested.push_back(testsupport::StandInDirectory() + "/SarvelServer");
  Process wrapper = ProcessFactory(nested).RedirectOutput().Spawn();
  ASSERT_TRUE(world.WaitForJournalEntry(
      [](const Json::Value& entry) { return entry["event"].asString() == "listening"; }, kServerGuardMs));
  const pid_t nestedServer = testsupport::NestedChildOf(wrapper.GetPid());
  ASSERT_NE(0, nestedServer);

  // Nothing is registered: the kill falls back to ending every server process it may end.
  const ProgramResult run = world.RunPellix({"-k"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner + "Leaving process " + std::to_string(nestedServer) + " alone: it runs in another PID namespace\n",
            run.out);
  EXPECT_EQ("warning: Failed to kill server - server is not running\n", Errors(run));
  EXPECT_TRUE(testsupport::IsProcessRunning(nestedServer));
  EXPECT_TRUE(wrapper.IsRunning());
  wrapper.Kill();
}

// The entries of the folder, as far as it can be read: a process that ended while it was looked
// at leaves none, or fewer.
std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    entries.push_back(entry->path());
  }
  return entries;
}

// Whether a pellix process has the file open. Only pellix counts: between its fork and its exec,
// the runner's child is a copy of this test process that holds all of its descriptors, the
// test's own one of this file among them.
bool IsOpenByPellix(const std::string& path) {
  const std::filesystem::path pellix = testsupport::PellixBinaryPath();
  for (const std::filesystem::path& process : Entries("/proc")) {
    if (process.filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    if (!std::filesystem::equivalent(process / "exe", pellix, gone)) continue;
    for (const std::filesystem::path& fd : Entries(process / "fd")) {
      std::error_code closed;
      if (std::filesystem::read_symlink(fd, closed) == path) return true;
    }
  }
  return false;
}

// Waits until pellix has the file open, or the run has ended without that; only a hang ends the
// wait otherwise. Whether pellix had it open.
bool WaitUntilOpenByPellix(const std::string& path, const std::future<ProgramResult>& run) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerGuardMs);
  while (!IsOpenByPellix(path)) {
    if (run.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) {
      ADD_FAILURE() << "the run ended before pellix opened " << path;
      return false;
    }
    if (std::chrono::steady_clock::now() >= guard) {
      ADD_FAILURE() << "pellix did not open " << path << " within " << kServerGuardMs << " ms";
      return false;
    }
  }
  return true;
}

// The stop of a server this run did not start reads the registry first. When another process
// holds the registry's lock past that read, the stop recovers: it opens the lock anew and reads
// once more. A lock held on a lock file that was replaced after the run opened it (the holder
// keeps the old file) then no longer stands in the way; one replaced before the run never stood
// in its way. (A lock still held ends nothing: killallservers_test.cpp.)
TEST(ServerLifecycleTest, KillPastALockHeldOnAReplacedLockFileRecovers) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  struct Case {
    const char* what;
    bool replacedAfterOpen;  // else before the run starts
    bool recovers;           // the run says that it recovers the registry
    bool exitsOnRequest;     // the server ends by itself (exit 0) on the run's request, not merely ends
  };
  const Case cases[] = {
      // The run makes a lock file of its own and gets its lock at once.
      {"replaced before the run", false, false, true},
      // The server's own registry keeps the old lock file too: the run may have to end it.
      {"replaced after the run opened it", true, true, false},
  };
  const std::string recovering = "W [SarvelFrontend] Failed to fetch Yavrin Server list; recovering\n";
  // A row's failed step ends that row alone.
  auto row = [&recovering](const Case& c) {
    StandIn server;
    ASSERT_TRUE(server.Start());
    const std::string lockPath = server.Home() + "/.config/qnzrp/QNYVRegistry.mutex";
    const UniqueFd holder(open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
    if (!c.replacedAfterOpen) {
      ASSERT_EQ(0, unlink(lockPath.c_str()));
    }
    testsupport::ProgramOptions options;
    options.timeoutMs = 120000;
    std::future<ProgramResult> killing =
        std::async(std::launch::async, [&server, &options]() { return server.RunPellix({"-k"}, options); });
    // The run opens the lock file at once and then waits for the lock, seconds at a time.
    if (c.replacedAfterOpen && WaitUntilOpenByPellix(lockPath, killing)) {
      EXPECT_EQ(0, unlink(lockPath.c_str()));
    }
    const ProgramResult run = killing.get();
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.out.find(kBanner + "Killing server\n")) << run.out;
    EXPECT_EQ(c.recovers, run.err.find(recovering) != std::string::npos) << run.err;
    const std::optional<int> exitCode = server.WaitForExit(kServerGuardMs);
    EXPECT_TRUE(exitCode.has_value());
    if (c.exitsOnRequest) {
      EXPECT_EQ(std::optional<int>(0), exitCode) << server.Ending();
    }
    EXPECT_EQ("qn.zrp.KillServer", LastRequest(server));
    EXPECT_FALSE(server.IsRegistered());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    row(c);
  }
}

TEST(ServerLifecycleTest, RestartStopsTheServerAndStartsANewOne) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn server;
  ASSERT_TRUE(server.Start());
  const pid_t first = server.Pid();
  const ProgramResult run = server.RunPellix({"-r"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing server\nStarting server\n", run.out);
  EXPECT_EQ(std::optional<int>(0), server.WaitForExit(kServerGuardMs));
  const std::vector<Json::Value> starts = ServerStarts(server);
  ASSERT_EQ(2u, starts.size());
  const pid_t second = starts[1]["pid"].asInt();
  EXPECT_NE(first, second);
  EXPECT_TRUE(testsupport::IsProcessRunning(second));
  EXPECT_TRUE(server.IsRegistered());
}

// Without QN_ZRP_ADDRESS the registry names the server; the new one takes its address.
TEST(ServerLifecycleTest, RestartOfAServerFoundThroughTheRegistryKeepsItsAddress) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn server;
  ASSERT_TRUE(server.Start());
  testsupport::ProgramOptions options;
  options.env["QN_ZRP_ADDRESS"] = std::nullopt;
  const ProgramResult run = server.RunPellix({"-r"}, options);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing server\nStarting server\n", run.out);
  const std::vector<Json::Value> starts = ServerStarts(server);
  ASSERT_EQ(2u, starts.size());
  EXPECT_EQ(server.Address(), starts[1]["env"]["QN_ZRP_ADDRESS"].asString());
  EXPECT_TRUE(testsupport::IsProcessRunning(starts[1]["pid"].asInt()));
  EXPECT_TRUE(server.IsRegistered());
}

// A line this build cannot read (cut, torn, or written by a newer server) is reported once and
// dropped by the purge's rewrite; every other line is listed and purged as usual.
TEST(ServerLifecycleTest, ALineThatDoesNotParseHidesNoOtherLine) {
  StandIn world;
  const std::string unreadable = "Newer\t" + world.Address() + "1\tcut here\n";
  const std::string crashedPid = std::to_string(EndedPid());
  const std::string crashed =
      "SarvelServer\t" + world.Address() + "\t" + crashedPid + "\tSOCKET:localhost:1\tSOCKET:localhost:1\t12\t2\n";
  ASSERT_TRUE(world.WriteRegistryText(unreadable + crashed));

  ProgramResult run = world.RunPellix({"-t", "--parsable-output"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Servers\nName, Address, Heartbeat, Memory, PID, Protocol, Minimum\n", run.out);
  // Reported once, where the registry read it first (the record names its source line); with
  // parsable output the purge's records are on standard error too.
  const std::string err = Errors(run);
  const std::string report = "] unexpected syntax in line (expected seven or more entries separated by tabs), "
                             "ignoring: '" + unreadable.substr(0, unreadable.size() - 1) + "'\n";
  EXPECT_EQ(1u, CountOf(err, report)) << err;
  EXPECT_EQ(0u, err.find("E [serverregistry.cpp:")) << err;
  EXPECT_EQ(err.find(report) + report.size(),
            err.find("I [SarvelServerUtil] Server 'SarvelServer' at " + world.Address() + ", pid " + crashedPid +
                     " is not running\nwarning: Server 'SarvelServer' at " + world.Address() +
                     " appears to be dead; removing\nW [ServerRegistry] ServerRegistry: dropped a line that does not "
                     "parse: '" + unreadable.substr(0, unreadable.size() - 1) + "'\n"))
      << err;
  EXPECT_EQ(4u, CountOf(err, "\n")) << err;
  EXPECT_EQ("", world.RegistryText());

  // The crashed server's address is free again.
  run = world.RunPellix({"-s"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Starting server\n", run.out);
  EXPECT_TRUE(world.IsRegistered());
  EXPECT_EQ(std::string::npos, world.RegistryText().find(unreadable));
}

// A server whose liveness cannot be probed here is not dead: with pidfd_open refused, the
// process check falls back to kill(pid, 0) and /proc; with ZeroMQ unusable, the heartbeat
// cannot be listened for. Either way its line stays.
TEST(ServerLifecycleTest, AProbeThatCannotBeMadeKeepsTheServer) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::string registered = server.RegistryText();

  ProgramResult run = testsupport::RunProgram(PELLIX_WITHOUT_PIDFD, {testsupport::PellixBinaryPath(), "-S"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", run.out);
  EXPECT_EQ("", Errors(run));
  EXPECT_EQ(registered, server.RegistryText());

  testsupport::ProgramOptions options;
  options.env["LD_LIBRARY_PATH"] = PELLIX_EMPTY_ZMQ_DIR;
  run = server.RunPellix({"-t"}, options);
  EXPECT_EQ(std::string::npos, run.err.find("appears to be dead")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("warning: Cannot listen for the heartbeat of server 'SarvelServer'"))
      << run.err;
  EXPECT_EQ(registered, server.RegistryText());
  EXPECT_TRUE(server.IsRunning());
}

// A server whose process cannot be looked at is not dead: its line stays, the status says
// why and fails rather than say On or Off, and the reason is given once in a run.
TEST(ServerLifecycleTest, AServerThatCannotBeCheckedStaysRegisteredAndTheStatusFails) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::string registered = server.RegistryText();
  const std::optional<ProgramResult> run = RunBlindTo(server.Pid(), {"-S"});
  if (!run) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(kFailureStatus, run->exitCode) << run->err;
  EXPECT_EQ(kBanner, run->out);
  EXPECT_EQ("warning: Cannot check whether server 'SarvelServer' at " + server.Address() + ", pid " +
                std::to_string(server.Pid()) + " is running (Input/output error); it stays registered\n" +
                "error: Failed to tell whether the server at " + server.Address() +
                " is On: it could not be checked\n",
            Errors(*run));
  EXPECT_EQ(registered, server.RegistryText());
  EXPECT_TRUE(server.IsRunning());
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", server.RunPellix({"-S"}).out);
}

// A registry that cannot be read says nothing about the server: the run fails with the reason
// instead of reporting it off. Here the configuration folder is a read-only mount, in a mount
// namespace of the run's own.
TEST(ServerLifecycleTest, ARegistryThatCannotBeReadFailsTheRun) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::optional<ProgramResult> run = RunWithReadOnlyConfig(server, {"-S"});
  if (!run) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(kFailureStatus, run->exitCode);
  EXPECT_EQ(kBanner, run->out);
  const std::string config = server.Home() + "/.config/qnzrp/";
  EXPECT_TRUE(run->err.ends_with("\nerror: Failed to read the server registry: its lock file " + config +
                                 "QNYVRegistry.mutex and its file " + config +
                                 "QNYVRegistry.memory_4096 could not be opened: Read-only file system\n"))
      << run->err;
  EXPECT_TRUE(server.IsRunning());
  EXPECT_TRUE(server.IsRegistered());
}

// Another process holds the registry's lock, so the registry says nothing of the running server.
// Each run that needs a server fails with the reason once, as the error that ends it, and with
// no "server isn't started" after it; one that needs none ends with it as a warning. The lock is
// waited for once in a run, not again at every look-up: a status used to take 16 s and a stop
// 18 s here, for waits of 3 and 5 s one after another.
TEST(ServerLifecycleTest, ARegistryLockHeldElsewhereIsWaitedForOnceAndSaidOnce) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn server;
  ASSERT_TRUE(server.Start());
  const UniqueFd holder(open((server.Home() + "/.config/qnzrp/QNYVRegistry.mutex").c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_EQ(0, flock(holder.Get(), LOCK_EX));
  const std::string reason = "Failed to read the server registry: its lock was held by another process for 5000 ms\n";
  const UnreadableRegistryRun cases[] = {
      {{"-S"}, kFailureStatus, "error: " + reason},
      {{"-P", "-c"}, kFailureStatus, "error: " + reason},
      {{"-k"}, kFailureStatus, "W [SarvelFrontend] Failed to fetch Yavrin Server list; recovering\nerror: " + reason},
      {{"-v"}, 0, "warning: " + reason},
  };
  // The lock's own record of a wait that ran out, as a verbose run shows it (on standard error
  // with parsable output).
  const std::string waitRecord = "] Mutex QNYVRegistry.mutex was held by another process past a wait of ";
  for (const UnreadableRegistryRun& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"-V4"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramResult run = server.RunPellix(args);
    EXPECT_EQ(c.status, run.exitCode);
    ExpectRegistryReasonSaidOnce(run, reason, c.ends);
    EXPECT_EQ(1u, Occurrences(run.out + run.err, waitRecord)) << run.out << run.err;
  }
  EXPECT_TRUE(server.IsRunning());
  EXPECT_TRUE(server.IsRegistered());
}

TEST(ServerLifecycleTest, StatusSaysOnOrOff) {
  StandIn server(ParseJson(R"({"protocol": 11})"));
  EXPECT_EQ(kBanner + "Sarvel Server is Off\n", server.RunPellix({"-S"}).out);
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-S"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 11)\n", run.out);
}

TEST(ServerLifecycleTest, ServerListBorderedAndParsable) {
  StandIn server;
  const std::string rule(120, '-');
  const std::string header = "|Name            |Address                 |Heartbeat               |Memory                  "
                             "|PID   |Protocol|Minimum     |\n";
  const std::string top = "." + rule + ".\n|Servers" + std::string(113, ' ') + "|\n" + header + "+" + rule + "+\n";
  const std::string bottom = "`" + rule + "`\n";
  EXPECT_EQ(kBanner + top + bottom, server.RunPellix({"-t"}).out);

  ASSERT_TRUE(server.Start());
  std::string heartbeat, memory;
  for (const Json::Value& entry : server.Journal()) {
    if (entry["event"].asString() == "listening") {
      heartbeat = entry["heartbeatAddress"].asString();
      memory = entry["memoryEventAddress"].asString();
    }
  }
  const std::string pid = std::to_string(server.Pid());
  auto cell = [](const std::string& text, size_t width) { return text + std::string(width - text.size(), ' ') + "|"; };
  const std::string row = "|" + cell("SarvelServer", 16) + cell(server.Address(), 24) + cell(heartbeat, 24) +
                          cell(memory, 24) + cell(pid, 6) + cell("12", 8) + cell("2", 12) + "\n";
  ProgramResult run = server.RunPellix({"-t"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + top + row + bottom, run.out);

  run = server.RunPellix({"-t", "--parsable-output"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ(kBanner + "Servers\nName, Address, Heartbeat, Memory, PID, Protocol, Minimum\n" + "SarvelServer, " +
                server.Address() + ", " + heartbeat + ", " + memory + ", " + pid + ", 12, 2\n",
            run.out);
}

// A dead server in the registry is purged with a note. With parsable output the note goes to
// standard error, so the rows a script cuts apart are all that standard output holds.
TEST(ServerLifecycleTest, ParsableServerListHoldsOnlyTheRows) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
  const std::string live = server.RegistryText();
  const std::string goneAddress = "SOCKET:localhost:9";
  const std::string gone = "Gone\t" + goneAddress + "\t" + std::to_string(ended) + "\t" + goneAddress + "\t" +
                           goneAddress + "\t12\t2\n";
  const std::string note = "Server 'Gone' at " + goneAddress + ", pid " + std::to_string(ended) + " is not running";
  std::string heartbeat, memory;
  for (const Json::Value& entry : server.Journal()) {
    if (entry["event"].asString() == "listening") {
      heartbeat = entry["heartbeatAddress"].asString();
      memory = entry["memoryEventAddress"].asString();
    }
  }
  const std::string rows = kBanner + "Servers\nName, Address, Heartbeat, Memory, PID, Protocol, Minimum\nSarvelServer, " +
                           server.Address() + ", " + heartbeat + ", " + memory + ", " + std::to_string(server.Pid()) +
                           ", 12, 2\n";
  for (const bool parsable : {true, false}) {
    SCOPED_TRACE(parsable ? "parsable" : "bordered");
    ASSERT_TRUE(server.WriteRegistryText(live + gone));
    const ProgramResult run =
        server.RunPellix(parsable ? std::vector<std::string>{"-P", "-t"} : std::vector<std::string>{"-t"});
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(live, server.RegistryText());
    EXPECT_EQ(parsable, run.err.find(note) != std::string::npos) << run.err;
    EXPECT_EQ(!parsable, run.out.find(note) != std::string::npos) << run.out;
    if (parsable) {
      EXPECT_EQ(rows, run.out);
    }
  }
}

TEST(ServerLifecycleTest, VersionRunsTheServerProgramBounded) {
  struct Case {
    const char* scenario;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string ours = kBanner + "Pellix Version: ";
  const std::string filler(1024 * 1024 - 2, '.');
  const Case cases[] = {
      {R"({"version": {"out": "v 1.2\n", "err": "note\n"}})", {"-v"}, 0, "v 1.2\n", "note\n"},
      // The program's exit code is its own: once it ran, the command succeeds and the run goes on.
      {R"({"version": {"out": "v 1.2\n", "exitCode": 1}})", {"-v", "-S"}, 0, "v 1.2\nSarvel Server is Off\n", ""},
      {R"({"version": {"out": "v 1.2\n", "exitCode": 3}})", {"-v"}, 0, "v 1.2\n", ""},
      // 1 MiB of each stream is kept; the rest is dropped, and said so.
      {R"({"version": {"out": "v\n", "outBytes": 3145728, "err": "e\n", "errBytes": 1048574}})", {"-v"}, 0,
       "v\n" + filler,
       "e\n" + filler + "warning: The version command's output was cut after 1048576 bytes; 2097154 more were dropped\n"},
      // A hung program is ended and the command fails.
      {R"({"version": {"out": "late\n", "hangMs": 60000}})", {"-v"}, kFailureStatus, "",
       "error: The version command did not finish within 10000 ms; it was ended\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scenario);
    StandIn world(ParseJson(c.scenario));
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(c.status, run.exitCode);
    ASSERT_EQ(0u, run.out.find(ours)) << run.out.substr(0, 200);
    EXPECT_EQ(c.out, run.out.substr(run.out.find('\n', ours.size()) + 1));
    EXPECT_EQ(c.err, Errors(run));
  }
}

// A program that writes without end is held to 1 MiB of each stream until it is ended.
TEST(ServerLifecycleTest, VersionOutputWithoutEndIsCutAndTheProgramEnded) {
  StandIn world(ParseJson(R"({"version": {"out": "v\n", "outBytes": -1, "errBytes": -1}})"));
  const ProgramResult run = world.RunPellix({"-v"});
  EXPECT_FALSE(run.timedOut);
  // The stand-in's output ends only when its reader is gone, and then its journal says so; a
  // stand-in gone without that entry before pellix's wait was up was ended from outside (a
  // kill of every server process by a run that sees this one).
  EXPECT_EQ(0, CountEvents(world, "versionEnd"));
  EXPECT_EQ(kFailureStatus, run.exitCode)
      << (CountEvents(world, "versionEnd") == 0 ? "the stand-in was ended from outside" : "its output ended");
  const std::string ours = kBanner + "Pellix Version: ";
  ASSERT_EQ(0u, run.out.find(ours)) << run.out.substr(0, 200);
  EXPECT_EQ("v\n" + std::string(1024 * 1024 - 2, '.'), run.out.substr(run.out.find('\n', ours.size()) + 1));
  const std::string err = Errors(run);
  ASSERT_GE(err.size(), 1024u * 1024u);
  EXPECT_EQ(std::string(1024 * 1024, '.'), err.substr(0, 1024 * 1024));
  const std::string records = err.substr(1024 * 1024);
  const std::regex expected(
      "warning: The version command's output was cut after 1048576 bytes; [1-9][0-9]* more were dropped\n"
      "warning: The version command's error output was cut after 1048576 bytes; [1-9][0-9]* more were dropped\n"
      "error: The version command did not finish within 10000 ms; it was ended\n");
  EXPECT_TRUE(std::regex_match(records, expected)) << records;
}

TEST(ServerLifecycleTest, ManifestWithoutAStartIsRefused) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  // The refusal ends the run before the print group.
  const ProgramResult run = server.RunPellix({"-m", "/tmp/a.json", "-S"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ(kBanner, run.out);
  EXPECT_EQ("error: Failed to send manifest, you can only send manifest on server startup\n", Errors(run));
}

// The start wait passes over announcements of another server: with only those arriving, it
// ends when its time runs out or when, between announcements, the registry lists the new
// server; never on one of them. The run's record of why the wait ended says which.
TEST(ServerLifecycleTest, StartWaitPassesOverAnotherServersAnnouncement) {
  StandIn world(ParseJson(R"({"started": {"periodMs": 20, "durationMs": 60000, "address": "SOCKET:localhost:1"}})"));
  const ProgramResult run = world.RunPellix({"-V4", "-s"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("] The start wait ended: the new server announced itself\n")) << run.out;
  EXPECT_EQ(1u, Occurrences(run.out, "] The start wait ended: ")) << run.out;
  EXPECT_TRUE(world.IsRegistered());
}

// The list first drops the lines of servers whose process has ended; a running one stays.
TEST(ServerLifecycleTest, ServerListLeavesOutServersThatNoLongerRun) {
  StandIn server;
  ASSERT_TRUE(server.Start());
  const std::string running = server.RegistryText();
  ASSERT_NE("", running);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_EQ(ended, waitpid(ended, nullptr, 0));
  const std::string gone = "SOCKET:localhost:1";
  ASSERT_TRUE(server.WriteRegistryText(running + "Gone\t" + gone + "\t" + std::to_string(ended) + "\t" + gone +
                                       "\t" + gone + "\t12\t2\n"));
  const ProgramResult run = server.RunPellix({"-t", "--parsable-output"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(std::string::npos, run.out.find("\nGone, ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\nSarvelServer, " + server.Address() + ", ")) << run.out;
  EXPECT_EQ(running, server.RegistryText());
}

}  // namespace
