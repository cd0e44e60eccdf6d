// Statistics through the real pellix program against the stand-in server: the counter and
// timer tables of chosen and of all devices, the values a server may send that must print
// defined text, and switching the automatic collection on and off.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "recordtext.h"
#include "pellixruns.h"
#include "standin.h"
#include "tabletext.h"

namespace {

using testsupport::ProgramResult;
using testsupport::StandIn;
using Row = std::vector<std::string>;

// One width per column, Name through Last, handed to every Row call of StatsTables for both
// tables.
const std::vector<int> kColumns = {40, 15, 10, 15, 10, 10, 10};

// Ids unsorted and repeated, zero samples, the extremes of every field.
constexpr char kData[] = R"({
  "devices": [{"id": 1, "name": "Tracker", "label": "T", "type": "tracker"},
              {"id": 2, "name": "Glove", "label": "G", "type": "glove"}],
  "stats": {"Tracker": {
    "counters": [
      {"name": "late", "id": 9, "total": 1, "samples": 1, "min": 1, "max": 1, "last": 1},
      {"name": "frames", "id": 2, "total": 10, "samples": 4, "min": 1, "max": 4, "last": 3},
      {"name": "again", "id": 2, "total": 99, "samples": 9, "min": 0, "max": 0, "last": 0},
      {"name": "idle", "id": 5, "total": 7, "samples": 0, "min": 0, "max": 0, "last": 0},
      {"name": "huge", "id": 4294967295, "total": 9223372036854775807, "samples": -3,
       "min": -2147483648, "max": 2147483647, "last": 0}],
    "timers": [
      {"name": "render", "id": 3, "total": 2000000, "samples": 4, "min": 1500000, "max": 2500000, "last": 500000},
      {"name": "wait", "id": 1, "total": 2000000, "samples": 0, "min": 0, "max": 0, "last": -1000000},
      {"name": "forever", "id": 8, "total": -9223372036854775808, "samples": 2147483647,
       "min": -9223372036854775808, "max": 9223372036854775807, "last": 0}]}}
})";

// Defaults to kData with no overrides at protocol 12; ProtocolLevels lowers the level to 10 and 1,
// and Scenario("{}") gives data with no devices at all.
Json::Value Scenario(const std::string& data = kData, const std::string& overrides = "{}", int protocol = 12) {
  return StandInScenario(data, overrides, protocol);
}

// Builds one device's expected text: a counters table, then a timers table, each with its header
// row, a separator and the given rows, so an empty row list leaves only headers. Worked from kData
// for the rows below: frames' average is 10 / 4 = 2.500000, and timer values are divided by
// 1000000, so render's total 2000000 prints 2.000000 and its average 2000000 / 4 = 500000 prints
// 0.500000.
std::string StatsTables(const std::string& device, const std::vector<Row>& counters, const std::vector<Row>& timers) {
  TableText table;
  table.Top().Line(device + " Counters").Row({"Name", "Total", "Samples", "Average", "Min", "Max", "Last"}, kColumns);
  table.Separator();
  for (const Row& row : counters) table.Row(row, kColumns);
  table.Blank().Separator().Line(device + " Timers");
  table.Row({"Name", "Total (ms)", "Samples", "Average (ms)", "Min (ms)", "Max (ms)", "Last (ms)"}, kColumns);
  table.Separator();
  for (const Row& row : timers) table.Row(row, kColumns);
  return table.Bottom().Text();
}

// Rows by id, the first of a repeated id only; no division by a sample count of zero or less;
// milliseconds in single precision.
const std::string kTrackerTables = StatsTables(
    "Tracker",
    {{"frames", "10", "4", "2.500000", "1", "4", "3"},
     {"idle", "7", "0", "0.000000", "0", "0", "0"},
     {"late", "1", "1", "1.000000", "1", "1", "1"},
     {"huge", "9223372036854775807", "-3", "0.000000", "-2147483648", "2147483647", "0"}},
    {{"wait", "2.000000", "0", "0.000000", "0.000000", "0.000000", "-1.000000"},
     {"render", "2.000000", "4", "0.500000", "1.500000", "2.500000", "0.500000"},
     {"forever", "-9223372013568.000000", "2147483647", "-4294.967285", "-9223372013568.000000",
      "9223372013568.000000", "0.000000"}});
