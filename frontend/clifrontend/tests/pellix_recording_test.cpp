// Recording and playback through the real pellix program against the stand-in server: the
// status and archive-path tables, each control command's success text and failure records,
// and what went out to the server.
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

// Widths of the device column and the second column, passed to every row Table builds, header
// included, so all the expected tables share one layout.
const std::vector<int> kColumns = {60, 58};

// Two recorders and two players. Going by the expected tables, recorder statuses 2 and 3 read
// "Recording" and "Ready To Record", and player statuses 6 and 1 read "Unloaded Archive" and "Does
// Not Playback". Play2's empty path is expected as an empty cell, and Play1 already holds
// /rec/one.rec, which the load case in ControlCommandsReportSuccess relies on.
constexpr char kData[] = R"({
  "recorders": [{"name": "Rec1", "status": 2, "archivePath": "/rec/one.rec"},
                {"name": "Rec2", "status": 3, "archivePath": "/rec/two.rec"}],
  "players": [{"name": "Play1", "status": 6, "archivePath": "/rec/one.rec"},
              {"name": "Play2", "status": 1, "archivePath": ""}]
})";

// Forwards to StandInScenario with the shared data, no overrides and 12 as the last argument.
// EmptyArgumentsGoOutAndNoProtocolLevelIsNeeded passes 1 in its place.
Json::Value Scenario(const std::string& data = kData, const std::string& overrides = "{}", int protocol = 12) {
  return StandInScenario(data, overrides, protocol);
}

// Builds the expected text of one table: a top rule, the title line, the header row of "Device"
// and the second column's name, one row per entry, then the bottom rule. With no rows it is the
// rules, title and header alone, as the "-H Nobody" case expects.
std::string Table(const std::string& title, const std::string& second,
                  const std::vector<std::vector<std::string>>& rows) {
  TableText table;
  table.Top().Line(title).Row({"Device", second}, kColumns);
  for (const auto& row : rows) table.Row(row, kColumns);
  return table.Bottom().Text();
}

struct RunCase {
  std::vector<std::string> args;
  int status;
  std::string out;  // after the banner
  std::string err;  // without the log-file line and the locations
  std::vector<std::string> sent;  // the requests of the recording and playback families, in order
};

// Matches by substring anywhere in the type. For example, "qn.zrp.GetRecordingStatus" holds
// "Record" and "qn.zrp.StopPlayback" holds "Playback", so requests of any other family are left
// out of every sent list.
bool IsRecordingRequest(const std::string& type) {
  for (const char* word : {"Record", "Playback"}) {
    if (type.find(word) != std::string::npos) return true;
  }
  return false;
}

// Rereads the whole journal on each call and keeps the recording and playback requests in order.
// It then drops the first skip of them, with skip clamped to the count, so a skip of 5 over 3
// requests yields an empty list instead of an iterator past the end.
std::vector<Json::Value> RequestsSince(const StandIn& world, size_t skip) {
  std::vector<Json::Value> requests;
  for (const Json::Value& entry : world.Journal()) {
    if (entry["event"].asString() == "request" && IsRecordingRequest(entry["type"].asString())) requests.push_back(entry);
  }
  return std::vector<Json::Value>(requests.begin() + static_cast<long>(std::min(skip, requests.size())), requests.end());
}

// The same world serves every case, so its journal keeps growing across runs. Each case therefore
// counts the matching requests before its run and compares only those added after it.
void RunCases(StandIn& world, const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE("pellix" + command);
    const size_t before = RequestsSince(world, 0).size();
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(c.status, run.exitCode);
    // Standard output also passes through WithoutLocations, so output with record locations in it
    // still compares equal.
    EXPECT_EQ(kBanner + c.out, WithoutLocations(run.out));
    EXPECT_EQ(c.err, WithoutLocations(WithoutLogFileLine(run.err)));
    std::vector<std::string> sent;
    for (const Json::Value& entry : RequestsSince(world, before)) sent.push_back(entry["type"].asString());
    EXPECT_EQ(c.sent, sent);
  }
}

