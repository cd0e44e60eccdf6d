// The debug-bridge tool driver against the stand-in "qndb" script. Each case runs in a
// child process: the executable search path is cached per process, and the stand-in has to
// be first on PATH before anything looks for the tool.
#include "qndbaccessor.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fakeqndb.h"
#include "forkedchild.h"
#include "temphome.h"

namespace {

using testsupport::FakeQndb;
using testsupport::JoinArguments;
using Calls = std::vector<std::vector<std::string>>;

// Runs `body` with the stand-in tool in a child; returns the child's outcome.
testsupport::ChildOutcome WithFakeQndb(const std::function<void(FakeQndb&)>& body) {
  return testsupport::RunInChild([&body]() {
    FakeQndb qndb;
    body(qndb);
    return 0;
  });
}

// Judging by the full argument vectors checked in the first test, the joined texts start after the
// tool path. This lets expectations read as the command's own words.
std::vector<std::string> Joined(const Calls& calls) {
  std::vector<std::string> joined;
  for (const auto& call : calls) joined.push_back(JoinArguments(call));
  return joined;
}

// One command, run by `run`, and `words`, the arguments expected after the serial, separated by
// single spaces.
struct CommandCase {
  const char* name;
  std::function<void(QndbAccessor&)> run;
  const char* words;
};

TEST(QndbAccessorTest, CommandLinesNameTheSerialAsOneArgument) {
  // Forward names the local port first and reverse names the device port first. Each removal names
  // only the port its own mapping is keyed by. A negative port is passed through as it is.
  const CommandCase cases[] = {
      {"forward", [](QndbAccessor& a) { a.ForwardPort(5000, 6000); }, "forward --no-rebind tcp:5000 tcp:6000"},
      {"reverse", [](QndbAccessor& a) { a.ReversePort(5000, 6000); }, "reverse --no-rebind tcp:6000 tcp:5000"},
      {"unforward", [](QndbAccessor& a) { a.UnforwardPort(5000, 6000); }, "forward --remove tcp:5000"},
      {"unreverse", [](QndbAccessor& a) { a.UnreversePort(5000, 6000); }, "reverse --remove tcp:6000"},
      {"negative", [](QndbAccessor& a) { a.UnforwardPort(-7, 0); }, "forward --remove tcp:-7"},
      {"get-state", [](QndbAccessor& a) { a.IsConnected(); }, "get-state"},
      {"ps", [](QndbAccessor& a) { QndbAccessor::PackageState s; a.GetPackageState(s, "p", "c"); }, "ps -j"},
  };
  // A serial with blanks, quotes and shell characters reaches the tool as one argument.
  const char* const serials[] = {"", "ABC", "A B'\"$(touch x);|&"};
  // The empty serial must produce no "-s" pair at all; the other serials must arrive as exactly
  // one argument.
  for (const char* serial : serials) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " / " + serial);
      const auto outcome = WithFakeQndb([&](FakeQndb& qndb) {
        {
          // The accessor lives in a block of its own. ClearCalls below runs before its destructor,
          // so removals the destructor makes for the forward and reverse cases are not checked
          // here.
          QndbAccessor accessor(serial);
          EXPECT_EQ(qndb.ToolPath(), accessor.toolPath);
          c.run(accessor);
          const Calls calls = qndb.Calls();
          // Each command must start the tool exactly once.
          ASSERT_EQ(1u, calls.size());
          std::vector<std::string> expected{qndb.ToolPath()};
          if (*serial != '\0') {
            expected.push_back("-s");
            expected.push_back(serial);
          }
          std::string words = c.words;
          // Splitting "ps -j": start 0 finds the space at 2 and gives "ps"; start 3 finds no
          // space, so end is 5 and gives "-j"; start becomes 6, passes the size, and the loop
          // stops.
          for (size_t start = 0; start <= words.size();) {
            const size_t end = std::min(words.find(' ', start), words.size());
            expected.push_back(words.substr(start, end - start));
            start = end + 1;
          }
          EXPECT_EQ(expected, calls[0]);
          qndb.ClearCalls();
        }
      });
      EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    }
  }
}

