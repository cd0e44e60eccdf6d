#pragma once

#include <sys/types.h>

#include <json/value.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "programrunner.h"
#include "temphome.h"

namespace testsupport {

// A private world for one test of the front end against the stand-in server "SarvelServer":
//  - a temporary HOME (USERPROFILE unset), so the registry and logs are the test's own;
//  - a free loopback port in QN_ZRP_ADDRESS ("SOCKET:localhost:<port>" is Address());
//  - PATH with the stand-in's folder first, so `pellix -s` finds the stand-in;
//  - the scenario file and the journal file, named by SARVEL_STANDIN_SCENARIO and
//    SARVEL_STANDIN_JOURNAL (all stand-ins started in this world write the same journal).
// The variables are set in this process while the object lives (so library calls and RunPellix
// see them) and restored afterwards. Construction starts nothing; Start() starts a stand-in.
// The destructor ends the stand-in it started (SIGTERM, then SIGKILL after a deadline, reaped)
// and any other stand-in that announced itself in this world's journal and still runs
// (one that `pellix -s` launched), each by its pid.
class StandIn {
 public:
  // The scenario as JSON (see the stand-in's main.cpp for the keys); an empty object is a
  // well-behaved server.
  explicit StandIn(const Json::Value& scenario = Json::Value(Json::objectValue));
  // The scenario as JSON text; a text that does not parse fails the test.
  explicit StandIn(const std::string& scenarioText);
  explicit StandIn(const char* scenarioText) : StandIn(std::string(scenarioText)) {}
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  const std::string& Home() const { return home_.path(); }
  int Port() const { return port_; }
  std::string Address() const;
  const std::string& ScenarioPath() const { return scenarioPath_; }
  const std::string& JournalPath() const { return journalPath_; }
  // Replaces the scenario file, for the next stand-in to start.
  void WriteScenario(const Json::Value& scenario);

  // Starts a stand-in (its own process) and waits until its registry line is there; with a
  // scenario that never registers, until it journals that it is listening. False (with the
  // stand-in's output in the failure message) when it did not get there within the time-out,
  // which is generous: a sanitized stand-in on a busy machine has taken over 10 s to register.
  bool Start(int timeoutMs = 60000, const std::vector<std::string>& args = {});
  // The started stand-in's pid; 0 when none runs.
  pid_t Pid() const { return pid_; }
  bool IsRunning();
  // Waits for the started stand-in to end by itself (after qn.zrp.KillServer) and reaps it:
  // its exit code, -1 for a signal death, nullopt when it still ran at the deadline.
  std::optional<int> WaitForExit(int timeoutMs);
  // Ends the started stand-in: SIGTERM, SIGKILL after `timeoutMs`; reaped. True when it had run.
  bool Stop(int timeoutMs = 5000);
  // What the started stand-in wrote on its standard streams.
  std::string Output() const;
  // How the started stand-in ended, for a failure message: empty while it runs (or when none
  // was started), else its pid and its exit status or the signal that ended it. A stand-in
  // that a run finds dead although nothing in the test ended it may have been ended from
  // outside (another test's run that ends every server process it sees): the signal says so
  // where the run's own output cannot.
  std::string Ending();

  // The registry's text (the lines of every registered server), read without side effects.
  std::string RegistryText() const;
  // Whether a line with this world's address is in the registry.
  bool IsRegistered() const;
  bool WaitForRegistered(bool registered, int timeoutMs) const;
  // Writes the registry's text as it is (a hand-written line with a dead pid, say); the
  // registry block is created when missing.
  bool WriteRegistryText(const std::string& text) const;

  // Every complete journal line, in order.
  std::vector<Json::Value> Journal() const;
  // The first entry (in journal order) for which `predicate` holds, waiting up to the deadline.
  std::optional<Json::Value> WaitForJournalEntry(const std::function<bool(const Json::Value&)>& predicate,
                                                 int timeoutMs) const;
  // The type names of the requests received, in order.
  std::vector<std::string> Requests() const;
  // Waits until `count` requests of `typeName` were answered (or left unanswered on purpose).
  bool WaitForAnswers(const std::string& typeName, size_t count, int timeoutMs) const;

  // Runs the built pellix in this world; `options.env` comes on top of it.
  ProgramResult RunPellix(const std::vector<std::string>& args, ProgramOptions options = {}) const;

 private:
  ScopedTempHome home_;
  int port_ = 0;
  std::string scenarioPath_;
  std::string journalPath_;
  std::string outputPath_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  pid_t pid_ = 0;
  pid_t endedPid_ = 0;
  std::optional<int> exitStatus_;  // wait status of the last stand-in that ended
};

// The JSON of a text; a null value (and a test failure) when it does not parse.
Json::Value ParseJson(const std::string& text);

// Ends a process this test started or had started (SIGTERM, then SIGKILL after `timeoutMs`),
// reaping it when it is a child. A pid whose process is gone, a zombie, or not named
// `expectedName` (from /proc) is left alone. True when it had been running.
bool EndProcess(pid_t pid, int timeoutMs, const std::string& expectedName = "SarvelServer");

// Whether a process runs: present in /proc and not a zombie.
bool IsProcessRunning(pid_t pid);

}  // namespace testsupport
