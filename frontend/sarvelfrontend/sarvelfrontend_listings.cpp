// The channel and device listings and the queries that other command groups reuse.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "sarvelfrontend.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace {

// Protocol levels the listings require of the server.
constexpr int kListingProtocol = 2;
constexpr int kDeviceInfosProtocol = 11;

// Widths of the Name, Label and Type columns of the channel listing.
const std::vector<int32_t> kChannelColumns = {45, 45, 25};
// Widths of the six device listing columns (ID, Name, Label, Type, Application, AID); the
// single-device table in PrintDevice uses kDeviceColumns, which differs only in a one-wider AID
// column.
const std::vector<int32_t> kDevicesColumns = {4, 36, 33, 17, 15, 4};
const std::vector<int32_t> kDeviceColumns = {4, 36, 33, 17, 15, 5};
// Widths of the Channel and Device columns, shared by both tables that PrintChannelDeviceMap
// prints.
const std::vector<int32_t> kMapColumns = {60, 58};

// The producer and observer lines of a device or channel block (lists of channel or device names).
template <typename Names>
void PrintProducersAndObservers(const TablePrinter& printer, const Names& producers, const Names& observers) {
  // Works on any range of strings, whether a protobuf repeated field or a std::vector. It prints
  // no rule or separator of its own, so each caller frames the block; an empty list still prints
  // its heading, with nothing under it.
  printer.PrintText("Producers:");
  for (const std::string& name : producers) printer.PrintText(name);
  printer.PrintBlankLine();
  printer.PrintText("Observers:");
  for (const std::string& name : observers) printer.PrintText(name);
}

}  // namespace