TEST(QndbAccessorTest, ListsDevicesWithoutTheSerial) {
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    // The answer has a header line, a "\r\n" ending and a trailing blank line. Only the first
    // column of each device line is kept, whatever its state.
    qndb.Answer("devices", "List of devices attached\nA1\tdevice\r\nB2\toffline\n\n");
    QndbAccessor accessor("XYZ");
    // The stale entry checks that the list is replaced, not appended to.
    std::vector<std::string> devices{"stale"};
    EXPECT_TRUE(accessor.GetConnectedDevices(devices));
    EXPECT_EQ((std::vector<std::string>{"A1", "B2"}), devices);
    // Listing devices is the one command sent without "-s", even though this accessor has a
    // serial.
    EXPECT_EQ((std::vector<std::string>{"devices"}), Joined(qndb.Calls()));

    // A failing run with some output: the partial line must not reach the list, which is left
    // empty.
    qndb.Answer("devices", "partial\tx\n", "daemon not running", 3);
    EXPECT_FALSE(accessor.GetConnectedDevices(devices));
    EXPECT_TRUE(devices.empty());
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // The record shows the exit code, the tool's standard output, an empty line, and then its error
  // output.
  EXPECT_NE(std::string::npos, outcome.err.find("Error 3 detecting devices:\npartial\tx\n\ndaemon not running"))
      << outcome.err;
}

struct DefaultDeviceCase {
  const char* name;
  const char* devices;
  // The QN_SERIAL value for the case; std::nullopt is the unset case.
  std::optional<std::string> serialVariable;
  bool result;
  const char* serial;
  const char* error;
};

