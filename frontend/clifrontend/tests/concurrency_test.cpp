// Several pellix runs sharing one server and one registry: runs at once, two starts racing for
// the same address, and a run killed in the middle of a command.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standin.h"

namespace {

using testsupport::ParseJson;
using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::StandIn;

const std::string kBanner = "Sarvel Command Line Interface\n";
constexpr int kFailureStatus = 255;  // main's -1
constexpr int kMapWidth = 120;
constexpr int kMapChannelWidth = 60;

// Eight channels, each of which Tracker can produce: eight runs can each map their own.
Json::Value EightChannels() {
  Json::Value data;
  Json::Value producers(Json::arrayValue);
  for (int index = 1; index <= 8; ++index) {
    const std::string name = "Ch" + std::to_string(index);
    Json::Value channel;
    channel["id"] = index;
    channel["name"] = name;
    channel["label"] = "label " + name;
    channel["type"] = "qn.ch.Pose";
    data["channels"].append(channel);
    producers.append(name);
  }
  data["devices"] = ParseJson(R"([{"id": 7, "name": "Tracker", "label": "Tracker", "type": "tracker"},
                                  {"id": 8, "name": "Relay", "label": "Relay", "type": "relay"}])");
  data["devices"][0]["producers"] = producers;
  data["devices"][1]["observers"] = producers;
  data["mappings"] = ParseJson(R"({"producers": [], "observers": []})");
  Json::Value scenario;
  scenario["data"] = data;
  return scenario;
}

// Standard error without the file log's notice, which whichever run makes the log file writes.
std::string Errors(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Logging to ", 0) != 0) kept += line + "\n";
  }
  return kept;
}

// One row of the bordered producer map.
std::string MapRow(const std::string& channel, const std::string& device) {
  auto padded = [](const std::string& text, size_t width) { return text + std::string(width - text.size(), ' '); };
  return "|" + padded(channel, kMapChannelWidth) + "|" + padded(device, kMapWidth - kMapChannelWidth - 1) + "|\n";
}

std::string Command(const std::vector<std::string>& args) {
  std::string command = "pellix";
  for (const std::string& arg : args) command += " " + arg;
  return command;
}

TEST(ConcurrencyTest, SixteenRunsAtOnceAllSucceedAndLeaveTheRegistryWhole) {
  StandIn world(EightChannels());
  ASSERT_TRUE(world.Start());
  const std::string registryBefore = world.RegistryText();

  // What each listing prints when it runs alone is what it must print among the others.
  const std::vector<std::vector<std::string>> listings = {
      {"-c"}, {"-d"}, {"-e", "Tracker"}, {"-S"}, {"-P", "-c"}, {"-P", "-d"}, {"-t"}, {"-p", "Ch1", "Ch8"}};
  std::vector<std::string> alone;
  for (const auto& args : listings) {
    const ProgramResult run = world.RunPellix(args);
    ASSERT_EQ(0, run.exitCode) << Command(args) << "\n" << run.err;
    alone.push_back(run.out);
  }

  std::vector<std::vector<std::string>> runs = listings;
  for (int index = 1; index <= 8; ++index) runs.push_back({"-M", "Ch" + std::to_string(index), "Tracker"});
  ProgramOptions options;
  options.timeoutMs = 120000;  // sixteen sanitized programs on two cores
  std::vector<std::future<ProgramResult>> results;
  for (const auto& args : runs) {
    results.push_back(std::async(std::launch::async, [&world, args, options]() { return world.RunPellix(args, options); }));
  }
  for (size_t index = 0; index < runs.size(); ++index) {
    SCOPED_TRACE(Command(runs[index]));
    const ProgramResult run = results[index].get();
    EXPECT_TRUE(run.exited);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ("", Errors(run.err));
    if (index < listings.size()) {
      EXPECT_EQ(alone[index], run.out);
    } else {
      // The map printed after a change holds that change, whatever the others did meanwhile.
      EXPECT_EQ(0u, run.out.rfind(kBanner, 0));
      EXPECT_NE(std::string::npos, run.out.find(MapRow(runs[index][1], "Tracker"))) << run.out;
    }
  }

  EXPECT_EQ(registryBefore, world.RegistryText());
  const ProgramResult map = world.RunPellix({"-P", "-l"});
  EXPECT_EQ(0, map.exitCode) << map.err;
  for (int index = 1; index <= 8; ++index) {
    EXPECT_NE(std::string::npos, map.out.find("\nCh" + std::to_string(index) + ", Tracker\n")) << map.out;
  }
}

// A stand-in launched as a server (not asked for "-v").
bool IsServerStart(const Json::Value& entry) {
  return entry["event"].asString() == "start" && !(entry["argv"].size() == 2 && entry["argv"][1].asString() == "-v");
}

std::vector<pid_t> LaunchedServers(const StandIn& world) {
  std::vector<pid_t> pids;
  for (const Json::Value& entry : world.Journal()) {
    if (IsServerStart(entry)) pids.push_back(entry["pid"].asInt());
  }
  return pids;
}

