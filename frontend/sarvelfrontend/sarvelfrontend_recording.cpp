// Recording and playback: the status and archive-path tables, and starting and stopping
// recorder and playback devices. None of these checks the server's protocol level.
#include <string>

#include "devicestatusrows.pb.h"
#include "logger.h"
#include "sarvelfrontend.h"
#include "zrprequests.pb.h"

namespace {

using RecordingStatus = qn::zrp::GetRecordingStatus;
using PlaybackStatus = qn::zrp::GetPlaybackStatus;

// Column widths for every table printed by PrintDeviceTable: 60 for the device name and 58 for the
// status or archive path beside it.
const std::vector<int32_t> kDeviceTableColumns = {60, 58};

// Any value outside the enumeration prints an empty cell.
std::string RecordingStatusText(int value) {
  // Takes a plain int rather than the enumeration type, so a raw number from DeviceStatusRows can
  // be passed straight in.
  switch (value) {
    case RecordingStatus::DOES_NOT_RECORD: return "Does Not Record";
    case RecordingStatus::RECORDING: return "Recording";
    case RecordingStatus::READY_TO_RECORD: return "Ready To Record";
    case RecordingStatus::RECORDING_NOT_RESPONDING: return "Not Responding";
    case RecordingStatus::RECORDING_NO_DEVICE: return "No Device";
    default: return "";
  }
}

// Shares the "Not Responding" and "No Device" texts with the recording table; only playback has an
// "Unloaded Archive" state.
std::string PlaybackStatusText(int value) {
  switch (value) {
    case PlaybackStatus::DOES_NOT_PLAYBACK: return "Does Not Playback";
    case PlaybackStatus::PLAYING: return "Playing";
    case PlaybackStatus::READY_TO_PLAYBACK: return "Ready To Playback";
    case PlaybackStatus::PLAYBACK_NOT_RESPONDING: return "Not Responding";
    case PlaybackStatus::PLAYBACK_NO_DEVICE: return "No Device";
    case PlaybackStatus::UNLOADED_ARCHIVE: return "Unloaded Archive";
    default: return "";
  }
}

// One row per entry of `device_names`. The second list is paired by position and may be
// shorter than the first: a device without an entry there gets an empty cell rather than a
// read past the end.
template <typename Reply, typename SecondCell>
void PrintDeviceTable(TablePrinter& printer, const char* title, const char* secondTitle, const Reply& reply,
                      int secondCount, SecondCell secondCell) {
  // The title line is printed before the column widths are set; the header row and every device
  // row after it use the same two widths.
  printer.PrintTopRule();
  printer.PrintText(title);
  printer.SetColumnWidths(kDeviceTableColumns);
  printer.PrintRow({"Device", secondTitle});
  for (int index = 0; index < reply.device_names_size(); ++index) {
    // Example: with three device names and two statuses, rows 0 and 1 get their text and row 2
    // gets an empty cell. secondCell is never called with index 2. Entries in the second list past
    // the last device name are never printed.
    printer.PrintRow({reply.device_names(index), index < secondCount ? secondCell(index) : std::string()});
  }
  printer.PrintBottomRule();
}

}  // namespace