// kData has no stats entry for Glove, so both of its tables hold headers only.
const std::string kGloveTables = StatsTables("Glove", {}, {});

struct RunCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // after the banner, locations taken out
  std::string err;  // without the log-file line and the locations
  std::vector<Json::Value> sent;  // the statistics requests' fields, in order
};

std::vector<Json::Value> StatsRequests(const StandIn& world) {
  std::vector<Json::Value> requests;
  for (const Json::Value& entry : world.Journal()) {
    const std::string type = entry["type"].asString();
    if (entry["event"].asString() != "request") continue;
    if (type == "qn.zrp.GetDeviceStats" || type == "qn.zrp.EnableAutomaticStatsCollection") {
      requests.push_back(entry["payload"]);
    }
  }
  return requests;
}

// The explicit arrayValue makes a list of no names compare as an empty array rather than null, as
// the no-device case of DumpsEveryListedDevice expects.
Json::Value AskedFor(const std::vector<std::string>& names) {
  Json::Value payload;
  payload["deviceNames"] = Json::Value(Json::arrayValue);
  for (const std::string& name : names) payload["deviceNames"].append(name);
  return payload;
}

Json::Value Enable(bool enable) {
  Json::Value payload;
  payload["enable"] = enable;
  return payload;
}

// One stand-in for all the cases; each case sees only the requests of its own run.
void RunCases(const Json::Value& scenario, const std::vector<RunCase>& cases) {
  // A failed start returns from RunCases at once, so none of its cases run.
  StandIn world(scenario);
  ASSERT_TRUE(world.Start());
  for (const RunCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const size_t before = StatsRequests(world).size();
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    EXPECT_EQ(kBanner + c.out, WithoutLocations(run.out));
    // The log-file line is taken off first, since WithoutLogFileLine only drops a leading "Logging
    // to" line.
    EXPECT_EQ(c.err, WithoutLocations(WithoutLogFileLine(run.err)));
    const std::vector<Json::Value> sent = StatsRequests(world);
    EXPECT_EQ(c.sent, std::vector<Json::Value>(sent.begin() + static_cast<long>(before), sent.end()));
  }
}

// Two -z options give one request naming both devices in command-line order, and the tables print
// in that order.
TEST(PellixStatsTest, DumpsTheChosenDevicesInTheGivenOrder) {
  RunCases(Scenario(), {
      {{"-z", "Tracker", "-z", "Glove"}, 0, "I Processing device stats\n" + kTrackerTables + kGloveTables, "",
       {AskedFor({"Tracker", "Glove"})}},
      {{"-z", "Glove"}, 0, "I Processing device stats\n" + kGloveTables, "", {AskedFor({"Glove"})}},
      // With parsable output the note goes to standard error, out of the rows' way.
      {{"-P", "-z", "Glove"}, 0,
       "Glove Counters\nName, Total, Samples, Average, Min, Max, Last\nGlove Timers\n"
       "Name, Total (ms), Samples, Average (ms), Min (ms), Max (ms), Last (ms)\n",
       "I Processing device stats\n", {AskedFor({"Glove"})}},
  });
}

// -Z asks for exactly the names the device listing returned, in its order.
TEST(PellixStatsTest, DumpsEveryListedDevice) {
  RunCases(Scenario(), {{{"-Z"}, 0, "I Processing device stats\n" + kTrackerTables + kGloveTables, "",
                         {AskedFor({"Tracker", "Glove"})}}});
  // No device registered: the request names none.
  RunCases(Scenario("{}"), {{{"-Z"}, 0, "I Processing device stats\n", "", {AskedFor({})}}});
}