// Without QN_SERIAL, exactly one device is needed. With it, the named serial is returned even when
// it is not connected, together with the error. An empty value counts as set and names ''. Success
// must clear the error, and failure without the variable must clear the serial.
TEST(QndbAccessorTest, DefaultDeviceFollowsQnSerial) {
  const DefaultDeviceCase cases[] = {
      {"one, unset", "h\nA1\tdevice\n", std::nullopt, true, "A1", ""},
      {"none", "h\n", std::nullopt, false, "", "No Quendra devices connected."},
      {"two, unset", "A1\tdevice\nB2\tdevice\n", std::nullopt, false, "",
       "More than one Quendra device connected.  Specify one with QN_SERIAL=<...> or with --device <...>:\n\n\tA1\n\tB2"},
      {"two, naming one", "A1\tdevice\nB2\tdevice\n", "B2", true, "B2", ""},
      {"two, naming another", "A1\tdevice\nB2\tdevice\n", "C3", false, "C3",
       "QN_SERIAL refers to 'C3' which is not currently connected"},
      {"one, naming another", "A1\tdevice\n", "C3", false, "C3",
       "QN_SERIAL refers to 'C3' which is not currently connected"},
      {"one, empty", "A1\tdevice\n", "", false, "", "QN_SERIAL refers to '' which is not currently connected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = WithFakeQndb([&c](FakeQndb& qndb) {
      testsupport::ScopedEnv variable("QN_SERIAL", c.serialVariable);
      qndb.Answer("devices", c.devices);
      // "stale" shows that both outputs are always written, even when the expected value is empty.
      std::string serial = "stale";
      std::string error = "stale";
      EXPECT_EQ(c.result, QndbAccessor::GetDefaultDevice(serial, error));
      EXPECT_EQ(c.serial, serial);
      EXPECT_EQ(c.error, error);
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  }
}

// PATH holds only an empty directory, so the tool is not found. Construction falls back to the
// bare name "qndb", and every command fails by result without throwing.
TEST(QndbAccessorTest, MissingToolIsAFailureNotAnException) {
  const auto outcome = testsupport::RunInChild([]() {
    testsupport::ScopedTempDir empty;
    testsupport::ScopedEnv path("PATH", empty.path());
    QndbAccessor accessor("");
    EXPECT_EQ("qndb", accessor.toolPath);
    EXPECT_FALSE(accessor.IsConfigured());
    std::vector<std::string> devices;
    EXPECT_FALSE(accessor.GetConnectedDevices(devices));
    EXPECT_FALSE(accessor.ForwardPort(1, 2));
    EXPECT_FALSE(accessor.IsConnected());
    std::string serial;
    std::string error;
    EXPECT_FALSE(QndbAccessor::GetDefaultDevice(serial, error));
    EXPECT_EQ("Failed to talk to qndb.", error);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // Two kinds of record: one written when the tool is looked up, and one written when a run of it
  // fails.
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to locate 'qndb': please run 'envsetup'")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Failed to run qndb: ")) << outcome.err;
}

TEST(QndbAccessorTest, DeviceState) {
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    QndbAccessor accessor("A1");
    EXPECT_TRUE(accessor.IsConfigured());
    // Connected only for the output "device" with exit code 0.
    qndb.Answer("get-state", "device\n");
    EXPECT_TRUE(accessor.IsConnected());
    // Error output comes before standard output in the record, giving "warn:offline".
    qndb.Answer("get-state", "offline\n", "warn:");
    EXPECT_FALSE(accessor.IsConnected());
    // A failing exit with the right output is not connected. The count below shows it writes no
    // unexpected-state record.
    qndb.Answer("get-state", "device\n", "", 1);
    EXPECT_FALSE(accessor.IsConnected());
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Unexpected device state: warn:offline")) << outcome.err;
  // Counts the occurrences by searching again one character past each match, so the record from
  // the failing run would raise the count to 2.
  EXPECT_EQ(1u, [&] {
    size_t count = 0;
    for (size_t at = outcome.err.find("Unexpected device state"); at != std::string::npos;
         at = outcome.err.find("Unexpected device state", at + 1)) {
      ++count;
    }
    return count;
  }());
}

TEST(QndbAccessorTest, PackageStatesAndTheFormatFlag) {
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    QndbAccessor accessor("A1");
    QndbAccessor::PackageState state = QndbAccessor::NotReady;
    qndb.Answer("ps", R"([{"package":"com.a","component":"/.Main","state":"Paused"},
                          {"package":"com.b","component":"/.Main","state":"Starting"}])");
    EXPECT_TRUE(accessor.GetPackageState(state, "com.a", "/.Main"));
    // A known state name maps to its own value.
    EXPECT_EQ(QndbAccessor::Paused, state);
    EXPECT_TRUE(accessor.GetPackageState(state, "com.b", "/.Main"));
    // An unknown state name still returns true, sets Unknown, and logs the name with the package
    // and component.
    EXPECT_EQ(QndbAccessor::Unknown, state);
    EXPECT_FALSE(accessor.GetPackageState(state, "com.c", "/.Main"));
    // A package missing from a well-formed listing gives false and Unknown.
    EXPECT_EQ(QndbAccessor::Unknown, state);

    qndb.Answer("ps", R"([{"package":"com.a","component":"/.Main","state":"Running")");
    // Cut-off JSON is a parse failure: false, with a parse record.
    EXPECT_FALSE(accessor.GetPackageState(state, "com.a", "/.Main"));
    qndb.Answer("ps", "", "", 4);
    // A failing exit of the tool gives false and an "Error 4" record.
    EXPECT_FALSE(accessor.GetPackageState(state, "com.a", "/.Main"));

    // Elements that are not objects are the format error, not a thrown exception; the
    // package may be among them, so it is taken to be running.
    qndb.Answer("ps", R"([1, "text", null, [], {"package":"com.a"}])");
    EXPECT_TRUE(accessor.GetPackageState(state, "com.a", "/.Main"));
    EXPECT_EQ(QndbAccessor::Running, state);
    qndb.Answer("ps", R"({"package":"com.a"})");
    // A root that is an object rather than a list is also the format error, so even a package that
    // appears nowhere, com.z, is taken to be running.
    EXPECT_TRUE(accessor.GetPackageState(state, "com.z", "/.Main"));
    EXPECT_EQ(QndbAccessor::Running, state);
    // A well-formed listing that lacks the package says it is not running, whatever the
    // outputs before it looked like.
    qndb.Answer("ps", R"([{"package":"com.b","component":"/.Main","state":"OnStop"}])");
    // Reset first, to show the false result writes Unknown rather than leaving the old value.
    state = QndbAccessor::NotReady;
    EXPECT_FALSE(accessor.GetPackageState(state, "com.c", "/.Main"));
    EXPECT_EQ(QndbAccessor::Unknown, state);
    qndb.Answer("ps", "[]");
    EXPECT_FALSE(accessor.GetPackageState(state, "com.c", "/.Main"));
    EXPECT_EQ(QndbAccessor::Unknown, state);
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Unknown package state 'Starting' for com.b/.Main")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("failed to parse 'qndb ps -j' output: ")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Error 4 checking processes")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("format of 'qndb ps -j' changed!")) << outcome.err;
  EXPECT_NE(std::string::npos, outcome.err.find("Assuming package com.z is (still) running")) << outcome.err;
}