TEST(ConcurrencyTest, TwoStartsAtOnceLeaveOneServerAndTheLoserSaysSo) {
  StandIn world;
  ProgramOptions options;
  options.timeoutMs = 60000;
  auto start = [&world, options]() { return world.RunPellix({"-s"}, options); };
  std::future<ProgramResult> first = std::async(std::launch::async, start);
  std::future<ProgramResult> second = std::async(std::launch::async, start);
  const ProgramResult runs[] = {first.get(), second.get()};

  int winners = 0;
  for (const ProgramResult& run : runs) {
    SCOPED_TRACE(run.out + run.err);
    ASSERT_TRUE(run.exited);
    if (run.exitCode == 0) {
      ++winners;
      EXPECT_EQ(kBanner + "Starting server\n", run.out);
      EXPECT_EQ("", Errors(run.err));
      continue;
    }
    // The loser saw the winner's line either before its own attempt or once it had its turn.
    EXPECT_EQ(kFailureStatus, run.exitCode);
    const std::string err = Errors(run.err);
    if (run.out == kBanner) {
      EXPECT_EQ("warning: Failed to start server - server is already running\n", err);
    } else {
      EXPECT_EQ(kBanner + "Starting server\n", run.out);
      EXPECT_EQ("error: Failed to start server, server already started\n", err);
    }
  }
  EXPECT_EQ(1, winners);

  // One server keeps running, the registered one; no other launched server is left behind.
  EXPECT_TRUE(world.IsRegistered());
  const std::vector<pid_t> launched = LaunchedServers(world);
  int running = 0;
  for (const pid_t pid : launched) running += testsupport::IsProcessRunning(pid) ? 1 : 0;
  EXPECT_EQ(1, running) << launched.size() << " launched";
  const ProgramResult status = world.RunPellix({"-S"});
  EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", status.out) << status.err;
}

// The pid of the pellix this process started (the one child of that name), once it runs.
pid_t WaitForOwnPellix(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    for (dirent* entry = proc ? readdir(proc.get()) : nullptr; entry != nullptr; entry = readdir(proc.get())) {
      const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      // "pid (comm) state ppid ...": the name may hold blanks, so read after its closing bracket.
      const size_t open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos || line.substr(open + 1, close - open - 1) != "pellix") {
        continue;
      }
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == getpid() && state != "Z") return pid;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

bool IsRequestFor(const Json::Value& entry, const std::string& type) {
  return entry["event"].asString() == "request" && entry["type"].asString() == type;
}

TEST(ConcurrencyTest, ARunKilledMidCommandLeavesRegistryAndServerUsable) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* lateAnswer;  // the request the stand-in answers late, so the run is still waiting
    bool serverRunning;      // false: the killed run is starting the server
  };
  const Case cases[] = {
      {"a listing waiting for its answer", {"-c"}, "qn.zrp.GetChannelInfos", true},
      {"a mapping change waiting for its answer", {"-M", "Ch1", "Tracker"}, "qn.zrp.AddChannelMappings", true},
      {"a start waiting for the new server", {"-s"}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Json::Value scenario = EightChannels();
    if (c.lateAnswer != nullptr) {
      scenario["overrides"][c.lateAnswer] = ParseJson(R"({"mode": "reply", "delayMs": 60000, "count": 1})");
    }
    StandIn world(scenario);
    if (c.serverRunning) {
      ASSERT_TRUE(world.Start());
    }
    const std::string registryBefore = world.RegistryText();

    std::future<ProgramResult> killed =
        std::async(std::launch::async, [&world, &c]() { return world.RunPellix(c.args); });
    const pid_t pid = WaitForOwnPellix(std::chrono::seconds(60));
    ASSERT_NE(0, pid);
    const auto inTheMiddle = [&c](const Json::Value& entry) {
      return c.lateAnswer != nullptr ? IsRequestFor(entry, c.lateAnswer) : IsServerStart(entry);
    };
    const bool reached = world.WaitForJournalEntry(inTheMiddle, 60000).has_value();
    ASSERT_EQ(0, kill(pid, SIGKILL));
    const ProgramResult run = killed.get();
    ASSERT_TRUE(reached);
    EXPECT_FALSE(run.exited);
    EXPECT_EQ(SIGKILL, run.signal);

    if (c.serverRunning) {
      EXPECT_EQ(registryBefore, world.RegistryText());
    } else {
      // The launched server outlives the run that launched it and registers by itself.
      EXPECT_TRUE(world.WaitForRegistered(true, 60000));
    }
    const ProgramResult status = world.RunPellix({"-S"});
    EXPECT_EQ(kBanner + "Sarvel Server is On (protocol 12)\n", status.out) << status.err;
    const ProgramResult next = world.RunPellix({"-P", "-M", "Ch2", "Tracker"});
    EXPECT_EQ(0, next.exitCode) << next.err;
    EXPECT_NE(std::string::npos, next.out.find("\nCh2, Tracker\n")) << next.out;
    EXPECT_EQ("", Errors(next.err));
  }
}

}  // namespace