// Returns false if the server's protocol is below kListingProtocol or if the exchange fails.
// Callers should read the reply only after a true result.
bool SarvelFrontend::GetChannelInfos(qn::zrp::GetChannelInfos_Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetChannelInfos", kListingProtocol)) return false;
  if (!SendReceiveServerRequest(qn::zrp::GetChannelInfos(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get channel infos, failed to send message");
    return false;
  }
  return true;
}

// Needs protocol level 11 rather than 2. Every command built on it (PrintDevices,
// PrintDeviceChannels, PrintChannelDevices, MapDevices, UnmapDevices) therefore needs level 11
// too, even after its own level-2 check has passed.
bool SarvelFrontend::GetDeviceInfos(qn::zrp::GetDeviceInfos_Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetDeviceInfos", kDeviceInfosProtocol)) return false;
  if (!SendReceiveServerRequest(qn::zrp::GetDeviceInfos(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device infos, failed to send message");
    return false;
  }
  return true;
}

// The type string is sent unchanged; no matching happens on this side.
bool SarvelFrontend::GetDevicesOfType(const std::string& deviceType, qn::zrp::GetDevicesOfType_Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetDevicesOfType", kListingProtocol)) return false;
  qn::zrp::GetDevicesOfType request;
  request.set_device_type(deviceType);
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get devices of type %s, failed to send message", deviceType.c_str());
    return false;
  }
  return true;
}

// Uses the send overload that takes an error message. A failed exchange and an error from the
// server both return false, but only the second log line carries the server's own message.
bool SarvelFrontend::GetDeviceInfo(const std::string& deviceName, qn::zrp::GetDeviceInfo_Reply& reply) {
  if (!ValidateServerVersion("SarvelFrontend::GetDeviceInfo", kListingProtocol)) return false;
  qn::zrp::GetDeviceInfo request;
  request.set_device_name(deviceName);
  qn::zrp::GetDeviceInfo::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device info for %s, failed to send message", deviceName.c_str());
    return false;
  }
  // A filled-in error means the server refused the request, for example an unknown name; the reply
  // is then not used.
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to get device info for %s, %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

// Returns false on every failure path, so a caller cannot tell an unreachable server from a device
// that is not initialised. MapDevices polls this while it waits for a device.
bool SarvelFrontend::IsDeviceInitialized(const std::string& deviceName) {
  if (!ValidateServerVersion("SarvelFrontend::IsDeviceInitialized", kListingProtocol)) return false;
  qn::zrp::GetDeviceInfo request;
  request.set_device_name(deviceName);
  qn::zrp::GetDeviceInfo::Reply reply;
  qn::zrp::GetDeviceInfo::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device info for %s, failed to send message", deviceName.c_str());
    return false;
  }
  // True only when the server gives no error and the device's value_8 is set.
  return !error.IsInitialized() && reply.device().value_8();
}

// Sends the same request as IsDeviceInitialized but ignores value_8. Any device the server answers
// for without an error counts as registered.
bool SarvelFrontend::IsDeviceRegistered(const std::string& deviceName) {
  if (!ValidateServerVersion("SarvelFrontend::IsDeviceRegistered", kListingProtocol)) return false;
  qn::zrp::GetDeviceInfo request;
  request.set_device_name(deviceName);
  qn::zrp::GetDeviceInfo::Reply reply;
  qn::zrp::GetDeviceInfo::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device info for %s, failed to send message", deviceName.c_str());
    return false;
  }
  return !error.IsInitialized();
}

bool SarvelFrontend::PrintChannels() {
  // Default order is ascending by name. std::sort is not stable, so channels with equal names come
  // out in no fixed order.
  return PrintChannels([](const qn::zrp::ChannelInfo& a, const qn::zrp::ChannelInfo& b) { return a.name() < b.name(); });
}

// The order must be a strict weak ordering, as std::sort requires. The version check repeats the
// one inside GetChannelInfos, so it is the same level either way.
bool SarvelFrontend::PrintChannels(const ChannelInfoOrder& order) {
  if (!ValidateServerVersion("SarvelFrontend::PrintChannels", kListingProtocol)) return false;
  qn::zrp::GetChannelInfos::Reply reply;
  if (!GetChannelInfos(reply)) return false;
  // The repeated field is copied into a vector so that it can be sorted without changing the
  // reply.
  std::vector<qn::zrp::ChannelInfo> channels(reply.channels().begin(), reply.channels().end());
  std::sort(channels.begin(), channels.end(), order);

  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Channels");
  // Widths are set after the title, which is printed as full-width text, and before the header row
  // that uses them.
  tablePrinter.SetColumnWidths(kChannelColumns);
  tablePrinter.PrintRow({"Name", "Label", "Type"});
  tablePrinter.PrintSeparator();
  for (const qn::zrp::ChannelInfo& channel : channels) {
    tablePrinter.PrintRow({channel.name(), channel.label(), channel.type()});
  }
  tablePrinter.PrintBottomRule();
  return true;
}

bool SarvelFrontend::PrintDevices() {
  // Same default ordering as PrintChannels: ascending by device name.
  return PrintDevices([](const qn::zrp::DeviceInfo& a, const qn::zrp::DeviceInfo& b) { return a.name() < b.name(); });
}

// Has no version check of its own and relies on the level-11 check in GetDeviceInfos. All three
// fetches must succeed before anything is printed, so a failure leaves no half-printed table.
bool SarvelFrontend::PrintDevices(const DeviceInfoOrder& order) {
  qn::zrp::GetDeviceInfos::Reply reply;
  if (!GetDeviceInfos(reply)) return false;
  std::vector<qn::zrp::DeviceInfo> devices(reply.devices().begin(), reply.devices().end());
  std::sort(devices.begin(), devices.end(), order);

  // Both application lists are fetched once and turned into maps below. Each device row is then a
  // hash lookup rather than a scan of the lists.
  qn::zrp::GetDeviceApplicationInfos::Reply deviceApplications;
  if (!GetDeviceApplications(deviceApplications)) return false;
  qn::zrp::GetQNSDKApplicationInfos::Reply qnsdkApplications;
  if (!GetQNSDKApplications(qnsdkApplications)) return false;
  // A later entry with the same id replaces an earlier one; id 0 names no application.
  std::unordered_map<uint32_t, std::string> deviceApplicationLabels;
  for (const auto& application : deviceApplications.applications()) {
    if (application.application_id() != 0) {
      deviceApplicationLabels[application.application_id()] = application.description().label();
    }
  }
  std::unordered_map<uint32_t, std::string> qnsdkApplicationNames;
  for (const auto& application : qnsdkApplications.applications()) {
    if (application.application_id() != 0) {
      qnsdkApplicationNames[application.application_id()] = application.description().name();
    }
  }

  // Only this listing resets the total width. The other tables print at whatever width the printer
  // already has.
  tablePrinter.SetTotalWidth(kTableWidth);
  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Devices");
  tablePrinter.SetColumnWidths(kDevicesColumns);
  tablePrinter.PrintRow({"ID", "Name", "Label", "Type", "Application", "AID"});
  tablePrinter.PrintSeparator();
  for (const qn::zrp::DeviceInfo& device : devices) {
    // "(exited)" is shown when neither of the device's application ids is found in the current
    // lists.
    std::string application = "(exited)";
    // Used as the AID only when neither lookup succeeds. With one of the ids zero it equals the
    // other id, for example 0 | 7 = 7.
    uint32_t applicationId = device.device_application_id() | device.qnsdk_application_id();
    // The device-application label wins over the SDK name. Because id 0 is never stored, a device
    // whose device_application_id is 0 always falls through to the SDK lookup.
    if (const auto found = deviceApplicationLabels.find(device.device_application_id());
        found != deviceApplicationLabels.end()) {
      application = found->second;
      applicationId = device.device_application_id();
    } else if (const auto sdk = qnsdkApplicationNames.find(device.qnsdk_application_id());
               sdk != qnsdkApplicationNames.end()) {
      application = sdk->second;
      applicationId = device.qnsdk_application_id();
    }
    tablePrinter.PrintRow({std::to_string(device.id()), device.name(), device.label(), device.type(), application,
                           std::to_string(applicationId)});
  }
  tablePrinter.PrintBottomRule();
  return true;
}

// Fetches only the application list that the device's id needs. Unlike PrintDevices, an id that is
// not found leaves the Application cell empty rather than "(exited)".
bool SarvelFrontend::PrintDevice(const std::string& deviceName) {
  if (!ValidateServerVersion("SarvelFrontend::PrintDevice", kListingProtocol)) return false;
  qn::zrp::GetDeviceInfo::Reply reply;
  if (!GetDeviceInfo(deviceName, reply)) return false;
  const qn::zrp::DeviceInfo& device = reply.device();

  std::string application;
  // Stays 0, with an empty application, when both of the device's ids are zero. In that case
  // neither application list is fetched.
  uint32_t applicationId = 0;
  // A nonzero device application id takes precedence; the SDK id is only consulted when it is
  // zero.
  if (device.device_application_id() != 0) {
    applicationId = device.device_application_id();
    qn::zrp::GetDeviceApplicationInfos::Reply applications;
    if (!GetDeviceApplications(applications)) return false;
    for (const auto& entry : applications.applications()) {
      if (entry.application_id() == applicationId) {
        application = entry.description().label();
        break;
      }
    }
  } else if (device.qnsdk_application_id() != 0) {
    applicationId = device.qnsdk_application_id();
    qn::zrp::GetQNSDKApplicationInfos::Reply applications;
    if (!GetQNSDKApplications(applications)) return false;
    for (const auto& entry : applications.applications()) {
      if (entry.application_id() == applicationId) {
        application = entry.description().name();
        break;
      }
    }
  }

  tablePrinter.PrintTopRule();
  tablePrinter.PrintText("Device");
  // The wider AID column fits the single row printed below.
  tablePrinter.SetColumnWidths(kDeviceColumns);
  tablePrinter.PrintRow({"ID", "Name", "Label", "Type", "Application", "AID"});
  tablePrinter.PrintSeparator();
  tablePrinter.PrintRow({std::to_string(device.id()), device.name(), device.label(), device.type(), application,
                         std::to_string(applicationId)});
  tablePrinter.PrintSeparator();
  tablePrinter.PrintText("Device Channels:");
  tablePrinter.PrintSeparator();
  // The device's channel names are printed as the server lists them, unsorted.
  PrintProducersAndObservers(tablePrinter, device.producer_channels(), device.observer_channels());
  tablePrinter.PrintBottomRule();
  return true;
}

bool SarvelFrontend::PrintDeviceChannels(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::PrintDeviceChannels", kListingProtocol)) return false;
  // An empty request is an error. This differs from all-unknown names, which still return true
  // after logging each one.
  if (deviceNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one device name is required to print device channels");
    return false;
  }
  qn::zrp::GetDeviceInfos::Reply reply;
  if (!GetDeviceInfos(reply)) return false;
  // Scans linearly and returns the first device with the name. The pointer refers into reply,
  // which stays unchanged for the rest of the method.
  auto findDevice = [&reply](const std::string& name) -> const qn::zrp::DeviceInfo* {
    for (const qn::zrp::DeviceInfo& device : reply.devices()) {
      if (device.name() == name) return &device;
    }
    return nullptr;
  };
  // Missing names are collected first so that the table is drawn only when at least one name
  // matches; otherwise only the error lines appear.
  std::vector<std::string> missing;
  for (const std::string& name : deviceNames) {
    if (findDevice(name) == nullptr) missing.push_back(name);
  }
  if (missing.size() < deviceNames.size()) {
    tablePrinter.PrintTopRule();
    bool first = true;
    // Follows the caller's order, not the server's. A name given twice prints its block twice.
    for (const std::string& name : deviceNames) {
      const qn::zrp::DeviceInfo* device = findDevice(name);
      if (device == nullptr) continue;
      // The first flag puts a separator between device blocks but not before the first one.
      if (!first) tablePrinter.PrintSeparator();
      first = false;
      tablePrinter.PrintText("Device: " + device->name());
      tablePrinter.PrintText("Device Channels:");
      tablePrinter.PrintSeparator();
      PrintProducersAndObservers(tablePrinter, device->producer_channels(), device->observer_channels());
    }
    tablePrinter.PrintBottomRule();
  }
  // Unknown names are reported after the table and do not change the true result.
  for (const std::string& name : missing) QNLOG_RAW(LOG_ERROR, "No device with the name %s", name.c_str());
  return true;
}

// Needs both channel and device lists, because the server's channel info holds no device names.
// The producer and observer lists are built here from each device's own channel lists.
bool SarvelFrontend::PrintChannelDevices(const std::vector<std::string>& channelNames) {
  if (!ValidateServerVersion("SarvelFrontend::PrintChannelDevices", kListingProtocol)) return false;
  if (channelNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one channel name is required to print channel devices");
    return false;
  }
  qn::zrp::GetChannelInfos::Reply channels;
  if (!GetChannelInfos(channels)) return false;
  qn::zrp::GetDeviceInfos::Reply devices;
  if (!GetDeviceInfos(devices)) return false;

  struct ChannelDevices {
    std::vector<std::string> producers;
    std::vector<std::string> observers;
  };
  // Keyed by the channels the server lists. try_emplace leaves an existing entry alone, so a
  // duplicated channel name keeps a single entry.
  std::map<std::string, ChannelDevices> channelMap;
  for (const qn::zrp::ChannelInfo& channel : channels.channels()) channelMap.try_emplace(channel.name());
  std::vector<std::string> missing;
  for (const std::string& name : channelNames) {
    if (channelMap.find(name) == channelMap.end()) missing.push_back(name);
  }
  // A channel the server does not list gets no entry, whatever its devices say.
  for (const qn::zrp::DeviceInfo& device : devices.devices()) {
    for (const std::string& channel : device.producer_channels()) {
      // Names are appended in the server's device order. A device that lists the same channel
      // twice appears twice.
      if (auto found = channelMap.find(channel); found != channelMap.end()) found->second.producers.push_back(device.name());
    }
    for (const std::string& channel : device.observer_channels()) {
      if (auto found = channelMap.find(channel); found != channelMap.end()) found->second.observers.push_back(device.name());
    }
  }

  // If no requested channel matches, no table is drawn; the summary line and each missing name are
  // logged, and the method still returns true.
  if (missing.size() == channelNames.size()) {
    QNLOG_RAW(LOG_ERROR, "No valid channels were requested");
  } else {
    tablePrinter.PrintTopRule();
    bool first = true;
    // Follows the caller's order; a channel named twice is printed twice.
    for (const std::string& name : channelNames) {
      const auto found = channelMap.find(name);
      if (found == channelMap.end()) continue;
      if (!first) tablePrinter.PrintSeparator();
      first = false;
      tablePrinter.PrintText("Channel: " + name);
      tablePrinter.PrintText("Channel Devices:");
      tablePrinter.PrintSeparator();
      PrintProducersAndObservers(tablePrinter, found->second.producers, found->second.observers);
    }
    tablePrinter.PrintBottomRule();
  }
  for (const std::string& name : missing) QNLOG_RAW(LOG_ERROR, "No channel with the name %s", name.c_str());
  return true;
}

// Sends its requests directly rather than through GetChannelInfos, so its log text differs.
// Mapping commands call it after every change and ignore its result.
bool SarvelFrontend::PrintChannelDeviceMap() {
  if (!ValidateServerVersion("SarvelFrontend::PrintChannelDeviceMap", kListingProtocol)) return false;
  qn::zrp::GetChannelInfos::Reply channels;
  // A failed exchange here returns before the mappings are asked for, so nothing is printed.
  if (!SendReceiveServerRequest(qn::zrp::GetChannelInfos(), channels, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get channel info, failed to send message");
    return false;
  }
  // A std::set, so the channels left over print in sorted order and each name at most once.
  std::set<std::string> unmapped;
  for (const qn::zrp::ChannelInfo& channel : channels.channels()) unmapped.insert(channel.name());
  qn::zrp::GetChannelMappings::Reply mappings;
  if (!SendReceiveServerRequest(qn::zrp::GetChannelMappings(), mappings, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get channel mapping, failed to send message");
    return false;
  }

  // Any channel with at least one producer mapping is removed. What remains are the channels that
  // no device produces.
  for (const qn::zrp::DeviceAndChannel& pair : mappings.producer_mappings()) unmapped.erase(pair.channel_name());

  // Only the producer map lists the channels no device produces.
  auto printMap = [this](const char* title, const auto& pairs, const std::set<std::string>& unlisted) {
    tablePrinter.PrintTopRule();
    tablePrinter.PrintText(title);
    tablePrinter.SetColumnWidths(kMapColumns);
    tablePrinter.PrintRow({"Channel", "Device"});
    tablePrinter.PrintSeparator();
    // Mapped pairs come first, in the server's order, and the "Unmapped" rows follow them.
    for (const qn::zrp::DeviceAndChannel& pair : pairs) tablePrinter.PrintRow({pair.channel_name(), pair.device_name()});
    for (const std::string& channel : unlisted) tablePrinter.PrintRow({channel, "Unmapped"});
    tablePrinter.PrintBottomRule();
  };
  printMap("Channel Producer Device Map", mappings.producer_mappings(), unmapped);
  // The empty set means the observer table never has "Unmapped" rows.
  printMap("Channel Observer Device Map", mappings.observer_mappings(), {});
  return true;
}

// The server's device names are printed in its order, unsorted. An empty reply prints just the
// heading between the rules.
bool SarvelFrontend::PrintDevicesOfType(const std::string& deviceType) {
  if (!ValidateServerVersion("SarvelFrontend::PrintDevicesOfType", kListingProtocol)) return false;
  qn::zrp::GetDevicesOfType::Reply reply;
  if (!GetDevicesOfType(deviceType, reply)) return false;
  tablePrinter.PrintTopRule();
  // The requested type is echoed even when no device matches it.
  tablePrinter.PrintText("Devices of Type : " + deviceType);
  tablePrinter.PrintSeparator();
  for (const std::string& name : reply.device_names()) tablePrinter.PrintText(name);
  tablePrinter.PrintBottomRule();
  return true;
}
