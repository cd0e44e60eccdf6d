// Device applications with the real pellix program against the stand-in server: the three
// tables, a launch followed through the server's events, and a kill by label.
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ownpidnamespace.h"
#include "pellixruns.h"
#include "standin.h"

namespace {

using testsupport::ParseJson;
using testsupport::ProgramResult;
using testsupport::StandIn;


// Every launchable name shows one way a launch or a kill can go.
const char kScenario[] = R"({"data": {
  "availableApplications": ["gamma", "alpha", "gamma", "crashy", "leaver", "sleepy", "decoyed", "garbled",
                            "stubborn", "quiet"],
  "launch": {
    "crashy": {"outcome": "crash", "crashMessage": "bad config"},
    "leaver": {"outcome": "unregister"},
    "sleepy": {"outcome": "neverStart"},
    "decoyed": {"decoy": true},
    "garbled": {"garbage": true},
    "stubborn": {"kill": "ignore"},
    "quiet": {"kill": "noEvent"}
  }
}})";

std::string Rule(char corner) { return corner + std::string(120, '-') + corner + "\n"; }
std::string TextLine(const std::string& text) { return "|" + text + std::string(120 - text.size(), ' ') + "|\n"; }

std::vector<Json::Value> RequestsOf(const StandIn& server, const std::string& type) {
  std::vector<Json::Value> found;
  for (const Json::Value& entry : server.Journal()) {
    if (entry["event"].asString() == "request" && entry["type"].asString() == type) found.push_back(entry);
  }
  return found;
}

// The pid of the running application with this label, from the stand-in's list; 0 when none.
pid_t ApplicationPid(const StandIn& server, const std::string& label) {
  const ProgramResult run = server.RunPellix({"-Q", "--parsable-output"});
  const std::string marker = ", " + label + ", ";
  size_t at = run.out.find(marker);
  if (at == std::string::npos) return 0;
  const size_t lineStart = run.out.rfind('\n', at) + 1;
  const size_t firstComma = run.out.find(", ", lineStart);
  return std::stoi(run.out.substr(firstComma + 2));
}

TEST(DeviceApplicationsTest, TablesOfQnsdkAvailableAndActiveApplications) {
  StandIn server(ParseJson(R"({"data": {
      "availableApplications": ["b", "a", "b"],
      "deviceApplications": [{"id": 7, "name": "tracker", "label": "left", "pid": 4242, "host": "h1",
                              "initialized": true},
                             {"id": 0, "name": "probe", "label": "p", "pid": 0, "host": "h2"}]}})"));
  ASSERT_TRUE(server.Start());
  // The command line's order does not matter: QNSDK, available, active.
  ProgramResult run = server.RunPellix({"-Q", "-O", "-a"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  const std::string sep = "+" + std::string(120, '-') + "+\n";
  EXPECT_EQ(kBanner + Rule('.') + TextLine("Registered QNSDK Applications") +
                TextLine("ID        |Name                                              |PID") + sep +
                TextLine("---No Registered Applications---") + Rule('`') +
                Rule('.') + TextLine("Available Sparse Device Applications:") + TextLine("a") + TextLine("b") +
                Rule('`') + Rule('.') + TextLine("Active Device Applications:") +
                TextLine("ID    |PID   |Init?|Application Label             |Application Name              |Host") +
                sep +
                TextLine("7     |4242  |Y    |left                          |tracker                       |h1") +
                TextLine("0     |0     |N    |p                             |probe                         |h2") +
                Rule('`'),
            run.out);

  run = server.RunPellix({"-a", "-Q", "--parsable-output"});
  EXPECT_EQ(kBanner + "Registered QNSDK Applications\nID, Name, PID\n---No Registered Applications---\n" +
                "Active Device Applications:\nID, PID, Init?, Application Label, Application Name, Host\n" +
                "7, 4242, Y, left, tracker, h1\n0, 0, N, p, probe, h2\n",
            run.out);
}

TEST(DeviceApplicationsTest, QnsdkApplicationsAreListedInReplyOrder) {
  StandIn server(ParseJson(R"({"data": {"qnsdkApplications": [{"id": 3, "name": "viewer", "pid": 99},
                                                               {"id": 1, "name": "shim", "pid": 12}]}})"));
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-a", "--parsable-output"});
  EXPECT_EQ(kBanner + "Registered QNSDK Applications\nID, Name, PID\n3, viewer, 99\n1, shim, 12\n", run.out);
}

