/*
 * Parses the command line into the option fields this object inherits from CLIOptions.
 * ProcessParams resets the record and then feeds each getopt_long code to one of two places.
 * Logging codes go to HandleLoggingOption, which applies them to the logger straight away. Every
 * other code goes to HandleOption, which sets flags and fields and sometimes takes further
 * arguments from argv through the helpers that advance optind. Several options are refused
 * depending on what came before them, so the order of options on the line matters.
 */
#include "cliprocessor.h"

#include <getopt.h>

#include "argumentlisthelpers.h"
#include "cliprocessor_options.h"
#include "logger.h"
#include "loggingoptions.h"
#include "osutils.h"

namespace {

// The logging codes are verbosity plus one contiguous range, from console to the log-file size
// limit. A new logging code outside that range would reach HandleOption's default case and be
// refused with the usage text.
bool IsLoggingCode(int code) {
  return code == LOGGING_OPTION_VERBOSITY ||
         (code >= LOGGING_OPTION_CONSOLE && code <= LOGGING_OPTION_LOGFILE_MAXSIZE);
}

}  // namespace

// The constructor resets, so a processor that never parses still holds the CLIOptions defaults.
CLIProcessor::CLIProcessor() { Reset(); }

CLIProcessor::~CLIProcessor() = default;

// Only the CLIOptions part is overwritten with a fresh default. The class declares no fields of
// its own, so this clears every parsed value, including names gathered in vectors and maps.
void CLIProcessor::Reset() { static_cast<CLIOptions&>(*this) = CLIOptions(); }

