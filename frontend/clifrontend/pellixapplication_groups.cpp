// The command groups, in the order the application runs them. Each is a short list of
// frontend operations in its own fixed order and stops at the first that fails.
#include "pellixapplication.h"

#include <exception>
#include <string>
#include <vector>

#include "graphicsmodule.h"
#include "logger.h"
#include "zmqmessagemanager.h"
#include "zrp.pb.h"

namespace {

// Listings sort by one text field, compared byte by byte as unsigned values.
template <typename Record>
std::function<bool(const Record&, const Record&)> OrderBy(SortKey key) {
  switch (key) {
    case SortKey::Label:
      return [](const Record& a, const Record& b) { return a.label() < b.label(); };
    case SortKey::Type:
      return [](const Record& a, const Record& b) { return a.type() < b.type(); };
    case SortKey::Name:
      break;
  }
  return [](const Record& a, const Record& b) { return a.name() < b.name(); };
}

SarvelFrontend::ChannelInfoOrder ChannelOrder(SortKey key) { return OrderBy<qn::zrp::ChannelInfo>(key); }
SarvelFrontend::DeviceInfoOrder DeviceOrder(SortKey key) { return OrderBy<qn::zrp::DeviceInfo>(key); }

}  // namespace

// Every run that gets here passes through Init, also one that asks only for local
// diagnostics: an unresponsive registered server fails the run before any later group.
bool PellixApplication::ProcessServerParams() {
  if (cli.listServers && !ListServers()) return false;
  AMessageContext* serverContext = nullptr;
  try {
    AMessageManager& manager = ZMQMessageManager::GetInstance();
    serverContext = manager.GetMessageContext(manager.GetServerAddress());
  } catch (const std::exception& error) {
    QNLOG_ERROR("Failed to set up messaging for the server: %s", error.what());
    return false;
  }
  const bool initialized = Init(serverContext, cli.parsableOutput);
  // Without a kill request there is no way past a server that does not answer. Only such a
  // server is got past: an address that cannot be used ends no server.
  if (!initialized && (!cli.killServer || !InitFailedOnUnresponsiveServer())) return false;
  // "--restart-server" sets both requests: a stop, then a start. Before anything is ended, the
  // registry must answer (after a recovery of its lock, if need be) and name the server aimed at.
  ServerDescriptor target;
  bool targetRegistered = false;
  if (cli.killServer && !FindServerToStop(target, targetRegistered)) return false;
  if (!initialized) {
    if (!KillAllServers()) {
      QNLOG_RAW(LOG_WARNING, "Failed to kill any servers.");
      return false;
    }
    if (!cli.startServer) return true;
    if (!Init(serverContext, cli.parsableOutput)) return false;
  } else if (cli.killServer) {
    if (targetRegistered) {
      QNLOG_RAW(LOG_INFO, "Killing server");
      if (!KillServer()) return false;
    } else if (!cli.startServer && !KillAllServers()) {
      QNLOG_RAW(LOG_WARNING, "Failed to kill server - server is not running");
      return false;
    }
  }
  if (cli.startServer) {
    // A stop leaves no request/reply pipe behind: contact is set up again for the new server.
    if (initialized && cli.killServer && !Init(serverContext, cli.parsableOutput)) return false;
    ServerDescriptor descriptor;
    bool registered = false;
    if (!LookUpServer(descriptor, registered)) return false;
    if (registered) {
      QNLOG_RAW(LOG_WARNING, "Failed to start server - server is already running");
      return false;
    }
    ServerStartOptions options;
    options.sendManifests = cli.sendManifests;
    options.clearManifests = cli.clearManifests;
    options.mapChannels = cli.mapChannels;
    options.nullMapping = cli.nullMapping;
    options.manifests = cli.manifestPaths;
    options.channelMappings = cli.mapChannelPairs;
    // A restart puts the new server where the stopped one was, also when the registry, not
    // QN_ZRP_ADDRESS, named that address.
    if (cli.killServer) options.serverAddress = GetServerAddress();
    QNLOG_RAW(LOG_INFO, "Starting server");
    if (!StartServer(options)) return false;
  } else if (cli.sendManifests) {
    QNLOG_RAW(LOG_ERROR, "Failed to send manifest, you can only send manifest on server startup");
    return false;
  }
  if (cli.setPruneThresholds && !SetPruneThresholds(cli.pruneSpinupMs, cli.pruneHeartbeatMs)) return false;
  if (cli.listPruneThresholds && !PrintPruneThresholds()) return false;
  return true;
}