// The world and its recorder and player lists persist across all these cases; each request family
// is asked once per table printed.
TEST(PellixRecordingTest, StatusAndArchivePathTables) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-G"}, 0,
       Table("Recording Status:", "Status", {{"Rec1", "Recording"}, {"Rec2", "Ready To Record"}}), "",
       {"qn.zrp.GetRecordingStatus"}},
      {{"-G", "Rec2"}, 0, Table("Recording Status:", "Status", {{"Rec2", "Ready To Record"}}), "",
       {"qn.zrp.GetRecordingStatus"}},
      {{"-H"}, 0,
       Table("Playback Status:", "Status", {{"Play1", "Unloaded Archive"}, {"Play2", "Does Not Playback"}}), "",
       {"qn.zrp.GetPlaybackStatus"}},
      {{"--recording-archive-path"}, 0,
       Table("Recording Archive Paths:", "Archive Path", {{"Rec1", "/rec/one.rec"}, {"Rec2", "/rec/two.rec"}}), "",
       {"qn.zrp.GetRecordingArchivePath"}},
      {{"--playback-archive-path", "Play1"}, 0,
       Table("Playback Archive Paths:", "Archive Path", {{"Play1", "/rec/one.rec"}}), "",
       {"qn.zrp.GetPlaybackArchivePath"}},
      // No device of that name: rules, title and header only.
      {{"-H", "Nobody"}, 0, Table("Playback Status:", "Status", {}), "", {"qn.zrp.GetPlaybackStatus"}},
      // The four tables in the print group's order, whatever the command line's.
      {{"--playback-archive-path", "Play2", "-H", "Play2", "-G", "Rec1", "--recording-archive-path", "Rec1"}, 0,
       Table("Recording Status:", "Status", {{"Rec1", "Recording"}}) +
           Table("Playback Status:", "Status", {{"Play2", "Does Not Playback"}}) +
           Table("Recording Archive Paths:", "Archive Path", {{"Rec1", "/rec/one.rec"}}) +
           Table("Playback Archive Paths:", "Archive Path", {{"Play2", ""}}),
       "",
       {"qn.zrp.GetRecordingStatus", "qn.zrp.GetPlaybackStatus", "qn.zrp.GetRecordingArchivePath",
        "qn.zrp.GetPlaybackArchivePath"}},
      {{"-P", "-G"}, 0, "Recording Status:\nDevice, Status\nRec1, Recording\nRec2, Ready To Record\n", "",
       {"qn.zrp.GetRecordingStatus"}},
  });
  // With no device named, the name still goes out, as an empty text.
  const std::vector<Json::Value> sent = RequestsSince(world, 0);
  // Guards the front() below. Every case above sent at least one request, so an empty list means
  // nothing reached the journal.
  ASSERT_FALSE(sent.empty());
  // This holds for every request of the test, including those from cases that named a device.
  for (const Json::Value& entry : sent) {
    EXPECT_TRUE(entry["payload"]["hasDeviceName"].asBool()) << entry.toStyledString();
  }
  // The first request is the one from the bare "-G" case, so its encoded payload is the one with
  // no device named.
  EXPECT_EQ("0a00", sent.front()["payloadHex"].asString());
}