bool CLIProcessor::ProcessParams(int argc, char* argv[]) {
  // 0 rather than 1: glibc then re-initialises all of its scan state (the place inside a group
  // of short letters, the bounds of the elements it moves, the POSIXLY_CORRECT check), so a
  // second parse in one process starts as afresh as the first. Scanning starts at element 1.
  optind = 0;
  Reset();
  // An argc of 1 or less means there is at most the program name, so there is no command to run.
  if (argc <= 1 || argv == nullptr) {
    QNLOG_RAW(LOG_ERROR, "expected a command");
    PrintUsage();
    return false;
  }
  int code = 0;
  // Operands that getopt_long leaves after the options are not looked at by this loop.
  while ((code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1) {
    if (IsLoggingCode(code)) {
      // The logging options already applied stay applied, and so does the record: the logging
      // service has said what it refused.
      if (!HandleLoggingOption(code, optarg, argc, argv, nullptr, GetLogger())) return false;
      continue;
    }
    // A refused option clears everything parsed so far, so the caller never sees a half-filled
    // record.
    if (!HandleOption(code, argc, argv)) {
      Reset();
      return false;
    }
  }
  return true;
}

bool CLIProcessor::HandleOption(int code, int argc, char* argv[]) {
  switch (code) {
    // Help does not end the parse: any other commands on the same line are still recorded.
    case kOptionHelp:
      PrintUsage();
      return true;
    case kOptionPurgeOldLogs:
      purgeOldLogs = true;
      return true;
    case kOptionPurgeAllLogs:
      purgeAllLogs = true;
      return true;
    case kOptionListLogs:
      listLogs = true;
      return true;
    case kOptionStartServer:
      startServer = true;
      return true;
    // Restart is recorded only as a stop plus a start. ProcessServerParams ends the old server
    // before it starts the new one.
    case kOptionRestartServer:
      startServer = true;
      killServer = true;
      return true;
    // Manifest paths gathered so far are dropped. A manifest option that comes later still adds
    // its paths, and clearManifests stays set.
    case kOptionClearManifests:
      clearManifests = true;
      manifestPaths.clear();
      return true;
    case kOptionManifest:
      return HandleManifests(argc, argv);
    case kOptionListServers:
      listServers = true;
      return true;
    case kOptionKillServer:
      killServer = true;
      return true;
    case kOptionServerStatus:
      serverStatus = true;
      return true;
    case kOptionVersion:
      printVersion = true;
      return true;
    // HandleSortKey keeps the default key when no argument was given, so a bare listing sorts by
    // the default.
    case kOptionListChannels:
      listChannels = true;
      return HandleSortKey(channelSortKey);
    case kOptionListDevices:
      listDevices = true;
      return HandleSortKey(deviceSortKey);
    case kOptionListQnsdkApplications:
      listQnsdkApplications = true;
      return true;
    case kOptionListActiveDeviceApplications:
      listActiveDeviceApplications = true;
      return true;
    case kOptionListAvailableDeviceApplications:
      listAvailableDeviceApplications = true;
      return true;
    case kOptionLaunchDeviceApplication:
      return HandleLaunchDeviceApplication(argc, argv);
    case kOptionNoAutoMapping:
      // launchDeviceApplication is set only by HandleLaunchDeviceApplication. This option must
      // therefore follow the run option on the line, or be given as "-Rn".
      if (!launchDeviceApplication) {
        QNLOG_RAW(LOG_ERROR, "no-auto-mapping only valid with --run-device-application command");
        return false;
      }
      noAutoMapping = true;
      return true;
    case kOptionKillDeviceApplication:
      killDeviceApplication = true;
      killApplicationLabel = optarg;
      return true;
    case kOptionListDevice:
      listDevice = true;
      deviceName = optarg;
      return true;
    case kOptionListDevicesOfType:
      listDevicesOfType = true;
      deviceType = optarg;
      return true;
    case kOptionListDeviceConfigProperties:
      listDeviceConfigProperties = true;
      return GetArgList(true, argv, argc, configPropertyDeviceNames);
    case kOptionListDeviceConfig:
      listDeviceConfig = true;
      return GetArgList(true, argv, argc, configDeviceNames);
    case kOptionListChannelMapping:
      listChannelMapping = true;
      return true;
    case kOptionListChannelDevices:
      listChannelDevices = true;
      return GetArgList(true, argv, argc, channelNames);
    case kOptionListDeviceChannels:
      listDeviceChannels = true;
      return GetArgList(true, argv, argc, deviceNames);
    case kOptionListChannelData:
      listChannelData = true;
      return GetArgList(true, argv, argc, channelDataNames);
    case kOptionMapDevice:
      mapDevices = true;
      return GetArgList(true, argv, argc, mapDeviceNames);
    // Map-device sets mapDevices, so "map a, then unmap b" is refused, while "unmap b, then map a"
    // is accepted.
    case kOptionUnmapDevice:
      if (mapDevices) {
        QNLOG_RAW(LOG_ERROR, "-o/--unmap-device must be specified before -n/--map-device");
        return false;
      }
      unmapDevices = true;
      return GetArgList(true, argv, argc, unmapDeviceNames);
    case kOptionMapChannel:
      return HandleChannelPairs(false, argc, argv);
    case kOptionUnmapChannel:
      return HandleChannelPairs(true, argc, argv);
    case kOptionNullMapping:
      // The clear must come before any map option on the line. ProcessMappingParams also runs the
      // clear first.
      if (mapChannels || mapDevices) {
        QNLOG_RAW(LOG_ERROR, "Failed to clear mappings after sending mappings");
        return false;
      }
      nullMapping = true;
      return true;
    case kOptionSaveMapping:
      saveMapping = true;
      // The path is made absolute while parsing, so a relative path is resolved against the
      // working directory of this run.
      saveMappingPath = GetFullPath(optarg);
      return true;
    case kOptionLoadMapping:
      loadMapping = true;
      loadMappingPath = GetFullPath(optarg);
      return true;
    case kOptionSetDeviceConfig:
      return HandleSetDeviceConfig(argc, argv);
    case kOptionRemoveDeviceConfig:
      removeDeviceConfig = true;
      return HandleResetDeviceConfig(argc, argv);
    case kOptionResetDeviceConfig:
      return HandleResetDeviceConfig(argc, argv);
    case kOptionRecordingStatus:
      recordingStatus = true;
      // The device argument is optional: its result is ignored, and an empty device is passed on
      // as it is.
      GetNextArg(argv, argc, recordingStatusDevice);
      return true;
    case kOptionPlaybackStatus:
      playbackStatus = true;
      GetNextArg(argv, argc, playbackStatusDevice);
      return true;
    case kOptionRecordingArchivePath:
      recordingArchivePath = true;
      GetNextArg(argv, argc, recordingArchivePathDevice);
      return true;
    case kOptionPlaybackArchivePath:
      playbackArchivePath = true;
      GetNextArg(argv, argc, playbackArchivePathDevice);
      return true;
    case kOptionStartRecording:
      startRecording = true;
      // The device is read only when an archive was read, so a single following argument is always
      // taken as the archive.
      if (GetNextArg(argv, argc, recordingArchive)) GetNextArg(argv, argc, startRecordingDevice);
      return true;
    case kOptionStopRecording:
      stopRecording = true;
      GetNextArg(argv, argc, stopRecordingDevice);
      return true;
    case kOptionStartPlayback:
      startPlayback = true;
      if (GetNextArg(argv, argc, playbackArchive)) GetNextArg(argv, argc, startPlaybackDevice);
      return true;
    case kOptionStopPlayback:
      stopPlayback = true;
      GetNextArg(argv, argc, stopPlaybackDevice);
      return true;
    case kOptionLoadPlayback:
      loadPlayback = true;
      if (GetNextArg(argv, argc, loadPlaybackArchive)) GetNextArg(argv, argc, loadPlaybackDevice);
      return true;
    case kOptionUnloadPlayback:
      unloadPlayback = true;
      GetNextArg(argv, argc, unloadPlaybackDevice);
      return true;
    case kOptionSetPruneThresholds:
      return HandlePruneThresholds(argc, argv);
    case kOptionListPruneThresholds:
      listPruneThresholds = true;
      return true;
    case kOptionPruneDevice:
      pruneDevice = true;
      pruneDeviceName = optarg;
      return true;
    case kOptionParsableOutput:
      parsableOutput = true;
      return true;
    case kOptionDevice:
      // "default" names no headset in particular: the default one is chosen later.
      remoteDevice = std::string(optarg) == "default" ? std::string() : std::string(optarg);
      return true;
    case kOptionConnect:
      return HandleConnect();
    case kOptionDisconnect:
      // Only this order is refused: a disconnect that follows a connect. The check sits here
      // alone.
      if (connectRemoteDevice) {
        QNLOG_RAW(LOG_ERROR, "Already specified --connect");
        return false;
      }
      disconnectRemoteDevice = true;
      return true;
    case kOptionDumpStatsFor:
      // Device names add up across repeated uses. A later plain dump-stats option empties the list
      // gathered so far.
      dumpStats = true;
      statsDeviceNames.emplace_back(optarg);
      return true;
    case kOptionDumpStats:
      dumpStats = true;
      statsDeviceNames.clear();
      return true;
    case kOptionEnableAutoStats:
      // Each of the pair checks the other, so whichever of enable and disable comes second is
      // refused, and the run ends.
      if (disableAutoStats) {
        QNLOG_RAW(LOG_ERROR, "Already specified --disable-auto-stats");
        return false;
      }
      enableAutoStats = true;
      return true;
    case kOptionDisableAutoStats:
      if (enableAutoStats) {
        QNLOG_RAW(LOG_ERROR, "Already specified --enable-auto-stats");
        return false;
      }
      disableAutoStats = true;
      return true;
    case kOptionOpenglStatus:
      openglStatus = true;
      return true;
    case kOptionMonitorStatus:
      monitorStatus = true;
      return true;
    case kOptionLoadConfigFile:
      // Load and save share one device field and one path field. HandleConfigFile refuses a second
      // use of either of them.
      return HandleConfigFile(true, argc, argv);
    case kOptionSaveConfigFile:
      return HandleConfigFile(false, argc, argv);
    case kOptionListDeviceProperties:
      listDeviceProperties = true;
      return true;
    default:
      // '?': getopt_long has already said what was wrong with the option.
      PrintUsage();
      return false;
  }
}
