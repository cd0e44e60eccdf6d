// Changing, reading, saving and loading the server's channel mapping.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "channelmapprocessor.h"
#include "sarvelfrontend.h"
#include "zrp.pb.h"
#include "zrprequests.pb.h"

namespace {

// Every mapping command needs level 2. MapDevices and UnmapDevices also pass through
// GetDeviceInfos, which needs level 11.
constexpr int kMappingProtocol = 2;

using Pairs = google::protobuf::RepeatedPtrField<qn::zrp::DeviceAndChannel>;

// Appends one entry per pair in the given order. Nothing is removed first, and duplicate pairs are
// sent as given.
void AddPairs(const SarvelFrontend::MappingList& pairs, Pairs& mappings) {
  for (const auto& [channel, device] : pairs) {
    qn::zrp::DeviceAndChannel* mapping = mappings.Add();
    mapping->set_channel_name(channel);
    mapping->set_device_name(device);
  }
}

// The refused pairs as one warning; a refusal does not fail the command.
void ReportRefusals(const char* heading, const Pairs& refused) {
  // With nothing refused, nothing is logged.
  if (refused.empty()) return;
  // All refused pairs go into one text with one line each, so the warning arrives as a single
  // record.
  std::string text = std::string(heading) + "\n";
  for (const qn::zrp::DeviceAndChannel& pair : refused) {
    text += "Channel: " + pair.channel_name() + " <-- Device: " + pair.device_name() + "\n";
  }
  QNLOG_RAW(LOG_WARNING, "%s", text.c_str());
}

// The first device with the name, or nullptr. The pointer is valid only until the reply is fetched
// again.
const qn::zrp::DeviceInfo* FindDevice(const qn::zrp::GetDeviceInfos::Reply& devices, const std::string& name) {
  for (const qn::zrp::DeviceInfo& device : devices.devices()) {
    if (device.name() == name) return &device;
  }
  return nullptr;
}

// Only producer channels become pairs; a device's observer channels are never mapped or unmapped
// by device name.
void AddProducerPairs(const qn::zrp::DeviceInfo& device, SarvelFrontend::MappingList& pairs) {
  for (const std::string& channel : device.producer_channels()) pairs.emplace_back(channel, device.name());
}

}  // namespace

bool SarvelFrontend::MapChannels(const MappingList& pairs) {
  if (!ValidateServerVersion("SarvelFrontend::MapChannels", kMappingProtocol)) return false;
  if (pairs.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one channel, device pairing is required to send mapping");
    return false;
  }
  qn::zrp::AddChannelMappings request;
  AddPairs(pairs, *request.mutable_mappings());
  qn::zrp::AddChannelMappings::Reply reply;
  qn::zrp::AddChannelMappings::Error refusal;
  // A refusal does not fail the exchange. The server reports its invalid pairs in refusal, and the
  // valid part of the request still goes through.
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set channel mappings, failed to send message");
    return false;
  }
  // The updated map is printed before the refusals are reported, and its own result is ignored.
  PrintChannelDeviceMap();
  ReportRefusals("Channel mapping sent contained invalid mappings:", refusal.invalid_mappings());
  return true;
}

bool SarvelFrontend::UnmapChannels(const MappingList& pairs) {
  if (!ValidateServerVersion("SarvelFrontend::UnmapChannels", kMappingProtocol)) return false;
  if (pairs.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one channel, device pairing is required to send unmapping");
    return false;
  }
  qn::zrp::RemoveChannelMappings request;
  AddPairs(pairs, *request.mutable_mappings());
  qn::zrp::RemoveChannelMappings::Reply reply;
  qn::zrp::RemoveChannelMappings::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set channel unmappings, failed to send message");
    return false;
  }
  PrintChannelDeviceMap();
  ReportRefusals("Channel unmapping sent contained invalid mappings:", refusal.invalid_mappings());
  return true;
}