// The option parser refuses enabling and disabling together.
bool PellixApplication::ProcessStatsParams() {
  if (cli.dumpStats && !DumpStats(cli.statsDeviceNames)) return false;
  if (cli.enableAutoStats && !EnableAutoStats(true)) return false;
  if (cli.disableAutoStats && !EnableAutoStats(false)) return false;
  return true;
}

bool PellixApplication::ProcessPrintParams() {
  if (cli.printVersion) {
    QNLOG_RAW(LOG_INFO, "Pellix Version: %s", GetVersionString().c_str());
    if (!PrintVersion()) return false;
  }
  if (cli.serverStatus && !PrintStatus()) return false;
  if (cli.listChannels && !PrintChannels(ChannelOrder(cli.channelSortKey))) return false;
  if (cli.listQnsdkApplications && !PrintRegisteredQNSDKApplications()) return false;
  if (cli.listAvailableDeviceApplications && !PrintAvailableDeviceApplications()) return false;
  if (cli.listActiveDeviceApplications && !PrintActiveDeviceApplications()) return false;
  if (cli.listDevices && !PrintDevices(DeviceOrder(cli.deviceSortKey))) return false;
  if (cli.listDevice && !PrintDevice(cli.deviceName)) return false;
  if (cli.listDevicesOfType && !PrintDevicesOfType(cli.deviceType)) return false;
  if (cli.listChannelDevices && !PrintChannelDevices(cli.channelNames)) return false;
  if (cli.listDeviceChannels && !PrintDeviceChannels(cli.deviceNames)) return false;
  if (cli.listChannelMapping && !PrintChannelDeviceMap()) return false;
  if (cli.listDeviceConfigProperties && !PrintDeviceConfigProperties(cli.configPropertyDeviceNames)) return false;
  if (cli.listDeviceConfig && !PrintDeviceConfig(cli.configDeviceNames)) return false;
  if (cli.listChannelData && !PrintChannelData(cli.channelDataNames)) return false;
  if (cli.recordingStatus && !PrintRecordingStatus(cli.recordingStatusDevice)) return false;
  if (cli.playbackStatus && !PrintPlaybackStatus(cli.playbackStatusDevice)) return false;
  if (cli.recordingArchivePath && !PrintRecordingArchivePaths(cli.recordingArchivePathDevice)) return false;
  if (cli.playbackArchivePath && !PrintPlaybackArchivePaths(cli.playbackArchivePathDevice)) return false;
  if (cli.listDeviceProperties && !PrintDeviceProperties()) return false;
  return true;
}

// An empty archive path or device name goes out as it is: the server picks or refuses.
bool PellixApplication::ProcessRecordingParams() {
  if (cli.startRecording && !StartRecording(cli.recordingArchive, cli.startRecordingDevice)) return false;
  if (cli.stopRecording && !StopRecording(cli.stopRecordingDevice)) return false;
  if (cli.loadPlayback && !LoadPlaybackArchive(cli.loadPlaybackArchive, cli.loadPlaybackDevice)) return false;
  if (cli.unloadPlayback && !UnloadPlaybackArchive(cli.unloadPlaybackDevice)) return false;
  if (cli.startPlayback && !StartPlayback(cli.playbackArchive, cli.startPlaybackDevice)) return false;
  if (cli.stopPlayback && !StopPlayback(cli.stopPlaybackDevice)) return false;
  return true;
}

