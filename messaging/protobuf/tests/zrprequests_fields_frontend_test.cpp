/*
 * Lists each request, reply, error and record message the front end exchanges, giving every field
 * with its label and a complete wire encoding, and runs the shared field-table check on each list.
 * Rows() builds the table once, and the single test hands each row to ExpectFieldRow. That helper
 * parses the row's concatenated field bytes partially. It requires the result to be initialized,
 * to have no unknown fields and to reserialise to the same bytes. It then drops each field in turn
 * and, for message fields, swaps in an incomplete record. A field whose number, wire type or label
 * differs from the generated class makes its row fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zrprequests.pb.h"
#include "zrprequests_fieldtable.h"

namespace zrptest {
namespace {

// The families the front end sends and the answers and records it reads: every request it
// builds must pass the check before it is sent, and every answer it accepts must have passed it.
const std::vector<FieldRowCase>& Rows() {
  // A function-local static, so the vector is built on the first call and reused afterwards.
  // Within a row, fields must be listed in ascending number. The full check compares the
  // reserialised bytes, which the runtime writes in number order, against the plain concatenation.
  // GetChannelMappings_Reply keeps 1 before 2, and SetAbsoluteChannelData keeps 1 before 4. The
  // third argument is a single occurrence, so a kRepeated row tests one element. The fourth
  // argument appears only on message fields and embeds a record holding just one field, such as
  // String(2, "dev") in place of a full device record.
  static const std::vector<FieldRowCase> rows = {
      FieldRow<qn::zrp::ConnectRemoteDevice>({
          {"remote_device", kRequired, WireEncoder().String(1, "remote_device")},
          {"remote_port", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::DisconnectRemoteDevice>({
          {"remote_device", kRequired, WireEncoder().String(1, "remote_device")}}),
      FieldRow<qn::zrp::GetDeviceInfos_Reply>({
          {"devices", kRepeated, WireEncoder().Message(1, DeviceInfoRecord(1, "dev", 0, 0, true)),
           WireEncoder().Message(1, WireEncoder().String(2, "dev"))}}),
      FieldRow<qn::zrp::GetDeviceInfo>({
          {"device_name", kRequired, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::GetDeviceInfo_Reply>({
          {"device", kRequired, WireEncoder().Message(1, DeviceInfoRecord(1, "dev", 0, 0, true)),
           WireEncoder().Message(1, WireEncoder().String(2, "dev"))}}),
      FieldRow<qn::zrp::GetDeviceInfo_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::GetDevicesOfType>({
          {"device_type", kRequired, WireEncoder().String(1, "device_type")}}),
      FieldRow<qn::zrp::GetDevicesOfType_Reply>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")}}),
      FieldRow<qn::zrp::GetChannelInfos_Reply>({
          {"channels", kRepeated, WireEncoder().Message(1, ChannelInfoRecord(1, "chan", true)),
           WireEncoder().Message(1, WireEncoder().String(2, "chan"))}}),
      FieldRow<qn::zrp::GetChannelMappings_Reply>({
          {"producer_mappings", kRepeated, WireEncoder().Message(1, PairRecord("dev", "chan")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))},
          {"observer_mappings", kRepeated, WireEncoder().Message(2, PairRecord("dev", "chan")),
           WireEncoder().Message(2, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::GetAvailableDeviceApplications_Reply>({
          {"application_names", kRepeated, WireEncoder().String(1, "application_names")}}),
      FieldRow<qn::zrp::LaunchDeviceApplication>({
          {"application_name", kRequired, WireEncoder().String(1, "application_name")},
          {"label_override", kOptional, WireEncoder().String(2, "label_override")},
          {"no_auto_mapping", kRequired, WireEncoder().Varint(3, 1)}}),
      FieldRow<qn::zrp::LaunchDeviceApplication_Reply>({
          {"pid", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::LaunchDeviceApplication_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::KillDeviceApplication>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::KillDeviceApplication_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::AddChannelMappings>({
          {"mappings", kRepeated, WireEncoder().Message(1, PairRecord("dev", "chan")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::AddChannelMappings_Error>({
          {"invalid_mappings", kRepeated, WireEncoder().Message(1, PairRecord("dev", "chan")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::RemoveChannelMappings>({
          {"mappings", kRepeated, WireEncoder().Message(1, PairRecord("dev", "chan")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::RemoveChannelMappings_Error>({
          {"invalid_mappings", kRepeated, WireEncoder().Message(1, PairRecord("dev", "chan")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::GetDeviceRequestReplyAddress>({
          {"device_name", kRequired, WireEncoder().String(1, "device_name")},
          {"value_2", kRequired, WireEncoder().Varint(2, 1)},
          {"value_3", kOptional, WireEncoder().String(3, "value_3")}}),
      FieldRow<qn::zrp::GetDeviceRequestReplyAddress_Reply>({
          {"address", kRequired, WireEncoder().String(1, "address")}}),
      FieldRow<qn::zrp::PruneDevice>({
          {"device_name", kRequired, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::PruneDevice_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::SetDevicePruneSettings>({
          {"spinup_ms", kRequired, WireEncoder().Varint(1, 1)},
          {"heartbeat_ms", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::GetDevicePruneSettings_Reply>({
          {"spinup_ms", kRequired, WireEncoder().Varint(1, 1)},
          {"heartbeat_ms", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::GetServerEventAddress_Reply>({
          {"address", kRequired, WireEncoder().String(1, "address")}}),
      FieldRow<qn::zrp::GetRecordingStatus>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::GetRecordingStatus_Reply>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")},
          {"statuses", kRepeated, WireEncoder().Varint(2, 2)}}),
      FieldRow<qn::zrp::GetPlaybackStatus>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::GetPlaybackStatus_Reply>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")},
          {"statuses", kRepeated, WireEncoder().Varint(2, 2)}}),
      FieldRow<qn::zrp::GetRecordingArchivePath>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::GetRecordingArchivePath_Reply>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")},
          {"archive_paths", kRepeated, WireEncoder().String(2, "archive_paths")}}),
      FieldRow<qn::zrp::GetPlaybackArchivePath>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::GetPlaybackArchivePath_Reply>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")},
          {"archive_paths", kRepeated, WireEncoder().String(2, "archive_paths")}}),
      FieldRow<qn::zrp::StartRecording>({
          {"archive_path", kRequired, WireEncoder().String(1, "archive_path")},
          {"device_name", kOptional, WireEncoder().String(2, "device_name")}}),
      FieldRow<qn::zrp::StartRecording_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::StopRecording>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::StopRecording_Reply>({
          {"archive_paths", kRepeated, WireEncoder().String(1, "archive_paths")}}),
      FieldRow<qn::zrp::StopRecording_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::LoadPlaybackArchive>({
          {"archive_path", kRequired, WireEncoder().String(1, "archive_path")},
          {"device_name", kOptional, WireEncoder().String(2, "device_name")}}),
      FieldRow<qn::zrp::LoadPlaybackArchive_Reply>({
          {"device_name", kRequired, WireEncoder().String(1, "device_name")},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")},
          {"value_3", kRequired, WireEncoder().Message(3, TimestampRecord(5)),
           WireEncoder().Message(3, WireEncoder())},
          {"already_loaded", kRequired, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::LoadPlaybackArchive_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::UnloadPlaybackArchive>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::UnloadPlaybackArchive_Reply>({
          {"unloaded", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::UnloadPlaybackArchive_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::StartPlayback>({
          {"archive_path", kRequired, WireEncoder().String(1, "archive_path")},
          {"device_name", kOptional, WireEncoder().String(2, "device_name")}}),
      FieldRow<qn::zrp::StartPlayback_Reply>({
          {"device_name", kRequired, WireEncoder().String(1, "device_name")},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")},
          {"value_3", kRequired, WireEncoder().Message(3, TimestampRecord(5)),
           WireEncoder().Message(3, WireEncoder())},
          {"value_4", kRequired, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::StartPlayback_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::StopPlayback>({
          {"device_name", kOptional, WireEncoder().String(1, "device_name")}}),
      FieldRow<qn::zrp::StopPlayback_Reply>({
          {"stopped", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::StopPlayback_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::GetDeviceStats>({
          {"device_names", kRepeated, WireEncoder().String(1, "device_names")}}),
      FieldRow<qn::zrp::GetDeviceStats_Reply>({
          {"device_stats", kRepeated, WireEncoder().Message(1, DeviceStatEntryRecord("dev")),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))}}),
      FieldRow<qn::zrp::GetDeviceStats_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::EnableAutomaticStatsCollection>({
          {"enable", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::EnableAutomaticStatsCollection_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::GetLatestChannelData>({
          {"channel_names", kRepeated, WireEncoder().String(1, "channel_names")}}),
      FieldRow<qn::zrp::GetLatestChannelData_Reply>({
          {"channel_data", kRepeated, WireEncoder().Message(1, NamedChannelDataRecord("chan", "qn.ch.Vec3ChannelDataEvent", "x")),
           WireEncoder().Message(1, WireEncoder().String(2, "qn.ch.Vec3ChannelDataEvent"))}}),
      FieldRow<qn::zrp::SetAbsoluteChannelData>({
          {"data", kRequired, WireEncoder().Message(1, NamedChannelDataRecord("chan", "qn.ch.Vec3ChannelDataEvent", "x")),
           WireEncoder().Message(1, WireEncoder().String(2, "qn.ch.Vec3ChannelDataEvent"))},
          {"value_4", kOptional, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::SetAbsoluteChannelData_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::GetAbsoluteChannelData>({
          {"channel_name", kRequired, WireEncoder().String(1, "channel_name")}}),
      FieldRow<qn::zrp::GetAbsoluteChannelData_Reply>({
          {"data", kRequired, WireEncoder().Message(1, NamedChannelDataRecord("chan", "qn.ch.Vec3ChannelDataEvent", "x")),
           WireEncoder().Message(1, WireEncoder().String(2, "qn.ch.Vec3ChannelDataEvent"))}}),
      FieldRow<qn::zrp::GetAbsoluteChannelData_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::ResetAbsoluteChannelData>({
          {"channel_name", kRequired, WireEncoder().String(1, "channel_name")}}),
      FieldRow<qn::zrp::ResetAbsoluteChannelData_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::DeviceApplicationInfo>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)},
          {"description", kRequired, WireEncoder().Message(2, DeviceApplicationDescriptionRecord("app", "App", 42, "host")),
           WireEncoder().Message(2, WireEncoder().String(1, "app"))},
          {"initialized", kRequired, WireEncoder().Varint(3, 1)},
          {"device_ids", kRepeated, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::GetDeviceApplicationInfos_Reply>({
          {"applications", kRepeated, WireEncoder().Message(1, DeviceApplicationInfoRecord()),
           WireEncoder().Message(1, WireEncoder().Varint(1, 1))}}),
      FieldRow<qn::zrp::GetDevicePropertyInfo_Reply>({
          {"property_info", kRequired, WireEncoder().Message(1, DevicePropertyInfoRecord()),
           WireEncoder().Message(1, WireEncoder().Varint(1, 1))}}),
      FieldRow<qn::zrp::GetDevicePropertyInfo_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::QNSDKApplicationInfo>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)},
          {"description", kRequired, WireEncoder().Message(2, QNSDKApplicationDescriptionRecord("app", 42)),
           WireEncoder().Message(2, WireEncoder().String(1, "app"))},
          {"device_ids", kRepeated, WireEncoder().Varint(3, 1)}}),
      FieldRow<qn::zrp::GetQNSDKApplicationInfos_Reply>({
          {"applications", kRepeated, WireEncoder().Message(1, QNSDKApplicationInfoRecord()),
           WireEncoder().Message(1, WireEncoder().Varint(1, 1))}}),
  };
  // Returned by reference to the static, so the rows and their parse lambdas stay alive for the
  // whole run and the test iterates them without copying.
  return rows;
}

// One test covers every row. ASSERT_* inside ExpectFieldRow returns only from that helper, so a
// parse failure in one row still lets the loop check the others. Its SCOPED_TRACE of the type name
// and field name identifies the failing row and field in the output. Adding a message family
// therefore means adding a FieldRow entry to Rows(), not another TEST, provided its fields are in
// number order and each message field carries an incomplete form.
TEST(ZrpRequestsFieldTableTest, FrontEndFamilies) {
  // Rows are independent. Each parse lambda constructs a fresh message of its own row's type, so
  // no state carries over and the table order has no effect. A row whose incomplete form is
  // Message(3, WireEncoder()), as for the value_3 timestamp fields, embeds an empty record, and
  // the check expects even that to leave the outer message uninitialized. When a required field is
  // left out, the check expects the message to be uninitialized; for kOptional and kRepeated
  // fields it expects the message to stay initialized.
  for (const FieldRowCase& row : Rows()) ExpectFieldRow(row);
}

}  // namespace
}  // namespace zrptest
