// Device properties and prune thresholds: the server's description of device properties,
// pruning one device, and the two limits after which the server prunes inactive devices.
#include <map>

#include "sarvelfrontend.h"
#include "variantutils.h"
#include "zrp.pb.h"

namespace {

// These are the server protocols per request: 2 for pruning one device, 5 for the thresholds and 9
// for the property description.
constexpr int kPruneDeviceProtocol = 2;
constexpr int kPruneThresholdsProtocol = 5;
constexpr int kDevicePropertiesProtocol = 9;
constexpr int32_t kPropertyTableWidth = 160;

// Groups by name and their entries by name; of two with the same name the later one is kept.
void PrintGroups(const TablePrinter& printer,
                 const google::protobuf::RepeatedPtrField<qn::cfg::DevicePropertyGroup>& groups) {
  // Groups are sorted by name. A separator goes before each group, so the first group starts right
  // after the header.
  std::map<std::string, const qn::cfg::DevicePropertyGroup*> sortedGroups;
  for (const auto& group : groups) sortedGroups[group.name()] = &group;
  for (const auto& [groupName, group] : sortedGroups) {
    printer.PrintSeparator();
    std::map<std::string, const qn::cfg::DeviceProperty*> entries;
    // Entries are keyed by the entry's name, which the row ID uses, not by the property's own
    // name.
    for (const auto& entry : group->entries()) entries[entry.name()] = &entry.property();
    for (const auto& [entryName, property] : entries) {
      const qn::cfg::CommonProperty& definition = property->property();
      // An empty label shows the definition's name instead. For example, group Power with entry
      // Level gives the ID Power.Level.
      printer.PrintRow({groupName + "." + entryName, definition.label().empty() ? definition.name() : definition.label(),
                        definition.type(), ConvertVariantToString(definition.default_value(), false),
                        definition.user_visible() ? "yes" : "no", property->read_only(), property->reset(),
                        definition.description()});
    }
  }
}

// There are eight header cells, so the caller must have set eight column widths on `printer`, as
// PrintDeviceProperties does.
void PrintGroupTable(const TablePrinter& printer, const std::string& title,
                     const google::protobuf::RepeatedPtrField<qn::cfg::DevicePropertyGroup>& groups) {
  printer.PrintTopRule();
  printer.PrintText(title);
  printer.PrintRow({"ID", "Label", "Type", "Default", "Visible", "ReadOnly", "Reset", "Description"});
  PrintGroups(printer, groups);
  printer.PrintBottomRule();
}

}  // namespace

// Prints the type catalogue, then the property groups and the struct types, both with the same
// printer and columns.
bool SarvelFrontend::PrintDeviceProperties() {
  if (!ValidateServerVersion("SarvelFrontend::PrintDeviceProperties", kDevicePropertiesProtocol)) return false;
  qn::zrp::GetDevicePropertyInfo request;
  qn::zrp::GetDevicePropertyInfo::Reply reply;
  // This request's refusal comes as the shared qn.zrp.Error, not as the family's own Error.
  qn::zrp::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device properties, failed to send message");
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to get device properties: %s", error.message().c_str());
    return false;
  }
  const qn::zrp::DevicePropertyInfo& info = reply.property_info();
  PrintConfigurationTypes(info.common_info());
  // A printer of its own keeps these widths off the frontend's printer; only the bordered choice
  // is copied.
  TablePrinter printer(kPropertyTableWidth);
  printer.SetBordered(tablePrinter.IsBordered());
  printer.SetColumnWidths({21, 15, 20, 20, 3, 15, 15, 40});
  PrintGroupTable(printer, "Device Property Groups:", info.property_groups());
  PrintGroupTable(printer, "Struct Types:", info.struct_types());
  return true;
}

// Asks the server to prune one device by name. Returns true only when the exchange worked and no
// refusal came back.
bool SarvelFrontend::PruneDevice(const std::string& deviceName) {
  if (!ValidateServerVersion("SarvelFrontend::PruneDevice", kPruneDeviceProtocol)) return false;
  qn::zrp::PruneDevice request;
  request.set_device_name(deviceName);
  qn::zrp::PruneDevice::Reply reply;
  qn::zrp::PruneDevice::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to prune device %s, failed to send message", deviceName.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_RAW(LOG_ERROR, "Failed to prune device %s : %s", deviceName.c_str(), error.message().c_str());
    return false;
  }
  return true;
}

bool SarvelFrontend::PrintPruneThresholds() {
  if (!ValidateServerVersion("SarvelFrontend::PrintPruneThresholds", kPruneThresholdsProtocol)) return false;
  qn::zrp::GetDevicePruneSettings request;
  qn::zrp::GetDevicePruneSettings::Reply reply;
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to fetch thresholds, failed to send message");
    return false;
  }
  // The reply holds both limits, printed as unsigned milliseconds.
  QNLOG_RAW(LOG_INFO, "Current settings for pruning: spinup ms: %u, heartbeat ms: %u", reply.spinup_ms(),
            reply.heartbeat_ms());
  return true;
}

// Sends both limits in one request. A value of zero or less is sent as 0 with a warning, so -5
// becomes 0.
bool SarvelFrontend::SetPruneThresholds(int32_t spinupMs, int32_t heartbeatMs) {
  if (!ValidateServerVersion("SarvelFrontend::SetPruneThresholds", kPruneThresholdsProtocol)) return false;
  // 0 is "no time-out"; a value below it cannot mean anything else.
  if (spinupMs <= 0) {
    QNLOG_WARNING("Spinup time is not positive (%d), assuming 'no timeout'", spinupMs);
    spinupMs = 0;
  }
  if (heartbeatMs <= 0) {
    QNLOG_WARNING("Heartbeat time is not positive (%d), assuming 'no timeout'", heartbeatMs);
    heartbeatMs = 0;
  }
  qn::zrp::SetDevicePruneSettings request;
  // Both are positive 32-bit values here, so they fit the unsigned fields unchanged.
  request.set_spinup_ms(static_cast<uint32_t>(spinupMs));
  request.set_heartbeat_ms(static_cast<uint32_t>(heartbeatMs));
  qn::zrp::SetDevicePruneSettings::Reply reply;
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to update thresholds, failed to send message");
    return false;
  }
  return true;
}