TEST(QndbAccessorTest, NonObjectRootLogsTheFormatErrorOnce) {
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    QndbAccessor accessor("");
    QndbAccessor::PackageState state = QndbAccessor::Unknown;
    qndb.Answer("ps", R"({"not":"an array"})");
    // Both calls take the format-error path and report Running, but only the first one writes the
    // record.
    EXPECT_TRUE(accessor.GetPackageState(state, "com.a", "c"));
    EXPECT_EQ(QndbAccessor::Running, state);
    EXPECT_TRUE(accessor.GetPackageState(state, "com.a", "c"));
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  const size_t first = outcome.err.find("format of 'qndb ps -j' changed!");
  ASSERT_NE(std::string::npos, first) << outcome.err;
  // A second search from just after the first match must find nothing.
  EXPECT_EQ(std::string::npos, outcome.err.find("format of 'qndb ps -j' changed!", first + 1)) << outcome.err;
}

TEST(QndbAccessorTest, MappingsAreRememberedUntilRemoved) {
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    {
      // Only mappings that the tool accepted are remembered. The failed forward to 6002 is not.
      QndbAccessor accessor("A1");
      EXPECT_TRUE(accessor.ForwardPort(5000, 6000));
      EXPECT_TRUE(accessor.ReversePort(5001, 6001));
      qndb.Answer("forward --no-rebind tcp:5002 tcp:6002", "", "bind failed", 1);
      EXPECT_FALSE(accessor.ForwardPort(5002, 6002));
      // Removing a mapping that was never made still succeeds, because the tool run itself
      // succeeds.
      EXPECT_TRUE(accessor.UnforwardPort(7000, 0));
      // Cleared inside the block, so the calls checked below are only those made by the
      // destructor.
      qndb.ClearCalls();
    }
    // The destructor removes what is left, by the port the removal names.
    EXPECT_EQ((std::vector<std::string>{"-s A1 forward --remove tcp:5000", "-s A1 reverse --remove tcp:6001"}),
              Joined(qndb.Calls()));
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  // The tool printed nothing to standard output, so the record has an empty line between the
  // heading and the error output.
  EXPECT_NE(std::string::npos, outcome.err.find("Error 1 forwarding port 5002 to 6002:\n\nbind failed\n")) << outcome.err;
}