// Each run's outcome shows which event ended its wait: a run that missed its application's
// events, or did not stop at a crash or an unregistration, would succeed on the started event
// or fail with another message. Only the time-out messages need the clock: the wait of
// "sleepy" lasts the launch's 10 s, that of "garbled" ends well before. Each is timed from
// where the wait can begin (the launch's answer), so a slow start-up on a busy machine counts
// against neither, and "garbled" is measured against "sleepy" in the same run, so that what a
// busy machine adds to the end of a run counts for both.
TEST(DeviceApplicationsTest, LaunchFollowsTheApplicationsEvents) {
  using std::chrono::seconds;
  enum class Wait { kNone, kEndsAtOnce, kWholeLaunch };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the end of standard error
    Wait wait;        // how the time of its wait is checked
  };
  const Case cases[] = {
      {{"-R", "alpha"}, 0, "", Wait::kNone},
      {{"-R", "alpha", "mine"}, 0, "", Wait::kNone},
      // Events of another application are not taken for ours.
      {{"-R", "decoyed"}, 0, "", Wait::kNone},
      {{"-R", "crashy"}, kFailureStatus, "The device application crashy crashed!\n(bad config)\n", Wait::kNone},
      {{"-R", "leaver", "lbl"}, kFailureStatus,
       "The device application lbl unregistered unexpectedly -- it may be misconfigured\n", Wait::kNone},
      // An event that cannot be decoded ends the wait at once.
      {{"-R", "garbled"}, kFailureStatus, "Timed out waiting for garbled to start\n", Wait::kEndsAtOnce},
      {{"-R", "nosuch"}, kFailureStatus,
       "error: Failed to launch device application for nosuch, Unknown device application nosuch\n", Wait::kNone},
      {{"-R", "sleepy"}, kFailureStatus, "Timed out waiting for sleepy to start\n", Wait::kWholeLaunch},
  };
  StandIn server(ParseJson(kScenario));
  ASSERT_TRUE(server.Start());
  std::optional<std::chrono::steady_clock::duration> endsAtOnce;   // from the answer to the end
  std::optional<std::chrono::steady_clock::duration> wholeLaunch;  // the same, of the reference
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const size_t launched = RequestsOf(server, "qn.zrp.LaunchDeviceApplication").size();
    const auto start = std::chrono::steady_clock::now();
    std::future<ProgramResult> launching = std::async(std::launch::async, [&server, &c]() { return server.RunPellix(c.args); });
    // Bounded only by the run's own time-out: the run is killed after a minute.
    const bool answered = server.WaitForAnswers("qn.zrp.LaunchDeviceApplication", launched + 1, 90000);
    const auto answeredAt = std::chrono::steady_clock::now();
    const ProgramResult run = launching.get();
    const auto end = std::chrono::steady_clock::now();
    EXPECT_TRUE(answered);
    if (c.wait == Wait::kWholeLaunch) {
      EXPECT_GE(end - start, seconds(10));
      wholeLaunch = end - answeredAt;
    }
    if (c.wait == Wait::kEndsAtOnce) endsAtOnce = end - answeredAt;
    EXPECT_EQ(c.status, run.exitCode) << run.err;
    EXPECT_EQ(kBanner, run.out);
    ASSERT_GE(run.err.size(), c.err.size());
    EXPECT_EQ(c.err, run.err.substr(run.err.size() - c.err.size())) << run.err;
  }
  // Half the launch's wait apart at least: a wait that ran its whole time would be as long.
  ASSERT_TRUE(endsAtOnce && wholeLaunch);
  EXPECT_LT(*endsAtOnce + seconds(5), *wholeLaunch)
      << std::chrono::duration<double>(*endsAtOnce).count() << " s against "
      << std::chrono::duration<double>(*wholeLaunch).count() << " s";
  // The launch request carries all three fields, the empty label override included.
  const std::vector<Json::Value> launches = RequestsOf(server, "qn.zrp.LaunchDeviceApplication");
  ASSERT_EQ(std::size(cases), launches.size());
  EXPECT_EQ("alpha", launches[0]["payload"]["application_name"].asString());
  EXPECT_TRUE(launches[0]["payload"]["has_label_override"].asBool());
  EXPECT_EQ("", launches[0]["payload"]["label_override"].asString());
  EXPECT_FALSE(launches[0]["payload"]["no_auto_mapping"].asBool());
  EXPECT_EQ("mine", launches[1]["payload"]["label_override"].asString());
  EXPECT_NE(0, ApplicationPid(server, "mine"));
}

TEST(DeviceApplicationsTest, NoAutoMappingReachesTheServer) {
  StandIn server(ParseJson(kScenario));
  ASSERT_TRUE(server.Start());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-R", "alpha", "--no-auto-mapping"}, std::vector<std::string>{"-Rn", "alpha"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(0, server.RunPellix(args).exitCode);
    const std::vector<Json::Value> launches = RequestsOf(server, "qn.zrp.LaunchDeviceApplication");
    ASSERT_FALSE(launches.empty());
    EXPECT_TRUE(launches.back()["payload"]["no_auto_mapping"].asBool());
  }
}