// A status outside its enumeration prints an empty cell on its own device's row, wherever it
// stands in the list (the generated reply would drop it from the list and pair every later
// status with the device before); a device may lack a path, and the devices past the end of a
// shorter path list get empty cells.
TEST(PellixRecordingTest, UnknownStatusesAndShortPathListsPrintEmptyCells) {
  // Statuses 77, 0, 9 and -1 are expected as empty cells. They sit first, last and in the middle
  // of the lists, so rows shifting onto the wrong device would change the table. Only PlayA has a
  // path, and the recorders have none, so every other path cell is expected empty.
  StandIn world(Scenario(R"({
    "recorders": [{"name": "RecA", "status": 77}, {"name": "RecB", "status": 2}, {"name": "RecC", "status": 0}],
    "players": [{"name": "PlayA", "status": 9, "archivePath": "/p.rec"}, {"name": "PlayB", "status": 2},
                {"name": "PlayC", "status": 3}, {"name": "PlayD", "status": -1}, {"name": "PlayE", "status": 4}]
  })"));
  ASSERT_TRUE(world.Start());
  RunCases(world, {
      {{"-G"}, 0, Table("Recording Status:", "Status", {{"RecA", ""}, {"RecB", "Recording"}, {"RecC", ""}}), "",
       {"qn.zrp.GetRecordingStatus"}},
      {{"-H"}, 0,
       Table("Playback Status:", "Status",
             {{"PlayA", ""}, {"PlayB", "Playing"}, {"PlayC", "Ready To Playback"}, {"PlayD", ""},
              {"PlayE", "Not Responding"}}),
       "", {"qn.zrp.GetPlaybackStatus"}},
      {{"-P", "-G"}, 0, "Recording Status:\nDevice, Status\nRecA, \nRecB, Recording\nRecC, \n", "",
       {"qn.zrp.GetRecordingStatus"}},
      {{"--recording-archive-path"}, 0,
       Table("Recording Archive Paths:", "Archive Path", {{"RecA", ""}, {"RecB", ""}, {"RecC", ""}}), "",
       {"qn.zrp.GetRecordingArchivePath"}},
      {{"--playback-archive-path"}, 0,
       Table("Playback Archive Paths:", "Archive Path",
             {{"PlayA", "/p.rec"}, {"PlayB", ""}, {"PlayC", ""}, {"PlayD", ""}, {"PlayE", ""}}),
       "", {"qn.zrp.GetPlaybackArchivePath"}},
  });
}

// The cases run in order against one world, so the request indexes checked after RunCases count
// across all of them.
TEST(PellixRecordingTest, ControlCommandsReportSuccess) {
  StandIn world(Scenario());
  ASSERT_TRUE(world.Start());
  // "-K" with no name lists one archive line per recorder in the data (/rec/one.rec and
  // /rec/two.rec), while "-K Nobody" lists none. Loading /rec/one.rec reports "already loaded on
  // Play1" because Play1 holds that path in the data.
  RunCases(world, {
      {{"-J", "/rec/new.rec", "Rec1"}, 0, "Recording started successfully: /rec/new.rec\n", "",
       {"qn.zrp.StartRecording"}},
      {{"-K"}, 0, "Recording stopped successfully\nRecording archive: /rec/one.rec\nRecording archive: /rec/two.rec\n", "",
       {"qn.zrp.StopRecording"}},
      {{"-K", "Nobody"}, 0, "Recording stopped successfully\n", "", {"qn.zrp.StopRecording"}},
      {{"--load-playback", "/rec/one.rec"}, 0, "Playback archive was already loaded on Play1\n", "",
       {"qn.zrp.LoadPlaybackArchive"}},
      {{"--load-playback", "/rec/x.rec", "Play2"}, 0, "Playback archive loaded successfully on Play2: /rec/x.rec\n", "",
       {"qn.zrp.LoadPlaybackArchive"}},
      {{"--unload-playback"}, 0, "Playback archive unloaded successfully\n", "", {"qn.zrp.UnloadPlaybackArchive"}},
      {{"-F", "/rec/x.rec"}, 0, "Playback session started successfully on Play1: /rec/x.rec\n", "",
       {"qn.zrp.StartPlayback"}},
      {{"-I", "Play1"}, 0, "Playback session stopped successfully\n", "", {"qn.zrp.StopPlayback"}},
      // All six at once run in the group's order: start, stop, load, unload, start, stop.
      {{"-I", "-F", "/b.rec", "--unload-playback", "--load-playback", "/a.rec", "-K", "-J", "/c.rec"}, 0,
       "Recording started successfully: /c.rec\nRecording stopped successfully\nRecording archive: /rec/one.rec\n"
       "Recording archive: /rec/two.rec\nPlayback archive loaded successfully on Play1: /a.rec\n"
       "Playback archive unloaded successfully\nPlayback session started successfully on Play1: /b.rec\n"
       "Playback session stopped successfully\n",
       "",
       {"qn.zrp.StartRecording", "qn.zrp.StopRecording", "qn.zrp.LoadPlaybackArchive", "qn.zrp.UnloadPlaybackArchive",
        "qn.zrp.StartPlayback", "qn.zrp.StopPlayback"}},
  });
  // Index 0 is the "-J" case's StartRecording. Indexes 1 and 2 are the two StopRecording cases, 3
  // is the first load and 4 is the load naming Play2.
  const std::vector<Json::Value> sent = RequestsSince(world, 0);
  EXPECT_EQ("/rec/new.rec", sent[0]["payload"]["archivePath"].asString());
  EXPECT_EQ("Rec1", sent[0]["payload"]["deviceName"].asString());
  EXPECT_EQ("Play2", sent[4]["payload"]["deviceName"].asString());

  // Nothing stopped or unloaded: the text says whether a device was named.
  StandIn idle(Scenario(R"({"players": [{"name": "Play1"}], "stopped": false, "unloaded": false})"));
  // With nothing stopped or unloaded, the reply text depends only on whether a device was named.
  ASSERT_TRUE(idle.Start());
  // A named device gets the "already" text; with no name the reply speaks of all Playback devices.
  RunCases(idle, {
      {{"-I", "Play1"}, 0, "Playback session was already stopped on Play1\n", "", {"qn.zrp.StopPlayback"}},
      {{"-I"}, 0, "All Playback devices' playback sessions were stopped successfully\n", "", {"qn.zrp.StopPlayback"}},
      {{"--unload-playback", "Play1"}, 0, "Playback archive was already unloaded\n", "",
       {"qn.zrp.UnloadPlaybackArchive"}},
      {{"--unload-playback"}, 0, "All Playback devices' playback archives were unloaded successfully\n", "",
       {"qn.zrp.UnloadPlaybackArchive"}},
  });
}