// A launch, then a kill.
bool PellixApplication::ProcessDeviceApplicationParams() {
  if (cli.launchDeviceApplication &&
      !LaunchDeviceApplication(cli.applicationName, cli.noAutoMapping, cli.applicationLabel)) {
    return false;
  }
  if (cli.killDeviceApplication && !KillDeviceApplication(cli.killApplicationLabel)) return false;
  return true;
}

// Reset (or remove), set, prune, load, save: a file saved on the same run holds the result.
bool PellixApplication::ProcessDeviceConfigParams() {
  if ((cli.resetDeviceConfig || cli.removeDeviceConfig) &&
      !ResetDeviceConfig(cli.resetConfigDevice, cli.resetConfigNames, cli.removeDeviceConfig)) {
    return false;
  }
  if (cli.setDeviceConfig && !SendDeviceConfig(cli.setConfigDevice, cli.configSettings)) return false;
  if (cli.pruneDevice && !PruneDevice(cli.pruneDeviceName)) return false;
  if (cli.loadConfigFile && !LoadConfigFile(cli.configFileDevice, cli.configFilePath)) return false;
  if (cli.saveConfigFile && !SaveConfigFile(cli.configFileDevice, cli.configFilePath)) return false;
  return true;
}

// The headset is chosen once for both requests; a disconnect goes first, and its failure
// stops the connect. "--device" alone does nothing.
bool PellixApplication::ProcessRemoteDeviceParams() {
  if (!cli.connectRemoteDevice && !cli.disconnectRemoteDevice) return true;
  std::string headset = cli.remoteDevice;
  const bool chosen = headset.empty() ? GetDefaultRemoteDevice(headset) : ValidateRemoteDevice(headset);
  if (!chosen) return false;
  if (cli.disconnectRemoteDevice && !DisconnectRemoteDevice(headset)) return false;
  if (cli.connectRemoteDevice && !ConnectRemoteDevice(headset, cli.remotePort)) return false;
  return true;
}

// A run that starts a server gave the start-up mappings (and the null mapping) to the new
// server as start options: nothing of this group runs then.
bool PellixApplication::ProcessMappingParams() {
  if (cli.startServer) return true;
  if (cli.nullMapping && !ClearMapping()) return false;
  if (cli.loadMapping && !LoadMapping(cli.loadMappingPath)) return false;
  if (cli.unmapDevices && !UnmapDevices(cli.unmapDeviceNames)) return false;
  if (cli.mapDevices && !MapDevices(cli.mapDeviceNames)) return false;
  if (cli.unmapChannels && !UnmapChannels(cli.unmapChannelPairs)) return false;
  if (cli.mapChannels && !MapChannels(cli.mapChannelPairs)) return false;
  if (cli.saveMapping && !SaveMapping(cli.saveMappingPath)) return false;
  return true;
}

// Local diagnostics only: both run when both were asked for, also when the first failed. The
// graphics libraries are loaded for them alone.
bool PellixApplication::ProcessGraphicsParams() {
  if (!cli.openglStatus && !cli.monitorStatus) return true;
  GraphicsModule graphics;
  if (!graphics.Load()) return false;
  bool result = true;
  if (cli.openglStatus) {
    std::string statusText;
    result = graphics.Api().openglStatus(statusText);
    // The status line is written whether or not the probe succeeded.
    QNLOG_RAW(LOG_INFO, "%s", statusText.c_str());
  }
  if (cli.monitorStatus) {
    std::vector<MonitorInfo> monitors;
    if (!graphics.Api().findMonitors(monitors)) {
      result = false;
    } else {
      for (size_t index = 0; index < monitors.size(); ++index) {
        const MonitorInfo& monitor = monitors[index];
        QNLOG_RAW(LOG_INFO, "Monitor %d: Resolution: %dx%d; Offset: %dx%d; DPIScale: %f", static_cast<int>(index),
                  monitor.width, monitor.height, monitor.x, monitor.y, monitor.dpiScale);
      }
    }
  }
  return result;
}