TEST(DeviceApplicationsTest, KillEndsTheApplicationByItsLabel) {
  StandIn server(ParseJson(kScenario));
  ASSERT_TRUE(server.Start());
  struct Case {
    const char* application;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"alpha", 0, ""},
      // Without an unregistered event: the end of its process is enough.
      {"quiet", 0, ""},
      {"stubborn", kFailureStatus,
       "Failed to kill device application for stubborn, timeout on waiting for the application to terminate\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    ASSERT_EQ(0, server.RunPellix({"-R", c.application}).exitCode);
    const pid_t pid = ApplicationPid(server, c.application);
    ASSERT_NE(0, pid);
    const ProgramResult run = server.RunPellix({"-T", c.application});
    EXPECT_EQ(c.status, run.exitCode) << run.err;
    EXPECT_EQ(kBanner, run.out);
    ASSERT_GE(run.err.size(), c.err.size());
    EXPECT_EQ(c.err, run.err.substr(run.err.size() - c.err.size())) << run.err;
    EXPECT_EQ(c.status == 0, !testsupport::IsProcessRunning(pid));
  }
  EXPECT_EQ(3u, RequestsOf(server, "qn.zrp.KillDeviceApplication").size());
}

TEST(DeviceApplicationsTest, KillOfALabelNotRunningSendsNothing) {
  StandIn server(ParseJson(kScenario));
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(0, server.RunPellix({"-R", "alpha"}).exitCode);
  // Labels match exactly: letter case counts.
  for (const char* label : {"nosuch", "Alpha"}) {
    SCOPED_TRACE(label);
    const ProgramResult run = server.RunPellix({"-T", label});
    EXPECT_EQ(0, run.exitCode);
    EXPECT_EQ(kBanner + "Application " + label + " is not running\n", run.out);
  }
  EXPECT_TRUE(RequestsOf(server, "qn.zrp.KillDeviceApplication").empty());
}

TEST(DeviceApplicationsTest, KillRefusedByTheServer) {
  Json::Value scenario = ParseJson(kScenario);
  scenario["overrides"]["qn.zrp.KillDeviceApplication"] = ParseJson(R"({"mode": "error", "text": "busy"})");
  StandIn server(scenario);
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(0, server.RunPellix({"-R", "alpha"}).exitCode);
  const ProgramResult run = server.RunPellix({"-T", "alpha"});
  EXPECT_EQ(kFailureStatus, run.exitCode);
  EXPECT_EQ("error: Failed to kill device application for alpha: busy\n", run.err);
}

TEST(DeviceApplicationsTest, StoppingTheServerEndsItsApplicationsFirst) {
  PELLIX_SKIP_OUTSIDE_OWN_PID_NAMESPACE();
  StandIn server(ParseJson(kScenario));
  ASSERT_TRUE(server.Start());
  ASSERT_EQ(0, server.RunPellix({"-R", "alpha", "one"}).exitCode);
  ASSERT_EQ(0, server.RunPellix({"-R", "gamma", "two"}).exitCode);
  const pid_t one = ApplicationPid(server, "one");
  const pid_t two = ApplicationPid(server, "two");
  const ProgramResult run = server.RunPellix({"-k"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Killing server\n", run.out);
  EXPECT_FALSE(testsupport::IsProcessRunning(one));
  EXPECT_FALSE(testsupport::IsProcessRunning(two));
  std::vector<std::string> tail;
  for (const std::string& type : server.Requests()) {
    if (type == "qn.zrp.KillDeviceApplication" || type == "qn.zrp.KillServer") tail.push_back(type);
  }
  EXPECT_EQ((std::vector<std::string>{"qn.zrp.KillDeviceApplication", "qn.zrp.KillDeviceApplication",
                                      "qn.zrp.KillServer"}),
            tail);
}

// A listed application with id 0 is no running application: killing its label sends nothing.
TEST(DeviceApplicationsTest, KillOfAListedApplicationWithoutAnIdSendsNothing) {
  StandIn server(ParseJson(R"({"data": {"deviceApplications": [{"id": 0, "name": "ghost", "label": "ghost"}]}})"));
  ASSERT_TRUE(server.Start());
  const ProgramResult run = server.RunPellix({"-T", "ghost"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(kBanner + "Application ghost is not running\n", run.out);
  EXPECT_TRUE(RequestsOf(server, "qn.zrp.KillDeviceApplication").empty());
}

// An application that takes seconds to start or to stop is waited for: the launch waits up to
// 10 s for its events and the kill up to 5 s for its end. The stand-in's events come 3 s after
// the launch's answer and 2.5 s after the kill's.
TEST(DeviceApplicationsTest, ASlowApplicationIsWaitedFor) {
  StandIn server(ParseJson(R"({"data": {"availableApplications": ["slow"],
                                        "launch": {"slow": {"delayMs": 3000, "killDelayMs": 2500}}}})"));
  ASSERT_TRUE(server.Start());
  struct Case {
    std::vector<std::string> args;
    std::chrono::milliseconds late;
  };
  const Case cases[] = {{{"-R", "slow"}, std::chrono::milliseconds(3000)},
                        {{"-T", "slow"}, std::chrono::milliseconds(2500)}};
  pid_t pid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult run = server.RunPellix(c.args);
    EXPECT_GE(std::chrono::steady_clock::now() - start, c.late);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(kBanner, run.out);
    EXPECT_EQ("", Errors(run));
    if (pid == 0) pid = ApplicationPid(server, "slow");
    ASSERT_NE(0, pid);
  }
  EXPECT_FALSE(testsupport::IsProcessRunning(pid));
}

}  // namespace
