/*
 * Tests CLIProcessor end to end: each command line is parsed with standard output and standard
 * error captured, and the CLIOptions record, the return value and both streams are compared with a
 * table row. Parse runs every line twice, once with the streams apart and once merged into one
 * file, so the order of help text and error message can be checked. The help text is compared with
 * a golden file. A row without a record function is a refusal, and its record must equal the
 * default one. Options that change the process-wide logger are tested in forked children.
 */
#include "cliprocessor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "argumentvector.h"
#include "capturedoutput.h"
#include "forkedchild.h"
#include "logger.h"
#include "osutils.h"
#include "temphome.h"

namespace {

using testsupport::ArgumentVector;
using testsupport::CapturedOutput;

// Read once on first use and kept for the whole test run.
const std::string& HelpText() {
  static const std::string text = testsupport::ReadFileText(PELLIX_HELP_GOLDEN);
  return text;
}

// Standard output and standard error into one file, to see which of the two came first.
class CombinedOutput {
 public:
  // file_ starts capturing standard output first, then standard error is pointed at the same
  // descriptor, so both streams land in that capture in the order they are written. The original
  // standard error is saved with close-on-exec.
  CombinedOutput() : file_(STDOUT_FILENO) {
    savedErr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    dup2(STDOUT_FILENO, STDERR_FILENO);
  }
  // Flushes pending error text into the capture before standard error is restored; the body runs
  // before file_ is destroyed, so the redirect is undone while the capture still exists.
  ~CombinedOutput() {
    std::fflush(stderr);
    dup2(savedErr_, STDERR_FILENO);
    close(savedErr_);
  }
  std::string Text() const { return file_.Text(); }