// A device that is not listed yet is waited for while it registers and initialises. Only the
// sleeps between the looks count towards the wait, so a slow server does not use it up; and
// each name has one count for all its looks, so a device that says it is initialised but stays
// missing from the list cannot restart the wait and hold the command for ever.
bool SarvelFrontend::MapDevices(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::MapDevices", kMappingProtocol)) return false;
  if (deviceNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one device is required to send mapping");
    return false;
  }
  qn::zrp::GetDeviceInfos::Reply devices;
  if (!GetDeviceInfos(devices)) return false;
  MappingList pairs;
  for (const std::string& name : deviceNames) {
    // The count restarts for each name. If the wait were 300 ms with 100 ms steps, a missing
    // device is looked for at 0, 100 and 200 and fails at 300, after three sleeps.
    int64_t waitedMs = 0;
    const qn::zrp::DeviceInfo* device = FindDevice(devices, name);
    while (device == nullptr) {
      // Initialised only once the whole wait is spent counts as missing.
      if (IsDeviceInitialized(name) && waitedMs < kDeviceWaitMs) {
        // Fetching again overwrites devices, but the pointer is reassigned at once. Pairs from
        // earlier names were already copied into pairs, so no stale pointer is used.
        if (!GetDeviceInfos(devices)) return false;
        device = FindDevice(devices, name);
        if (device != nullptr) break;
      }
      if (waitedMs >= kDeviceWaitMs) {
        QNLOG_RAW(LOG_ERROR, "No device with the name %s", name.c_str());
        // One device that never appears aborts the whole command, and no pairs are sent, not even
        // those of devices already found.
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceWaitStepMs));
      waitedMs += kDeviceWaitStepMs;
    }
    // The pairs of all named devices go into one request, so a device named twice sends its pairs
    // twice.
    AddProducerPairs(*device, pairs);
  }
  // Also with no pairs (devices without producer channels): the map is printed either way.
  qn::zrp::AddChannelMappings request;
  AddPairs(pairs, *request.mutable_mappings());
  qn::zrp::AddChannelMappings::Reply reply;
  qn::zrp::AddChannelMappings::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set device(s) channel mappings, failed to send message");
    return false;
  }
  PrintChannelDeviceMap();
  ReportRefusals("Channel mapping sent contained invalid mappings:", refusal.invalid_mappings());
  return true;
}

// Unlike MapDevices it does not wait: an unknown name fails at once and nothing is sent.
bool SarvelFrontend::UnmapDevices(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::UnmapDevices", kMappingProtocol)) return false;
  if (deviceNames.empty()) {
    QNLOG_RAW(LOG_ERROR, "At least one device is required to send unmapping");
    return false;
  }
  qn::zrp::GetDeviceInfos::Reply devices;
  if (!GetDeviceInfos(devices)) return false;
  MappingList pairs;
  for (const std::string& name : deviceNames) {
    const qn::zrp::DeviceInfo* device = FindDevice(devices, name);
    if (device == nullptr) {
      QNLOG_RAW(LOG_ERROR, "No device with the name %s", name.c_str());
      return false;
    }
    AddProducerPairs(*device, pairs);
  }
  qn::zrp::RemoveChannelMappings request;
  AddPairs(pairs, *request.mutable_mappings());
  qn::zrp::RemoveChannelMappings::Reply reply;
  qn::zrp::RemoveChannelMappings::Error refusal;
  if (!SendReceiveServerRequest(request, reply, refusal, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to set device(s) channel unmappings, failed to send message");
    return false;
  }
  PrintChannelDeviceMap();
  ReportRefusals("channel unmapping sent contained invalid mappings:", refusal.invalid_mappings());
  return true;
}

bool SarvelFrontend::ClearMapping() {
  if (!ValidateServerVersion("SarvelFrontend::ClearMapping", kMappingProtocol)) return false;
  qn::zrp::ClearChannelMappings::Reply reply;
  // Clears all mappings in one request; the printed map afterwards lists every channel as unmapped
  // in the producer table.
  if (!SendReceiveServerRequest(qn::zrp::ClearChannelMappings(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to reset channel mappings, failed to send message");
    return false;
  }
  PrintChannelDeviceMap();
  return true;
}

bool SarvelFrontend::ReadMapping(MappingList& pairs) {
  // Cleared before the version check, so every failure leaves the caller with an empty list.
  pairs.clear();
  if (!ValidateServerVersion("SarvelFrontend::ReadMapping", kMappingProtocol)) return false;
  qn::zrp::GetChannelMappings::Reply reply;
  if (!SendReceiveServerRequest(qn::zrp::GetChannelMappings(), reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to read channel mappings, failed to send message");
    return false;
  }
  // Only producer pairs: they are what a saved file maps again when it is loaded.
  for (const qn::zrp::DeviceAndChannel& pair : reply.producer_mappings()) {
    pairs.emplace_back(pair.channel_name(), pair.device_name());
  }
  return true;
}

bool SarvelFrontend::LoadMapping(const std::string& path) {
  if (!ValidateServerVersion("SarvelFrontend::LoadMapping", kMappingProtocol)) return false;
  MappingList pairs;
  // A file that fails to load stops the command before any request. An empty file reaches
  // MapChannels, which rejects the empty list.
  if (!ChannelMapProcessor::LoadChannelMap(path, pairs)) {
    QNLOG_ERROR("Failed to load channel mappings, failed to send message");
    return false;
  }
  return MapChannels(pairs);
}

// Has no version check of its own, since ReadMapping does it. Only producer pairs are written, so
// observer mappings are not kept in the file.
bool SarvelFrontend::SaveMapping(const std::string& path) {
  MappingList pairs;
  if (!ReadMapping(pairs)) return false;
  return ChannelMapProcessor::SaveChannelMap(path, pairs);
}