// The full listing needs level 11, the statistics level 2.
TEST(PellixStatsTest, ProtocolLevels) {
  // At level 10 the listing that -Z needs is refused before any statistics request, while a named
  // dump still goes through.
  RunCases(Scenario(kData, "{}", 10), {
      {{"-Z"}, kFailureStatus, "",
       "error: Server supports protocol version 10, this command (SarvelFrontend::GetDeviceInfos) requires version 11\n",
       {}},
      {{"-z", "Glove"}, 0, "I Processing device stats\n" + kGloveTables, "", {AskedFor({"Glove"})}},
  });
  // At level 1 both the dump and the toggle are refused, and nothing is sent.
  RunCases(Scenario(kData, "{}", 1), {
      {{"-z", "Glove"}, kFailureStatus, "",
       "error: Server supports protocol version 1, this command (SarvelFrontend::DumpStats) requires version 2\n", {}},
      {{"--enable-auto-stats"}, kFailureStatus, "",
       "error: Server supports protocol version 1, this command (SarvelFrontend::EnableAutoStats) requires version 2\n",
       {}},
  });
}

// Each switch sends one EnableAutomaticStatsCollection request whose enable field says which.
TEST(PellixStatsTest, AutomaticCollection) {
  RunCases(Scenario(), {
      {{"--enable-auto-stats"}, 0, "I Enabling device stats\n", "", {Enable(true)}},
      {{"--disable-auto-stats"}, 0, "I Disabling device stats\n", "", {Enable(false)}},
      // The dump goes first, whatever the command line's order.
      {{"--disable-auto-stats", "-z", "Glove"}, 0, "I Processing device stats\n" + kGloveTables + "I Disabling device stats\n",
       "", {AskedFor({"Glove"}), Enable(false)}},
      {{"-P", "--enable-auto-stats"}, 0, "", "I Enabling device stats\n", {Enable(true)}},
      {{"-P", "--disable-auto-stats"}, 0, "", "I Disabling device stats\n", {Enable(false)}},
  });
}

// Compared without stripping: the refusal ends the run before the log file is set up, so standard
// error holds only the error.
TEST(PellixStatsTest, BothSwitchesAreRefusedBeforeAnythingIsSent) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  for (const auto& args : {std::vector<std::string>{"--enable-auto-stats", "--disable-auto-stats"},
                           std::vector<std::string>{"--disable-auto-stats", "--enable-auto-stats"}}) {
    SCOPED_TRACE(args.front());
    const ProgramResult run = world.RunPellix(args);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    // Strips the leading "--", e.g. "--enable-auto-stats" gives "enable-auto-stats": the message
    // names the switch given first.
    const std::string other = args.front().substr(2);
    EXPECT_EQ("error: Already specified --" + other + "\n", run.err);
  }
  EXPECT_TRUE(StatsRequests(world).empty());
}

// A refused dump fails the run before the toggle is sent, so only the GetDeviceStats request is
// journaled and no "Processing" line is printed; the second case shows the toggle's own refusal.
TEST(PellixStatsTest, RefusalsAndFailedExchanges) {
  RunCases(Scenario(kData, R"({"qn.zrp.GetDeviceStats": {"mode": "error", "text": "no stats here"},
                               "qn.zrp.EnableAutomaticStatsCollection": {"mode": "error", "text": "not now"}})"),
           {
               {{"-z", "Glove", "--enable-auto-stats"}, kFailureStatus, "",
                "E Received stats error from server: no stats here\n", {AskedFor({"Glove"})}},
               {{"--enable-auto-stats"}, kFailureStatus, "I Enabling device stats\n",
                "E Received toggle auto stats error from server: not now\n", {Enable(true)}},
           });
  // A protocol error gives two records: the exchange's own, then the command's failure to send.
  RunCases(Scenario(kData, R"({"qn.zrp.GetDeviceStats": {"mode": "protocolError", "text": "gone"},
                               "qn.zrp.EnableAutomaticStatsCollection": {"mode": "protocolError", "text": "gone"}})"),
           {
               {{"-z", "Glove"}, kFailureStatus, "",
                "E got protocol error from qn.zrp.GetDeviceStats: gone\n"
                "E Failed to get device stats, failed to send message\n",
                {AskedFor({"Glove"})}},
               {{"--disable-auto-stats"}, kFailureStatus, "I Disabling device stats\n",
                "E got protocol error from qn.zrp.EnableAutomaticStatsCollection: gone\n"
                "E Failed to toggle auto stats, failed to send message\n",
                {Enable(false)}},
           });
}

}  // namespace
