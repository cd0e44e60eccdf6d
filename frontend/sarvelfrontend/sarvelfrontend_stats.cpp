// Statistics: two tables per device (counters, timers), and the server's automatic collection.
#include <string>
#include <vector>

#include "logger.h"
#include "sarvelfrontend.h"
#include "statsmaps.h"
#include "zrprequests.pb.h"

namespace {

// Both requests pass this value to ValidateServerVersion, and a false result ends either one
// before anything is sent.
constexpr int kStatsProtocol = 2;
// Seven widths, one for each cell that CounterRow and TimerRow return; PrintRow refuses a row with
// a different cell count. They add up to 110, and SetColumnWidths shrinks them when the total
// width is smaller.
const std::vector<int32_t> kStatsColumns = {40, 15, 10, 15, 10, 10, 10};

// Each device gets a fresh printer, so the column widths set here never reach the frontend's own
// tablePrinter; only its bordered mode is passed in.
void PrintDeviceStats(const qn::zrp::DeviceStatEntry& entry, bool bordered) {
  StatsMaps maps;
  StatsToMaps(maps, entry.stats());
  TablePrinter printer(SarvelFrontend::kTableWidth);
  printer.SetBordered(bordered);
  printer.PrintTopRule();
  printer.PrintText(entry.device_name() + " Counters");
  // Columns are set after the title because PrintText wraps to the total width and ignores the
  // columns; the timer table reuses the same seven widths.
  printer.SetColumnWidths(kStatsColumns);
  printer.PrintRow({"Name", "Total", "Samples", "Average", "Min", "Max", "Last"});
  printer.PrintSeparator();
  // The maps are keyed by id, so rows come in ascending id order and each id appears once.
  for (const auto& [id, value] : maps.counters) printer.PrintRow(CounterRow(id, value));
  printer.PrintBlankLine();
  printer.PrintSeparator();
  printer.PrintText(entry.device_name() + " Timers");
  printer.PrintRow({"Name", "Total (ms)", "Samples", "Average (ms)", "Min (ms)", "Max (ms)", "Last (ms)"});
  printer.PrintSeparator();
  for (const auto& [id, value] : maps.timers) printer.PrintRow(TimerRow(id, value));
  printer.PrintBottomRule();
}

}  // namespace

bool SarvelFrontend::DumpStats(const std::vector<std::string>& deviceNames) {
  if (!ValidateServerVersion("SarvelFrontend::DumpStats", kStatsProtocol)) return false;
  qn::zrp::GetDeviceStats request;
  // An empty list means every device that GetDeviceInfos reports; if that lookup fails, the dump
  // ends with nothing printed.
  if (deviceNames.empty()) {
    qn::zrp::GetDeviceInfos::Reply devices;
    if (!GetDeviceInfos(devices)) return false;
    for (const qn::zrp::DeviceInfo& device : devices.devices()) request.add_device_names(device.name());
  } else {
    for (const std::string& name : deviceNames) request.add_device_names(name);
  }
  qn::zrp::GetDeviceStats::Reply reply;
  qn::zrp::GetDeviceStats::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get device stats, failed to send message");
    return false;
  }
  // An error whose required fields are all set counts as the server's refusal; its message is
  // logged and no table is printed.
  if (error.IsInitialized()) {
    QNLOG_ERROR("Received stats error from server: %s", error.message().c_str());
    return false;
  }
  QNLOG_INFO("Processing device stats");
  // Each device in the reply gets its own pair of tables, in reply order.
  for (const qn::zrp::DeviceStatEntry& entry : reply.device_stats()) PrintDeviceStats(entry, tablePrinter.IsBordered());
  return true;
}

// True only when the request was sent, answered, and came back without an error; the new setting
// is not read back.
bool SarvelFrontend::EnableAutoStats(bool enable) {
  if (!ValidateServerVersion("SarvelFrontend::EnableAutoStats", kStatsProtocol)) return false;
  QNLOG_INFO("%s device stats", enable ? "Enabling" : "Disabling");
  qn::zrp::EnableAutomaticStatsCollection request;
  request.set_enable(enable);
  qn::zrp::EnableAutomaticStatsCollection::Reply reply;
  qn::zrp::EnableAutomaticStatsCollection::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to toggle auto stats, failed to send message");
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Received toggle auto stats error from server: %s", error.message().c_str());
    return false;
  }
  return true;
}