TEST(QndbAccessorTest, CleanupWithAFailingForwardRemoval) {
  const bool stops[] = {true, false};
  for (const bool stopOnForwardFailure : stops) {
    SCOPED_TRACE(stopOnForwardFailure);
    const auto outcome = WithFakeQndb([stopOnForwardFailure](FakeQndb& qndb) {
      QndbAccessor accessor("");
      EXPECT_TRUE(accessor.ForwardPort(5000, 6000));
      EXPECT_TRUE(accessor.ReversePort(5001, 6001));
      EXPECT_TRUE(accessor.ReversePort(5002, 6002));
      // Only the forward removal fails. The reverse removals answer normally.
      qndb.Answer("forward --remove tcp:5000", "", "no such mapping", 1);
      qndb.ClearCalls();
      EXPECT_FALSE(accessor.CleanupPorts(stopOnForwardFailure));
      std::vector<std::string> calls = Joined(qndb.Calls());
      // Sorted, because only which removals ran is checked, not their order.
      std::sort(calls.begin(), calls.end());
      if (stopOnForwardFailure) {
        // With the stop flag, the failed forward removal ends the clean-up before any reverse
        // removal is tried.
        EXPECT_EQ((std::vector<std::string>{"forward --remove tcp:5000"}), calls);
      } else {
        EXPECT_EQ((std::vector<std::string>{"forward --remove tcp:5000", "reverse --remove tcp:6001",
                                            "reverse --remove tcp:6002"}),
                  calls);
      }
      qndb.ClearCalls();
      // Every mapping is forgotten after the first clean-up, even when its removal failed or was
      // never tried. A second clean-up has nothing to run.
      EXPECT_TRUE(accessor.CleanupPorts(true));
      EXPECT_TRUE(qndb.Calls().empty());
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    EXPECT_NE(std::string::npos, outcome.err.find("Error 1 removing forwarded port 5000:\n\nno such mapping\n"))
        << outcome.err;
  }
}

// A tool that can no longer be started fails the clean-up; unless told to stop at a failed
// forward removal, the reverse phase is tried all the same, and reports its own failure.
TEST(QndbAccessorTest, CleanupReportsAToolThatCannotStart) {
  struct StartFailureCase {
    bool stopOnForwardFailure;
    // The expected number of clean-up failure records.
    size_t reports;
  };
  // Stopping at the forward phase gives one report. Going on gives a second one from the reverse
  // phase.
  const StartFailureCase cases[] = {{true, 1}, {false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stopOnForwardFailure);
    const auto outcome = WithFakeQndb([&c](FakeQndb& qndb) {
      QndbAccessor accessor("");
      EXPECT_TRUE(accessor.ForwardPort(5000, 6000));
      EXPECT_TRUE(accessor.ForwardPort(5001, 6001));
      EXPECT_TRUE(accessor.ReversePort(5002, 6002));
      ASSERT_EQ(0, unlink(qndb.ToolPath().c_str()));
      EXPECT_FALSE(accessor.CleanupPorts(c.stopOnForwardFailure));
      // The mappings are forgotten all the same.
      EXPECT_TRUE(accessor.CleanupPorts(false));
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    size_t reports = 0;
    const std::string report = "Failed to remove forwarded/reversed port via qndb. Reason: ";
    for (size_t at = outcome.err.find(report); at != std::string::npos; at = outcome.err.find(report, at + 1)) ++reports;
    EXPECT_EQ(c.reports, reports) << outcome.err;
  }
}

// A forward removal that fails at destruction does not leave the reverse mappings behind.
TEST(QndbAccessorTest, DestructorRemovesReverseMappingsEvenWhenAForwardRemovalFails) {
  // The forward removal exits 1 with no output.
  const auto outcome = WithFakeQndb([](FakeQndb& qndb) {
    {
      QndbAccessor accessor("");
      EXPECT_TRUE(accessor.ForwardPort(5000, 6000));
      EXPECT_TRUE(accessor.ReversePort(5001, 6001));
      qndb.Answer("forward --remove tcp:5000", "", "", 1);
      qndb.ClearCalls();
    }
    // Not sorted: the forward removal comes first, and the reverse removal still follows it.
    EXPECT_EQ((std::vector<std::string>{"forward --remove tcp:5000", "reverse --remove tcp:6001"}),
              Joined(qndb.Calls()));
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

}  // namespace

// A tool that never ends is killed once the accessor's time-out has passed, and the command
// fails with a reason that says so, instead of hanging its caller.
TEST(QndbAccessorTest, HungToolIsEndedAndTheCommandFails) {
  struct HungCase {
    const char* name;
    std::function<bool(QndbAccessor&)> run;
  };
  const HungCase cases[] = {
      {"devices", [](QndbAccessor& a) { std::vector<std::string> d; return a.GetConnectedDevices(d); }},
      {"get-state", [](QndbAccessor& a) { return a.IsConnected(); }},
      {"ps", [](QndbAccessor& a) { QndbAccessor::PackageState s; return a.GetPackageState(s, "p", "c"); }},
      {"forward", [](QndbAccessor& a) { return a.ForwardPort(5000, 6000); }},
      {"cleanup", [](QndbAccessor& a) { return a.CleanupPorts(false); }},
  };
  // Short enough to keep the cases quick, long enough for the runs that must succeed (the
  // mapping made first) on a slow, busy machine.
  constexpr int64_t kTimeoutMs = 2000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outcome = WithFakeQndb([&c](FakeQndb& qndb) {
      // The second constructor argument is the time-out for each tool run, in milliseconds.
      QndbAccessor accessor("", kTimeoutMs);
      // Mappings to remove, made while the tool still answers.
      EXPECT_TRUE(accessor.ReversePort(5001, 6001));
      // Each start of the replacement script appends its process id to this file.
      const std::string pids = qndb.ToolPath() + ".pids";
      // exec: the process that is killed is the one holding the output pipes.
      ASSERT_TRUE(testsupport::WriteFileText(qndb.ToolPath(), "#!/bin/sh\necho $$ >> '" + pids + "'\nexec sleep 600\n"));
      ASSERT_EQ(0, chmod(qndb.ToolPath().c_str(), 0755));
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(c.run(accessor));
      // Twelve seconds is well above the 2000 ms limit plus the time to end the tool, but far
      // below the 600 s sleep.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
      const std::string started = testsupport::ReadFileText(pids);
      ASSERT_FALSE(started.empty());
      // stoi reads the first id in the file, the run this case started first.
      const pid_t tool = std::stoi(started);
      // Signal 0 only checks existence, and it still succeeds for an unreaped child. This check
      // passes only if the tool was ended and reaped.
      EXPECT_NE(0, kill(tool, 0)) << "the hung tool " << tool << " still runs";
      // The destructor removes what is still remembered through the same bounded runs.
    });
    EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
    // The record states the limit the accessor was given, 2000 ms.
    EXPECT_NE(std::string::npos, outcome.err.find("did not finish within 2000 ms; it was ended")) << outcome.err;
  }
}