// Returns false only when the exchange itself fails. A reply with no device names still prints the
// title and header row, and returns true.
bool SarvelFrontend::PrintRecordingStatus(const std::string& deviceName) {
  qn::zrp::GetRecordingStatus request;
  request.set_device_name(deviceName);
  // Read as numbers, so that a status outside the enumeration keeps its device's row.
  pellix::frontend::DeviceStatusRows reply;
  // On a failed exchange nothing is printed to the table, only the error log line.
  if (!SendReceiveServerRequestAs<qn::zrp::GetRecordingStatus::Reply>(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get recording status, failed to send message");
    return false;
  }
  // The lambda holds reply by reference; this is sound because PrintDeviceTable finishes before
  // reply leaves scope. statuses_size bounds every index the lambda is given.
  PrintDeviceTable(GetTablePrinter(), "Recording Status:", "Status", reply, reply.statuses_size(),
                   [&reply](int index) { return RecordingStatusText(reply.statuses(index)); });
  return true;
}

// Same flow as PrintRecordingStatus, but each number is turned into text through the playback
// table.
bool SarvelFrontend::PrintPlaybackStatus(const std::string& deviceName) {
  qn::zrp::GetPlaybackStatus request;
  request.set_device_name(deviceName);
  // Read as numbers, so that a status outside the enumeration keeps its device's row.
  pellix::frontend::DeviceStatusRows reply;
  if (!SendReceiveServerRequestAs<qn::zrp::GetPlaybackStatus::Reply>(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get playback status, failed to send message");
    return false;
  }
  PrintDeviceTable(GetTablePrinter(), "Playback Status:", "Status", reply, reply.statuses_size(),
                   [&reply](int index) { return PlaybackStatusText(reply.statuses(index)); });
  return true;
}

// Uses the typed reply directly, and prints each path verbatim next to the device at the same
// position.
bool SarvelFrontend::PrintRecordingArchivePaths(const std::string& deviceName) {
  qn::zrp::GetRecordingArchivePath request;
  request.set_device_name(deviceName);
  qn::zrp::GetRecordingArchivePath::Reply reply;
  // Only a failed exchange returns false; no separate error message is read for this request.
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get recording archive path, failed to send message");
    return false;
  }
  PrintDeviceTable(GetTablePrinter(), "Recording Archive Paths:", "Archive Path", reply, reply.archive_paths_size(),
                   [&reply](int index) { return reply.archive_paths(index); });
  return true;
}

// Mirrors PrintRecordingArchivePaths for the playback devices.
bool SarvelFrontend::PrintPlaybackArchivePaths(const std::string& deviceName) {
  qn::zrp::GetPlaybackArchivePath request;
  request.set_device_name(deviceName);
  qn::zrp::GetPlaybackArchivePath::Reply reply;
  if (!SendReceiveServerRequest(request, reply, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to get playback archive path, failed to send message");
    return false;
  }
  PrintDeviceTable(GetTablePrinter(), "Playback Archive Paths:", "Archive Path", reply, reply.archive_paths_size(),
                   [&reply](int index) { return reply.archive_paths(index); });
  return true;
}

// Three outcomes: a failed exchange, a refusal carried in the Error message, or success. Only
// success returns true.
bool SarvelFrontend::StartRecording(const std::string& archivePath, const std::string& deviceName) {
  qn::zrp::StartRecording request;
  request.set_archive_path(archivePath);
  request.set_device_name(deviceName);
  qn::zrp::StartRecording::Reply reply;
  qn::zrp::StartRecording::Error error;
  // The error object is filled by the exchange, so it can only be inspected after the exchange
  // succeeds.
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to start recording for %s, failed to send message", archivePath.c_str());
    return false;
  }
  // A refusal is recognised by the Error message reporting itself initialized; its text is logged
  // and false is returned.
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to start recording, %s", error.message().c_str());
    return false;
  }
  QNLOG_RAW(LOG_INFO, "Recording started successfully: %s", archivePath.c_str());
  return true;
}

// The success line is always logged first.
bool SarvelFrontend::StopRecording(const std::string& deviceName) {
  qn::zrp::StopRecording request;
  request.set_device_name(deviceName);
  qn::zrp::StopRecording::Reply reply;
  qn::zrp::StopRecording::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to stop recording, failed to send message");
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to stop recording, %s", error.message().c_str());
    return false;
  }
  QNLOG_RAW(LOG_INFO, "Recording stopped successfully");
  // After the success line, one line is logged per archive path in the reply. A reply with no
  // paths logs only the success line.
  for (const std::string& archive : reply.archive_paths()) QNLOG_RAW(LOG_INFO, "Recording archive: %s", archive.c_str());
  return true;
}

