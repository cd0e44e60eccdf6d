// The command groups, in the order the application runs them. Each is a short list of
// frontend operations in its own fixed order and stops at the first that fails.
#include "pellixapplication.h"

#include <exception>
#include <vector>

#include "logger.h"
#include "monitorfinder.h"
#include "openglinfo.h"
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
  AMessageContext* serverContext = nullptr;
  try {
    AMessageManager& manager = ZMQMessageManager::GetInstance();
    serverContext = manager.GetMessageContext(manager.GetServerAddress());
  } catch (const std::exception& error) {
    QNLOG_ERROR("Failed to set up messaging for the server: %s", error.what());
    return false;
  }
  if (!Init(serverContext, cli.parsableOutput)) {
    // Without a kill request there is no way past a server that does not answer.
    if (!cli.killServer) return false;
    // Killing every server (and starting anew) arrives with the server lifecycle operations.
    return false;
  }
  return true;
}

// The statistics commands arrive with the statistics operations.
bool PellixApplication::ProcessStatsParams() { return true; }

bool PellixApplication::ProcessPrintParams() {
  if (cli.listChannels && !PrintChannels(ChannelOrder(cli.channelSortKey))) return false;
  if (cli.listDevices && !PrintDevices(DeviceOrder(cli.deviceSortKey))) return false;
  if (cli.listDevice && !PrintDevice(cli.deviceName)) return false;
  if (cli.listDevicesOfType && !PrintDevicesOfType(cli.deviceType)) return false;
  if (cli.listChannelDevices && !PrintChannelDevices(cli.channelNames)) return false;
  if (cli.listDeviceChannels && !PrintDeviceChannels(cli.deviceNames)) return false;
  if (cli.listChannelMapping && !PrintChannelDeviceMap()) return false;
  if (cli.listChannelData && !PrintChannelData(cli.channelDataNames)) return false;
  return true;
}

// The recording and playback commands arrive with their operations.
bool PellixApplication::ProcessRecordingParams() { return true; }

// The device-application commands arrive with their operations.
bool PellixApplication::ProcessDeviceApplicationParams() { return true; }

// The device-configuration commands arrive with their operations.
bool PellixApplication::ProcessDeviceConfigParams() { return true; }

// The headset commands arrive with the remote-device operations.
bool PellixApplication::ProcessRemoteDeviceParams() { return true; }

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

// Local diagnostics only: both run when both were asked for, also when the first failed.
bool PellixApplication::ProcessGraphicsParams() {
  bool result = true;
  if (cli.openglStatus) {
    qn::gl::OpenGLInfo probe;
    result = probe.Init(nullptr) && probe.IsVersionAtLeast(qn::gl::kMinimumMajorVersion, qn::gl::kMinimumMinorVersion);
    // The status line is written whether or not the probe succeeded.
    QNLOG_RAW(LOG_INFO, "%s", probe.GetStatusText().c_str());
    probe.Destroy();
  }
  if (cli.monitorStatus) {
    qn::MonitorFinder finder;
    if (!finder.Init()) {
      result = false;
    } else {
      const std::vector<MonitorInfo> monitors = finder.GetMonitors();
      for (size_t index = 0; index < monitors.size(); ++index) {
        const MonitorInfo& monitor = monitors[index];
        QNLOG_RAW(LOG_INFO, "Monitor %d: Resolution: %dx%d; Offset: %dx%d; DPIScale: %f", static_cast<int>(index),
                  monitor.width, monitor.height, monitor.x, monitor.y, monitor.dpiScale);
      }
    }
  }
  return result;
}