// The family's own Error and a failed exchange are ordinary error records and fail the run; a
// failure stops the commands after it.
TEST(PellixRecordingTest, FailuresAreReportedAndStopTheGroup) {
  struct FailureCase {
    std::vector<std::string> args;
    const char* type;
    const char* mode;
    std::string err;
  };
  // In each case the failing request comes first in the group's order, and any later command is
  // there to show it is never sent. For example, in "-J /a.rec -K" StartRecording fails and
  // StopRecording does not go out.
  const FailureCase cases[] = {
      {{"-J"}, "StartRecording", "error", "E Failed to start recording, no recorder\n"},
      {{"-J", "/a.rec", "-K"}, "StartRecording", "protocolError",
       "E got protocol error from qn.zrp.StartRecording: no recorder\n"
       "E Failed to start recording for /a.rec, failed to send message\n"},
      {{"-K", "--load-playback", "/a.rec"}, "StopRecording", "error", "E Failed to stop recording, no recorder\n"},
      {{"--load-playback", "/a.rec", "--unload-playback"}, "LoadPlaybackArchive", "error",
       "E Failed to load playback archive, no recorder\n"},
      {{"--load-playback", "/a.rec"}, "LoadPlaybackArchive", "protocolError",
       "E got protocol error from qn.zrp.LoadPlaybackArchive: no recorder\n"
       "E Failed to load playback archive for /a.rec, failed to send message\n"},
      {{"--unload-playback", "-F", "/a.rec"}, "UnloadPlaybackArchive", "error",
       "E Failed to unload playback archive, no recorder\n"},
      {{"-F", "/a.rec", "-I"}, "StartPlayback", "error", "E Failed to start playback session, no recorder\n"},
      {{"-F", "/a.rec"}, "StartPlayback", "protocolError",
       "E got protocol error from qn.zrp.StartPlayback: no recorder\n"
       "E Failed to start playback session for /a.rec, failed to send message\n"},
      {{"-I"}, "StopPlayback", "error", "E Failed to stop playback session, no recorder\n"},
      {{"-I"}, "StopPlayback", "protocolError",
       "E got protocol error from qn.zrp.StopPlayback: no recorder\n"
       "E Failed to stop playback session, failed to send message\n"},
      {{"-K"}, "StopRecording", "protocolError",
       "E got protocol error from qn.zrp.StopRecording: no recorder\n"
       "E Failed to stop recording, failed to send message\n"},
      {{"--unload-playback"}, "UnloadPlaybackArchive", "protocolError",
       "E got protocol error from qn.zrp.UnloadPlaybackArchive: no recorder\n"
       "E Failed to unload playback archive, failed to send message\n"},
      {{"-G", "-H"}, "GetRecordingStatus", "protocolError",
       "E got protocol error from qn.zrp.GetRecordingStatus: no recorder\n"
       "E Failed to get recording status, failed to send message\n"},
      {{"-H"}, "GetPlaybackStatus", "protocolError",
       "E got protocol error from qn.zrp.GetPlaybackStatus: no recorder\n"
       "E Failed to get playback status, failed to send message\n"},
      {{"--recording-archive-path"}, "GetRecordingArchivePath", "protocolError",
       "E got protocol error from qn.zrp.GetRecordingArchivePath: no recorder\n"
       "E Failed to get recording archive path, failed to send message\n"},
      {{"--playback-archive-path"}, "GetPlaybackArchivePath", "protocolError",
       "E got protocol error from qn.zrp.GetPlaybackArchivePath: no recorder\n"
       "E Failed to get playback archive path, failed to send message\n"},
  };
  // Each case builds its own world, so the override touches only this case's request type and the
  // journal holds only this run's requests.
  for (const FailureCase& c : cases) {
    std::string command;
    for (const std::string& arg : c.args) command += " " + arg;
    SCOPED_TRACE(std::string(c.type) + " " + c.mode + ":" + command);
    const std::string type = std::string("qn.zrp.") + c.type;
    Json::Value overrides;
    overrides[type]["mode"] = c.mode;
    overrides[type]["text"] = "no recorder";
    // The overrides are keyed by the full request type and handed over as styled JSON text.
    StandIn world(Scenario(kData, overrides.toStyledString()));
    ASSERT_TRUE(world.Start());
    const ProgramResult run = world.RunPellix(c.args);
    EXPECT_EQ(kFailureStatus, run.exitCode);
    EXPECT_EQ(kBanner, run.out);
    EXPECT_EQ(c.err, WithoutLocations(WithoutLogFileLine(run.err)));
    // Only the failing request went out.
    std::vector<std::string> sent;
    for (const Json::Value& entry : RequestsSince(world, 0)) sent.push_back(entry["type"].asString());
    EXPECT_EQ(std::vector<std::string>{type}, sent);
  }
}

// "-J" alone sends an empty archive path and device name; recording needs no protocol level.
TEST(PellixRecordingTest, EmptyArgumentsGoOutAndNoProtocolLevelIsNeeded) {
  StandIn world(Scenario(kData, "{}", 1));
  ASSERT_TRUE(world.Start());
  // With no path given, the success line ends right after the colon and space, as the empty path
  // is printed as it was sent.
  RunCases(world, {{{"-J"}, 0, "Recording started successfully: \n", "", {"qn.zrp.StartRecording"}},
                   {{"-G", "Rec1"}, 0, Table("Recording Status:", "Status", {{"Rec1", "Recording"}}), "",
                    {"qn.zrp.GetRecordingStatus"}}});
  // The StartRecording from the bare "-J" case is the first matching request in the journal.
  const std::vector<Json::Value> sent = RequestsSince(world, 0);
  ASSERT_FALSE(sent.empty());
  const Json::Value& start = sent.front();
  // Field 1 and field 2, both present with length 0.
  EXPECT_EQ("0a001200", start["payloadHex"].asString());
}

}  // namespace