// A reply marked already_loaded still returns true. Both log lines name the device from the reply,
// not the name passed in.
bool SarvelFrontend::LoadPlaybackArchive(const std::string& archivePath, const std::string& deviceName) {
  qn::zrp::LoadPlaybackArchive request;
  request.set_archive_path(archivePath);
  request.set_device_name(deviceName);
  qn::zrp::LoadPlaybackArchive::Reply reply;
  qn::zrp::LoadPlaybackArchive::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to load playback archive for %s, failed to send message", archivePath.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to load playback archive, %s", error.message().c_str());
    return false;
  }
  if (reply.already_loaded()) {
    QNLOG_RAW(LOG_INFO, "Playback archive was already loaded on %s", reply.device_name().c_str());
  } else {
    QNLOG_RAW(LOG_INFO, "Playback archive loaded successfully on %s: %s", reply.device_name().c_str(),
              archivePath.c_str());
  }
  return true;
}

// Three cases when reply.unloaded is false or true. If it is true, the unload is reported. If it
// is false and a device was named, the archive is reported as already unloaded. If it is false and
// deviceName is empty, the all-devices line is printed. Example: deviceName "" with unloaded false
// logs the all-devices message. All three cases return true.
bool SarvelFrontend::UnloadPlaybackArchive(const std::string& deviceName) {
  qn::zrp::UnloadPlaybackArchive request;
  request.set_device_name(deviceName);
  qn::zrp::UnloadPlaybackArchive::Reply reply;
  qn::zrp::UnloadPlaybackArchive::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to unload playback archive, failed to send message");
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to unload playback archive, %s", error.message().c_str());
    return false;
  }
  if (reply.unloaded()) {
    QNLOG_RAW(LOG_INFO, "Playback archive unloaded successfully");
  } else if (!deviceName.empty()) {
    QNLOG_RAW(LOG_INFO, "Playback archive was already unloaded");
  } else {
    QNLOG_RAW(LOG_INFO, "All Playback devices' playback archives were unloaded successfully");
  }
  return true;
}

// The log line joins the device named in the reply with the archive path that was requested.
bool SarvelFrontend::StartPlayback(const std::string& archivePath, const std::string& deviceName) {
  qn::zrp::StartPlayback request;
  request.set_archive_path(archivePath);
  request.set_device_name(deviceName);
  qn::zrp::StartPlayback::Reply reply;
  qn::zrp::StartPlayback::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to start playback session for %s, failed to send message", archivePath.c_str());
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to start playback session, %s", error.message().c_str());
    return false;
  }
  QNLOG_RAW(LOG_INFO, "Playback session started successfully on %s: %s", reply.device_name().c_str(),
            archivePath.c_str());
  return true;
}

// Same three cases as UnloadPlaybackArchive, keyed on reply.stopped. Here the already-stopped line
// names the requested device.
bool SarvelFrontend::StopPlayback(const std::string& deviceName) {
  qn::zrp::StopPlayback request;
  request.set_device_name(deviceName);
  qn::zrp::StopPlayback::Reply reply;
  qn::zrp::StopPlayback::Error error;
  if (!SendReceiveServerRequest(request, reply, error, kServerRequestTimeoutMs)) {
    QNLOG_ERROR("Failed to stop playback session, failed to send message");
    return false;
  }
  if (error.IsInitialized()) {
    QNLOG_ERROR("Failed to stop playback session, %s", error.message().c_str());
    return false;
  }
  if (reply.stopped()) {
    QNLOG_RAW(LOG_INFO, "Playback session stopped successfully");
  } else if (!deviceName.empty()) {
    QNLOG_RAW(LOG_INFO, "Playback session was already stopped on %s", deviceName.c_str());
  } else {
    QNLOG_RAW(LOG_INFO, "All Playback devices' playback sessions were stopped successfully");
  }
  return true;
}
