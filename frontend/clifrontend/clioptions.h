#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The field of the listed channel or device records by which a listing is ordered.
enum class SortKey : int32_t {
  Name = 0,
  Label = 1,
  Type = 2,
};

// The flat option record: one request flag per command and the texts, lists and numbers that
// go with it. Lists keep command-line order. The parser only records what was asked; the
// application decides in which order the requests run.
struct CLIOptions {
  using NamePair = std::pair<std::string, std::string>;

  // Log files.
  bool purgeOldLogs = false;
  bool purgeAllLogs = false;
  bool listLogs = false;
  // Printing.
  bool printVersion = false;
  bool serverStatus = false;
  bool listChannels = false;
  bool listDevices = false;
  bool listDevice = false;
  bool listDevicesOfType = false;
  bool listChannelDevices = false;
  bool listDeviceChannels = false;
  bool listChannelMapping = false;
  bool listChannelData = false;
  bool listDeviceConfig = false;
  bool listDeviceConfigProperties = false;
  bool listQnsdkApplications = false;
  bool listAvailableDeviceApplications = false;
  bool listActiveDeviceApplications = false;
  bool recordingStatus = false;
  bool playbackStatus = false;
  bool recordingArchivePath = false;
  bool playbackArchivePath = false;
  // Device applications.
  bool launchDeviceApplication = false;
  bool noAutoMapping = false;
  bool killDeviceApplication = false;
  // Servers and mapping.
  bool startServer = false;
  bool killServer = false;
  bool listServers = false;
  bool sendManifests = false;
  bool mapDevices = false;
  bool unmapDevices = false;
  bool unmapChannels = false;
  bool mapChannels = false;
  bool nullMapping = false;
  bool saveMapping = false;
  bool loadMapping = false;
  // Device configuration.
  bool setDeviceConfig = false;
  bool resetDeviceConfig = false;
  bool removeDeviceConfig = false;
  bool pruneDevice = false;
  bool parsableOutput = false;
  // Headset.
  bool connectRemoteDevice = false;
  bool disconnectRemoteDevice = false;
  // Recording and playback.
  bool startRecording = false;
  bool stopRecording = false;
  bool startPlayback = false;
  bool stopPlayback = false;
  bool loadPlayback = false;
  bool unloadPlayback = false;
  // Statistics, diagnostics, pruning, configuration files.
  bool dumpStats = false;
  bool enableAutoStats = false;
  bool disableAutoStats = false;
  bool openglStatus = false;
  bool monitorStatus = false;
  bool setPruneThresholds = false;
  bool listPruneThresholds = false;
  bool loadConfigFile = false;
  bool saveConfigFile = false;
  bool listDeviceProperties = false;
  bool clearManifests = false;

  SortKey channelSortKey = SortKey::Name;
  std::vector<std::string> channelNames;
  SortKey deviceSortKey = SortKey::Name;
  std::vector<std::string> deviceNames;
  std::string deviceName;
  std::string deviceType;
  std::vector<std::string> manifestPaths;  // absolute
  std::vector<std::string> mapDeviceNames;
  std::vector<std::string> unmapDeviceNames;
  std::vector<NamePair> mapChannelPairs;    // (channel, device)
  std::vector<NamePair> unmapChannelPairs;  // (channel, device)
  std::string saveMappingPath;              // absolute
  std::string loadMappingPath;              // absolute
  std::vector<std::string> configDeviceNames;
  std::string setConfigDevice;
  std::string resetConfigDevice;
  std::vector<std::string> configPropertyDeviceNames;
  std::vector<std::string> channelDataNames;
  std::map<std::string, std::string> configSettings;  // a repeated name keeps its first value
  std::vector<std::string> resetConfigNames;
  std::string pruneDeviceName;
  std::string remoteDevice;  // empty: the default headset
  std::string applicationName;
  std::string applicationLabel;
  std::string killApplicationLabel;
  std::string recordingArchive;
  std::string startRecordingDevice;
  std::string stopRecordingDevice;
  std::string playbackArchive;
  std::string startPlaybackDevice;
  std::string stopPlaybackDevice;
  std::string loadPlaybackArchive;
  std::string loadPlaybackDevice;
  std::string unloadPlaybackDevice;
  std::string recordingStatusDevice;
  std::string playbackStatusDevice;
  std::string recordingArchivePathDevice;
  std::string playbackArchivePathDevice;
  std::string configFileDevice;
  std::string configFilePath;
  int32_t remotePort = 0;
  std::vector<std::string> statsDeviceNames;  // empty: all devices
  int32_t pruneSpinupMs = 0;
  int32_t pruneHeartbeatMs = 0;

  bool operator==(const CLIOptions&) const = default;
};