 private:
  CapturedOutput file_;
  int savedErr_ = -1;
};

// accepted is the return value of ProcessParams, record is the processor's options after the
// separate-stream pass, and combined is the merged text of the second pass.
struct Parsed {
  bool accepted = false;
  CLIOptions record;
  std::string out;
  std::string err;
  std::string combined;
};

// Parses the command line twice, once with the two streams apart and once together.
Parsed Parse(const std::vector<std::string>& args) {
  Parsed parsed;
  {
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput err(STDERR_FILENO);
    CLIProcessor processor;
    ArgumentVector vector(args);
    parsed.accepted = processor.ProcessParams(vector.argc(), vector.argv());
    // Copies the CLIOptions part of the processor, which test 601 compares directly with
    // CLIOptions.
    parsed.record = processor;
    parsed.out = out.Text();
    parsed.err = err.Text();
  }
  CombinedOutput combined;
  // A fresh processor and vector, so the second pass cannot depend on state left by the first.
  CLIProcessor processor;
  ArgumentVector vector(args);
  // The result is ignored; only the merged text is wanted from this pass.
  processor.ProcessParams(vector.argc(), vector.argv());
  parsed.combined = combined.Text();
  return parsed;
}

// Where the help text falls in the merged output relative to the error message; None means no help
// text at all.
enum class Help { None, BeforeMessage, AfterMessage };

// Standard error of a refusal: "error: " and the text, or one of these.
const char* const kGetoptDiagnostic = "<getopt_long's diagnostic>";
// A row error that starts with this prefix only needs the rest of the text, followed by a newline,
// to appear somewhere in standard error, with no "error: " anywhere. kGetoptDiagnostic instead
// asks that standard error start with "pellix: " and hold no "error: ".
const char* const kOrdinaryError = "<ordinary error record>: ";

// Filled by brace order in the tables: arguments, record, error, help, POSIXLY_CORRECT.
struct Row {
  std::vector<std::string> args{};
  // The accepted record, made from the default one; empty for a refusal, whose record must be
  // the default one again.
  std::function<void(CLIOptions&)> record{};
  std::string error{};  // refusals: the message
  Help help = Help::None;
  bool posixlyCorrect = false;
};

// Quotes each argument so empty ones and ones with spaces show in a failure trace.
std::string Describe(const std::vector<std::string>& args) {
  std::string text = "pellix";
  for (const std::string& arg : args) text += " '" + arg + "'";
  return text;
}

// Checks one row: acceptance must match the presence of a record function, the record must equal
// the default one changed by that function, standard output is the help text or empty, and
// standard error plus the merged output must match the row.
void CheckRow(const Row& row) {
  SCOPED_TRACE(Describe(row.args) + (row.posixlyCorrect ? " with POSIXLY_CORRECT" : ""));
  // Passes "1" when the row asks for POSIXLY_CORRECT and std::nullopt otherwise, for the length of
  // this check.
  testsupport::ScopedEnv posixly("POSIXLY_CORRECT", row.posixlyCorrect ? std::optional<std::string>("1")
                                                                         : std::nullopt);
  const Parsed parsed = Parse(row.args);
  CLIOptions expected;
  if (row.record) row.record(expected);
  EXPECT_EQ(parsed.accepted, static_cast<bool>(row.record));
  EXPECT_TRUE(parsed.record == expected) << "the record differs";
  const std::string help = row.help == Help::None ? "" : HelpText();
  EXPECT_EQ(parsed.out, help);

  // A plain error becomes "error: " plus the message and a newline. A row with no record and no
  // error, such as "-cx", expects empty standard error.
  std::string err = row.error.empty() ? "" : "error: " + row.error + "\n";
  if (row.error == kGetoptDiagnostic) {
    EXPECT_EQ(parsed.err.rfind("pellix: ", 0), 0u) << parsed.err;
    EXPECT_EQ(parsed.err.find("error: "), std::string::npos) << parsed.err;
    // The actual text becomes the expected one, so the merged check below only tests its order
    // against the help text.
    err = parsed.err;
  } else if (row.error.rfind(kOrdinaryError, 0) == 0) {
    const std::string text = row.error.substr(std::string(kOrdinaryError).size());
    EXPECT_NE(parsed.err.find(text + "\n"), std::string::npos) << parsed.err;
    EXPECT_EQ(parsed.err.find("error: "), std::string::npos) << parsed.err;
    err = parsed.err;
  } else {
    EXPECT_EQ(parsed.err, err);
  }
  // With "-M","c1" (BeforeMessage) the help text comes first; otherwise the error comes first.
  EXPECT_EQ(parsed.combined, row.help == Help::BeforeMessage ? help + err : err + help);
}

TEST(CLIProcessorTest, HelpTextIsTheGoldenText) {
  // Guards against an empty golden file, which would make the equality check below pass trivially.
  ASSERT_FALSE(HelpText().empty());
  CapturedOutput out(STDOUT_FILENO);
  CLIProcessor::PrintUsage();
  EXPECT_EQ(out.Text(), HelpText());
}

TEST(CLIProcessorTest, NoCommandIsRefusedBeforeTheHelpText) {
  // Covers both argc 0 with a null argv and a vector holding only the program name; each is
  // refused with the help text.
  for (const bool noVector : {false, true}) {
    SCOPED_TRACE(noVector ? "no vector" : "program name only");
    CapturedOutput out(STDOUT_FILENO);
    CapturedOutput err(STDERR_FILENO);
    CLIProcessor processor;
    ArgumentVector vector({});
    EXPECT_FALSE(processor.ProcessParams(noVector ? 0 : 1, noVector ? nullptr : vector.argv()));
    EXPECT_EQ(out.Text(), HelpText());
    EXPECT_EQ(err.Text(), "error: expected a command\n");
  }
  // Repeats the check through CheckRow, which adds the merged-order check: the message comes
  // before the help text.
  CheckRow({{}, nullptr, "expected a command", Help::AfterMessage});
}

TEST(CLIProcessorTest, CommandLinesGiveTheirRecordsOrRefusals) {
  // Relative manifest, save-mapping and load-mapping paths are expected as absolute paths under
  // this directory, while "/maps/../in.json" is expected as "/in.json"; configuration file paths
  // stay as given.
  const std::string here = GetCurrentWorkingDirectory();  // ends with "/"
  // Rows run in order, each from a new processor, so no row affects another.
  const Row rows[] = {
      // Help and plain flags.
      {{"-h"}, [](CLIOptions&) {}, "", Help::AfterMessage},
      {{"-h", "-c"}, [](CLIOptions& o) { o.listChannels = true; }, "", Help::AfterMessage},
      {{"--help"}, [](CLIOptions&) {}, "", Help::AfterMessage},
      {{"--purge-old-logs", "--purge-all-logs", "--list-logs"},
       [](CLIOptions& o) { o.purgeOldLogs = o.purgeAllLogs = o.listLogs = true; }},
      {{"-stSv"}, [](CLIOptions& o) { o.startServer = o.listServers = o.serverStatus = o.printVersion = true; }},
      {{"-r"}, [](CLIOptions& o) { o.startServer = o.killServer = true; }},
      {{"-k", "-l", "-P", "-a", "-Q", "-O"},
       [](CLIOptions& o) {
         o.killServer = o.listChannelMapping = o.parsableOutput = true;
         o.listQnsdkApplications = o.listActiveDeviceApplications = o.listAvailableDeviceApplications = true;
       }},
      {{"--address", "SOCKET:localhost:1"}, [](CLIOptions& o) { o.listQnsdkApplications = true; }},
      {{"--list-prune-thresholds", "--opengl-status", "--monitor-status", "--list-device-properties"},
       [](CLIOptions& o) {
         o.listPruneThresholds = o.openglStatus = o.monitorStatus = o.listDeviceProperties = true;
       }},
      // Abbreviations, "--" and POSIXLY_CORRECT.
      {{"--vers"}, [](CLIOptions& o) { o.printVersion = true; }},
      {{"--list-dev"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"--", "-c"}, [](CLIOptions&) {}},
      {{"word", "-c"}, [](CLIOptions& o) { o.listChannels = true; }},
      {{"word", "-c"}, [](CLIOptions&) {}, "", Help::None, true},
      {{"-c", "word", "-d"}, [](CLIOptions& o) { o.listChannels = true; }, "", Help::None, true},
      // What getopt_long refuses itself.
      {{"--bogus"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"-c", "-x"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"-e"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"--disconnect=1"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"--list-devices=t"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      // Sort letters: attached only, first letter, any case.
      {{"-ct"}, [](CLIOptions& o) { o.listChannels = true, o.channelSortKey = SortKey::Type; }},
      {{"-cL"}, [](CLIOptions& o) { o.listChannels = true, o.channelSortKey = SortKey::Label; }},
      {{"--list-channels=label"}, [](CLIOptions& o) { o.listChannels = true, o.channelSortKey = SortKey::Label; }},
      {{"-ct", "-c"}, [](CLIOptions& o) { o.listChannels = true, o.channelSortKey = SortKey::Type; }},
      {{"-ct", "-cn"}, [](CLIOptions& o) { o.listChannels = true; }},
      {{"-c", "t"}, [](CLIOptions& o) { o.listChannels = true; }},
      {{"-dt"}, [](CLIOptions& o) { o.listDevices = true, o.deviceSortKey = SortKey::Type; }},
      {{"-cx"}, nullptr, "", Help::AfterMessage},
      {{"-c", "-dx"}, nullptr, "", Help::AfterMessage},
      {{"--list-channels="}, nullptr, "", Help::AfterMessage},
      // Manifests.
      {{"-m", "m1.json", "m2.json", "-s"},
       [&](CLIOptions& o) {
         // "-m" takes paths up to the next option, so "-s" still counts as its own command.
         o.sendManifests = o.startServer = true;
         o.manifestPaths = {here + "m1.json", here + "m2.json"};
       }},
      {{"-m", "/abs/m.json", "-7"}, nullptr, kGetoptDiagnostic, Help::AfterMessage},
      {{"--clear-manifests", "-m", "a.json"},
       [&](CLIOptions& o) { o.clearManifests = o.sendManifests = true, o.manifestPaths = {here + "a.json"}; }},
      {{"-m", "a.json", "--clear-manifests"}, [](CLIOptions& o) { o.clearManifests = o.sendManifests = true; }},
      // Device applications.
      {{"-R", "app"}, [](CLIOptions& o) { o.launchDeviceApplication = true, o.applicationName = "app"; }},
      {{"-R", "n", "app", "label"},
       [](CLIOptions& o) {
         o.launchDeviceApplication = o.noAutoMapping = true;
         o.applicationName = "app", o.applicationLabel = "label";
       }},
      {{"-Rn", "app"},
       [](CLIOptions& o) { o.launchDeviceApplication = o.noAutoMapping = true, o.applicationName = "app"; }},
      {{"-R", "app", "--no-auto-mapping"},
       [](CLIOptions& o) { o.launchDeviceApplication = o.noAutoMapping = true, o.applicationName = "app"; }},
      {{"--no-auto-mapping", "-R", "app"}, nullptr, "no-auto-mapping only valid with --run-device-application command"},
      {{"-c", "-R", "n"}, nullptr, "application name is required for --run-device-application command"},
      {{"-R", "n", "-c"}, nullptr, "application name is required for --run-device-application command"},
      {{"-T", "label"}, [](CLIOptions& o) { o.killDeviceApplication = true, o.killApplicationLabel = "label"; }},
      // Listings with names.
      {{"-e", "dev"}, [](CLIOptions& o) { o.listDevice = true, o.deviceName = "dev"; }},
      {{"-Edevtype"}, [](CLIOptions& o) { o.listDevicesOfType = true, o.deviceType = "devtype"; }},
      {{"-p", "c1", "c2", "-l"},
       [](CLIOptions& o) { o.listChannelDevices = o.listChannelMapping = true, o.channelNames = {"c1", "c2"}; }},
      {{"-p", "c1", "-3"}, [](CLIOptions& o) { o.listChannelDevices = true, o.channelNames = {"c1", "-3"}; }},
      {{"-q", "d1", "-q", "d2"}, [](CLIOptions& o) { o.listDeviceChannels = true, o.deviceNames = {"d1", "d2"}; }},
      {{"-D", "d1", "d2"}, [](CLIOptions& o) { o.listDeviceConfig = true, o.configDeviceNames = {"d1", "d2"}; }},
      {{"--list-device-config-properties", "d1"},
       [](CLIOptions& o) { o.listDeviceConfigProperties = true, o.configPropertyDeviceNames = {"d1"}; }},
      {{"--list-channel-data"}, [](CLIOptions& o) { o.listChannelData = true; }},
      {{"--list-channel-data=c1", "c2"},
       [](CLIOptions& o) { o.listChannelData = true, o.channelDataNames = {"c1", "c2"}; }},
      {{"--list-channel-data", "c1"}, [](CLIOptions& o) { o.listChannelData = true, o.channelDataNames = {"c1"}; }},
      // Mapping.
      {{"-n", "d1", "d2"}, [](CLIOptions& o) { o.mapDevices = true, o.mapDeviceNames = {"d1", "d2"}; }},
      {{"-o", "d1", "-n", "d2"},
       [](CLIOptions& o) {
         o.unmapDevices = o.mapDevices = true;
         o.unmapDeviceNames = {"d1"}, o.mapDeviceNames = {"d2"};
       }},
      {{"-n", "d1", "-o", "d2"}, nullptr, "-o/--unmap-device must be specified before -n/--map-device"},
      {{"-M", "c1", "d1", "c2", "d2"},
       [](CLIOptions& o) { o.mapChannels = true, o.mapChannelPairs = {{"c1", "d1"}, {"c2", "d2"}}; }},
      {{"-M", "c1", "d1", "-M", "c2", "d2"},
       [](CLIOptions& o) { o.mapChannels = true, o.mapChannelPairs = {{"c1", "d1"}, {"c2", "d2"}}; }},
      {{"-Mc1", "d1"}, nullptr, "Invalid channel --> device mapping pair count", Help::BeforeMessage},
      {{"-M", "c1"}, nullptr, "Invalid channel --> device mapping pair count", Help::BeforeMessage},
      {{"-M", "c1", "d1", "c2"}, nullptr, "Invalid channel --> device mapping pair count", Help::BeforeMessage},
      {{"-U", "c1", "d1", "-M", "c2", "d2"},
       [](CLIOptions& o) {
         o.unmapChannels = o.mapChannels = true;
         o.unmapChannelPairs = {{"c1", "d1"}}, o.mapChannelPairs = {{"c2", "d2"}};
       }},
      {{"-M", "c1", "d1", "-U", "c2", "d2"}, nullptr, "-U/--unmap-channels must be specified before -M/--map-channels"},
      {{"-U", "c1", "-l"}, nullptr, "Invalid channel --> device unmapping pair count", Help::BeforeMessage},
      {{"-N", "-n", "d"}, [](CLIOptions& o) { o.nullMapping = o.mapDevices = true, o.mapDeviceNames = {"d"}; }},
      {{"-M", "c", "d", "-N"}, nullptr, "Failed to clear mappings after sending mappings"},
      {{"-n", "d", "-N"}, nullptr, "Failed to clear mappings after sending mappings"},
      {{"-A", "map.json", "-L", "/maps/../in.json"},
       [&](CLIOptions& o) {
         o.saveMapping = o.loadMapping = true;
         o.saveMappingPath = here + "map.json", o.loadMappingPath = "/in.json";
       }},
      // Device settings.
      {{"-C", "dev", "n1", "v1", "n2", "v2"},
       [](CLIOptions& o) {
         // A later -C for the same device adds its pairs. The record keeps the first value of a
         // repeated name (n1 keeps v1) and lists names in order, n0 before n1.
         o.setDeviceConfig = true, o.setConfigDevice = "dev";
         o.configSettings = {{"n1", "v1"}, {"n2", "v2"}};
       }},
      {{"-C", "dev", "n1", "v1", "-Cdev", "n1", "v2", "n0", "v0"},
       [](CLIOptions& o) {
         o.setDeviceConfig = true, o.setConfigDevice = "dev";
         o.configSettings = {{"n0", "v0"}, {"n1", "v1"}};
       }},
      {{"-C", "dev", "n1", "v1", "-C", "other", "a", "b"}, nullptr,
       "Can only set config settings for one device at a time"},
      {{"-C", "dev"}, nullptr, "Invalid config name --> config value pair count", Help::BeforeMessage},
      {{"-C", "dev", "n1", "-c"}, nullptr, "Invalid config name --> config value pair count", Help::BeforeMessage},
      {{"--reset-device-config", "dev"},
       [](CLIOptions& o) { o.resetDeviceConfig = true, o.resetConfigDevice = "dev"; }},
      {{"--remove-device-config", "dev", "s1", "s2", "--reset-device-config", "dev", "s3"},
       [](CLIOptions& o) {
         // The remove and reset commands share one device and one name list, which collects across
         // both.
         o.resetDeviceConfig = o.removeDeviceConfig = true, o.resetConfigDevice = "dev";
         o.resetConfigNames = {"s1", "s2", "s3"};
       }},
      {{"--reset-device-config", "a", "--remove-device-config", "b"}, nullptr,
       "Can only reset config settings for one device at a time"},
      {{"-u", "dev"}, [](CLIOptions& o) { o.pruneDevice = true, o.pruneDeviceName = "dev"; }},
      // Recording and playback: optional further arguments.
      {{"-G", "-H", "pb"},
       [](CLIOptions& o) { o.recordingStatus = o.playbackStatus = true, o.playbackStatusDevice = "pb"; }},
      {{"--recording-archive-path", "rec", "--playback-archive-path", "pb"},
       [](CLIOptions& o) {
         o.recordingArchivePath = o.playbackArchivePath = true;
         o.recordingArchivePathDevice = "rec", o.playbackArchivePathDevice = "pb";
       }},
      {{"-J", "a.zip", "rec", "-K", "rec2"},
       [](CLIOptions& o) {
         o.startRecording = o.stopRecording = true;
         o.recordingArchive = "a.zip", o.startRecordingDevice = "rec", o.stopRecordingDevice = "rec2";
       }},
      {{"-J", "-c"}, [](CLIOptions& o) { o.startRecording = o.listChannels = true; }},
      {{"-F", "b.zip", "-I", "pb"},
       [](CLIOptions& o) {
         // -F takes only the archive, so "-I" starts the next command and takes "pb".
         o.startPlayback = o.stopPlayback = true, o.playbackArchive = "b.zip", o.stopPlaybackDevice = "pb";
       }},
      {{"--load-playback", "c.zip", "pb", "--unload-playback", "pb2"},
       [](CLIOptions& o) {
         o.loadPlayback = o.unloadPlayback = true;
         o.loadPlaybackArchive = "c.zip", o.loadPlaybackDevice = "pb", o.unloadPlaybackDevice = "pb2";
       }},
      // Prune thresholds.
      {{"--set-prune-thresholds", "5000", "-1"},
       [](CLIOptions& o) { o.setPruneThresholds = true, o.pruneSpinupMs = 5000, o.pruneHeartbeatMs = -1; }},
      {{"--set-prune-thresholds= 7ms", "+8"},
       [](CLIOptions& o) { o.setPruneThresholds = true, o.pruneSpinupMs = 7, o.pruneHeartbeatMs = 8; }},
      {{"--set-prune-thresholds", "5000"}, nullptr, "Expected two integers for --set-prune-thresholds heartbeat"},
      {{"--set-prune-thresholds", "1", "x"}, nullptr, "Expected two integers for --set-prune-thresholds heartbeat"},
      {{"--set-prune-thresholds", "1", "-c"}, nullptr, "Expected two integers for --set-prune-thresholds heartbeat"},
      {{"--set-prune-thresholds", "x", "1"}, nullptr, "Expected an integer for --set-prune-thresholds spinup"},
      {{"--set-prune-thresholds", "2147483648", "1"}, nullptr, "Expected an integer for --set-prune-thresholds spinup"},
      // Headset.
      {{"--device", "default"}, [](CLIOptions&) {}},
      {{"--device", "SER1", "--connect", "5555"},
       [](CLIOptions& o) { o.remoteDevice = "SER1", o.connectRemoteDevice = true, o.remotePort = 5555; }},
      {{"--connect", "12abc"}, [](CLIOptions& o) { o.connectRemoteDevice = true, o.remotePort = 12; }},
      {{"--connect", "0"}, nullptr, "Invalid port, expected a positive integer"},
      {{"--connect", "port"}, nullptr, "Invalid port, expected a positive integer"},
      {{"--connect", "-5"}, nullptr, "Invalid port, expected a positive integer"},
      {{"--connect", "4294967297"}, nullptr, "Invalid port, expected a positive integer"},
      {{"--disconnect", "--connect", "7"},
       [](CLIOptions& o) { o.disconnectRemoteDevice = o.connectRemoteDevice = true, o.remotePort = 7; }},
      {{"--connect", "7", "--disconnect"}, nullptr, "Already specified --connect"},
      // Statistics.
      {{"-z", "d1", "-z", "d2"}, [](CLIOptions& o) { o.dumpStats = true, o.statsDeviceNames = {"d1", "d2"}; }},
      {{"-z", "d1", "-Z"}, [](CLIOptions& o) { o.dumpStats = true; }},
      {{"-Z", "-z", "d1"}, [](CLIOptions& o) { o.dumpStats = true, o.statsDeviceNames = {"d1"}; }},
      {{"--enable-auto-stats"}, [](CLIOptions& o) { o.enableAutoStats = true; }},
      {{"--disable-auto-stats", "--enable-auto-stats"}, nullptr, "Already specified --disable-auto-stats"},
      {{"--enable-auto-stats", "--disable-auto-stats"}, nullptr, "Already specified --enable-auto-stats"},
      // Configuration files: the path is kept as given.
      {{"--load-config-file", "dev", "cfg.json"},
       [](CLIOptions& o) { o.loadConfigFile = true, o.configFileDevice = "dev", o.configFilePath = "cfg.json"; }},
      {{"--save-config-file", "dev"}, [](CLIOptions& o) { o.saveConfigFile = true, o.configFileDevice = "dev"; }},
      {{"--load-config-file", "d", "f", "--save-config-file", "d", "g"}, nullptr,
       std::string(kOrdinaryError) + "Only a single --load-config-file or --save-config-file command is valid"},
      // A refusal drops everything recorded before it.
      {{"-c", "-p", "a", "-C", "dev", "n", "v", "--connect", "0"}, nullptr, "Invalid port, expected a positive integer"},
  };
  // Each row is checked on its own, with its own trace.
  for (const Row& row : rows) CheckRow(row);
}

// Every long option gives the record of its short form, also abbreviated or with "=".
TEST(CLIProcessorTest, LongFormsMatchTheirShortForms) {
  using Args = std::vector<std::string>;
  // Every pair must be accepted, give the same record, differ from the default record, and write
  // nothing to standard error. The last row checks that unique prefixes of long names work.
  const struct {
    Args longForm;
    Args shortForm;
  } cases[] = {
      {{"--start-server"}, {"-s"}},
      {{"--restart-server"}, {"-r"}},
      {{"--manifest", "a"}, {"-m", "a"}},
      {{"--manifest=a", "b"}, {"-ma", "b"}},
      {{"--list-servers"}, {"-t"}},
      {{"--kill-server"}, {"-k"}},
      {{"--server-status"}, {"-S"}},
      {{"--version"}, {"-v"}},
      {{"--list-channels=T"}, {"-ct"}},
      {{"--list-devices"}, {"-d"}},
      {{"--list-qnsdk-applications"}, {"-a"}},
      {{"--list-active-device-applications"}, {"-Q"}},
      {{"--list-available-device-applications"}, {"-O"}},
      {{"--launch-device-application", "app", "lbl"}, {"-R", "app", "lbl"}},
      {{"--launch-device-application=n", "app"}, {"-R", "app", "--no-auto-mapping"}},
      {{"--kill-device-application=l"}, {"-Tl"}},
      {{"--list-device", "d"}, {"-ed"}},
      {{"--list-devices-of-type", "t"}, {"-E", "t"}},
      {{"--list-device-config", "d1", "d2"}, {"-D", "d1", "d2"}},
      {{"--list-channel-mapping"}, {"-l"}},
      {{"--list-channel-devices=c1", "c2"}, {"-p", "c1", "c2"}},
      {{"--list-device-channels", "d"}, {"-q", "d"}},
      {{"--map-device", "d"}, {"-n", "d"}},
      {{"--unmap-device", "d"}, {"-o", "d"}},
      {{"--map-channel", "c", "d"}, {"-M", "c", "d"}},
      {{"--unmap-channel", "c", "d"}, {"-U", "c", "d"}},
      {{"--null-mapping"}, {"-N"}},
      {{"--save-mapping", "f"}, {"-A", "f"}},
      {{"--load-mapping", "f"}, {"-Lf"}},
      {{"--set-device-config", "d", "n", "v"}, {"-Cd", "n", "v"}},
      {{"--recording-status", "r"}, {"-G", "r"}},
      {{"--playback-status"}, {"-H"}},
      {{"--start-recording", "a", "r"}, {"-J", "a", "r"}},
      {{"--stop-recording", "r"}, {"-K", "r"}},
      {{"--start-playback", "a"}, {"-F", "a"}},
      {{"--stop-playback"}, {"-I"}},
      {{"--prune-device", "d"}, {"-u", "d"}},
      {{"--parsable-output"}, {"-P"}},
      {{"--dump-stats-for", "d"}, {"-z", "d"}},
      {{"--dump-stats"}, {"-Z"}},
      {{"--par", "--list-channel-m", "--disc"}, {"-P", "-l", "--disconnect"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.longForm));
    const Parsed longParsed = Parse(c.longForm);
    const Parsed shortParsed = Parse(c.shortForm);
    EXPECT_TRUE(longParsed.accepted);
    EXPECT_TRUE(shortParsed.accepted);
    EXPECT_TRUE(longParsed.record == shortParsed.record);
    EXPECT_FALSE(longParsed.record == CLIOptions());
    EXPECT_EQ(longParsed.err, "");
  }
}

// One processor is reused across two parses, to check that nothing carries over from a refused
// parse.
TEST(CLIProcessorTest, EachParseStartsFromTheDefaults) {
  CapturedOutput out(STDOUT_FILENO);
  CapturedOutput err(STDERR_FILENO);
  CLIProcessor processor;
  {
    // Refused inside a group of letters: the scan stops with "c" still to read.
    ArgumentVector first({"-p", "a", "-xc"});
    // The first vector is destroyed before the second parse, so the second parse must not continue
    // the unfinished "-xc" group. Its record must not keep the "a" from -p either.
    ASSERT_FALSE(processor.ProcessParams(first.argc(), first.argv()));
  }
  // A new parse (over a new vector) must neither carry on in the old group nor keep its record.
  ArgumentVector second({"-d"});
  // Only listDevices may be set afterwards; Reset then restores the defaults.
  ASSERT_TRUE(processor.ProcessParams(second.argc(), second.argv()));
  CLIOptions expected;
  expected.listDevices = true;
  EXPECT_TRUE(processor == expected);
  processor.Reset();
  EXPECT_TRUE(processor == CLIOptions());
}

// Logging options change the process-wide logger, so these run in a child of their own.
TEST(CLIProcessorTest, LoggingOptionsTakeEffectWhileParsing) {
  // The child gets a temporary home directory for its duration, and its lambda's return value is
  // checked as the exit code.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    testsupport::ScopedTempHome home;
    CLIProcessor processor;
    ArgumentVector vector({"-V4", "-c"});
    EXPECT_TRUE(processor.ProcessParams(vector.argc(), vector.argv()));
    // "-V4" sets the logger to LOG_VERBOSE during parsing; it must not also stop "-c" from being
    // recorded.
    EXPECT_EQ(GetLogger().GetLevel(), LOG_VERBOSE);
    EXPECT_TRUE(processor.listChannels);
    ArgumentVector longForm({"--verbosity", "error"});
    // The same processor parses again, with the long form and a level name, which sets LOG_ERROR.
    EXPECT_TRUE(processor.ProcessParams(longForm.argc(), longForm.argv()));
    EXPECT_EQ(GetLogger().GetLevel(), LOG_ERROR);
    return 0;
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

// A refused logging option ends the parse with what the logging service wrote; the record
// keeps what was parsed before it.
TEST(CLIProcessorTest, RefusedLoggingOptionKeepsTheRecord) {
  // The refused "-Vq" makes ProcessParams return false, but unlike the table refusals "-c" stays
  // recorded; "-d" after it is never reached.
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    testsupport::ScopedTempHome home;
    CLIProcessor processor;
    ArgumentVector vector({"-c", "-Vq", "-d"});
    EXPECT_FALSE(processor.ProcessParams(vector.argc(), vector.argv()));
    EXPECT_TRUE(processor.listChannels);
    EXPECT_FALSE(processor.listDevices);
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  // Standard error must start with "error: " and name "-Vq". Empty standard output means no help
  // text follows this refusal.
  EXPECT_EQ(outcome.err.rfind("error: ", 0), 0u) << outcome.err;
  EXPECT_NE(outcome.err.find("-Vq"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.out, "");
}

}  // namespace
