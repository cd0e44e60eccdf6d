/*
 * Runs the shared field-table check over the ZRP request, reply and error messages listed in Rows.
 * Each FieldRow is templated on a message type and lists its fields by name, with a kind
 * (required, optional or repeated) and a sample encoding of one value. The single test hands every
 * row in turn to ExpectFieldRow. Rows are data only, so covering another message means adding a
 * row whose sample bytes use the field numbers that message declares.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zrprequests.pb.h"
#include "zrprequests_fieldtable.h"

namespace zrptest {
namespace {

// The families that device applications, QNSDK applications, sparse devices and clients of
// server shared memory send: the same wire, the same check, whoever sends them.
const std::vector<FieldRowCase>& Rows() {
  // Built once on the first call and reused. Samples follow one pattern: every integer is 1 and
  // most strings carry their own field name, so a wrong field number or type shows up in the
  // bytes. Message-typed fields give two encodings, one wrapping a record helper's output and one
  // written by hand with a single inner field. message_data uses a two-byte value holding a zero
  // byte and 0xff, so binary payloads are covered as well as text.
  static const std::vector<FieldRowCase> rows = {
      FieldRow<qn::zrp::GetDataPath_Reply>({
          {"data_path", kRequired, WireEncoder().String(1, "data_path")}}),
      FieldRow<qn::zrp::GetVersion_Reply>({
          {"major", kRequired, WireEncoder().Varint(1, 1)},
          {"minor", kOptional, WireEncoder().Varint(2, 1)},
          {"patch", kOptional, WireEncoder().Varint(3, 1)},
          {"build", kOptional, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::GetProtocolVersion_Reply>({
          {"protocol_version", kRequired, WireEncoder().Varint(1, 1)},
          {"minimum_protocol_version", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::GetQNSDKCompatibilityVersion_Reply>({
          {"major", kOptional, WireEncoder().Varint(1, 1)},
          {"minor", kOptional, WireEncoder().Varint(2, 1)},
          {"patch", kOptional, WireEncoder().Varint(3, 1)},
          {"build", kOptional, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::SetQNSDKCompatibilityVersion>({
          {"major", kOptional, WireEncoder().Varint(1, 1)},
          {"minor", kOptional, WireEncoder().Varint(2, 1)},
          {"patch", kOptional, WireEncoder().Varint(3, 1)},
          {"build", kOptional, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::GetLogParameters_Reply>({
          {"parameters", kRepeated, WireEncoder().String(1, "parameters")}}),
      FieldRow<qn::zrp::SetLogParameters>({
          {"parameters", kRepeated, WireEncoder().String(1, "parameters")}}),
      FieldRow<qn::zrp::GetChannelsOfType>({
          {"channel_type", kRequired, WireEncoder().String(1, "channel_type")},
          {"value_2", kOptional, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::GetChannelsOfType_Reply>({
          {"channel_names", kRepeated, WireEncoder().String(1, "channel_names")}}),
      FieldRow<qn::zrp::GetServerDataEventBroadcastAddress_Reply>({
          {"address", kRequired, WireEncoder().String(1, "address")}}),
      FieldRow<qn::zrp::GetServerHeartbeatEventAddress_Reply>({
          {"address", kRequired, WireEncoder().String(1, "address")}}),
      FieldRow<qn::zrp::CreateServerDataEventListenerAddress>({
          {"value_1", kOptional, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::CreateServerDataEventListenerAddress_Reply>({
          {"address", kRequired, WireEncoder().String(1, "address")}}),
      FieldRow<qn::zrp::CreateServerSharedMemory>({
          {"name", kRequired, WireEncoder().String(1, "name")},
          {"size", kRequired, WireEncoder().Varint(2, 1)},
          {"value_3", kRequired, WireEncoder().Varint(3, 1)}}),
      FieldRow<qn::zrp::CreateServerSharedMemory_Reply>({
          {"value_1", kRequired, WireEncoder().String(1, "value_1")},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")},
          {"value_3", kRequired, WireEncoder().String(3, "value_3")},
          {"size", kRequired, WireEncoder().Varint(4, 1)},
          {"value_5", kRequired, WireEncoder().Varint(5, 1)}}),
      FieldRow<qn::zrp::DeleteServerSharedMemory>({
          {"name", kRequired, WireEncoder().String(1, "name")}}),
      FieldRow<qn::zrp::FindServerSharedMemory>({
          {"name", kRequired, WireEncoder().String(1, "name")}}),
      FieldRow<qn::zrp::FindServerSharedMemory_Reply>({
          {"value_1", kRequired, WireEncoder().Varint(1, 1)},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")},
          {"value_3", kRequired, WireEncoder().String(3, "value_3")},
          {"value_4", kRequired, WireEncoder().String(4, "value_4")},
          {"size", kRequired, WireEncoder().Varint(5, 1)},
          {"value_6", kRequired, WireEncoder().Varint(6, 1)},
          // value_7 (field 7) shares the oneof with field 8, which would discard it here.
          {"portable_configuration", kOptional, WireEncoder().Message(8, PortableConfigurationRecord()),
           WireEncoder().Message(8, WireEncoder().Varint(1, 7))}}),
      FieldRow<qn::zrp::ResizeServerSharedMemory>({
          {"name", kRequired, WireEncoder().String(1, "name")},
          {"size", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::ResizeServerSharedMemory_Reply>({
          {"value_1", kRequired, WireEncoder().String(1, "value_1")},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")},
          {"value_3", kRequired, WireEncoder().String(3, "value_3")},
          {"size", kRequired, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::SetPortableSharedMemoryConfiguration>({
          {"name", kRequired, WireEncoder().String(1, "name")},
          {"configuration", kRequired, WireEncoder().Message(2, PortableConfigurationRecord()),
           WireEncoder().Message(2, WireEncoder().Varint(1, 7))}}),
      FieldRow<qn::zrp::ClearPortableSharedMemoryConfiguration>({
          {"name", kRequired, WireEncoder().String(1, "name")}}),
      FieldRow<qn::zrp::GetPortableSharedMemoryConfiguration>({
          {"name", kRequired, WireEncoder().String(1, "name")}}),
      FieldRow<qn::zrp::GetPortableSharedMemoryConfiguration_Reply>({
          {"configuration", kRequired, WireEncoder().Message(1, PortableConfigurationRecord()),
           WireEncoder().Message(1, WireEncoder().Varint(1, 7))}}),
      FieldRow<qn::zrp::MapRemotePort>({
          {"remote_port", kRequired, WireEncoder().Varint(1, 1)},
          {"value_2", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::MapRemotePort_Reply>({
          {"local_port", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::RegisterSparseDevice>({
          {"description", kRequired, WireEncoder().Message(1, SparseDeviceDescriptionRecord()),
           WireEncoder().Message(1, WireEncoder().String(1, "dev"))},
          {"request_reply_address", kRequired, WireEncoder().String(2, "request_reply_address")}}),
      FieldRow<qn::zrp::RegisterSparseDevice_Reply>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"value_2", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::RegisterSparseDeviceChannels>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"channels", kRepeated, WireEncoder().Message(2, ChannelDescriptionRecord("chan")),
           WireEncoder().Message(2, WireEncoder().String(1, "chan"))},
          {"value_3", kOptional, WireEncoder().Varint(3, 1)}}),
      FieldRow<qn::zrp::RegisterSparseDeviceChannels_Reply>({
          {"channel_ids", kRepeated, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::ReportSparseDeviceInitialized>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::UnregisterSparseDevice>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"value_2", kRequired, WireEncoder().String(2, "value_2")}}),
      FieldRow<qn::zrp::UnregisterSparseDeviceChannels>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"channel_ids", kRepeated, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::SparseDeviceStatsUpdate>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"device_name", kRequired, WireEncoder().String(2, "device_name")},
          {"stats", kRequired, WireEncoder().Message(3, StatsCollectionRecord()),
           WireEncoder().Message(3, WireEncoder().Message(1, WireEncoder().String(1, "frames")))}}),
      FieldRow<qn::zrp::SparseDeviceStatsUpdate_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::SendSparseDeviceEvent>({
          {"device_id", kRequired, WireEncoder().Varint(1, 1)},
          {"message_type", kRequired, WireEncoder().String(2, "message_type")},
          {"message_data", kRequired, WireEncoder().String(3, std::string("\0\xff", 2))}}),
      FieldRow<qn::zrp::SendSparseDeviceEvent_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::RegisterDeviceApplication>({
          {"application_name", kRequired, WireEncoder().String(1, "application_name")},
          {"label", kRequired, WireEncoder().String(2, "label")},
          {"pid", kRequired, WireEncoder().Varint(3, 1)},
          {"value_4", kOptional, WireEncoder().Varint(4, 1)}}),
      FieldRow<qn::zrp::RegisterDeviceApplication_Reply>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::RegisterDeviceApplication_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::ReportDeviceApplicationInitialized>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::ReportDeviceApplicationInitialized_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::UnregisterDeviceApplication>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::RegisterQNSDKApplication>({
          {"application_name", kRequired, WireEncoder().String(1, "application_name")},
          {"pid", kRequired, WireEncoder().Varint(2, 1)}}),
      FieldRow<qn::zrp::RegisterQNSDKApplication_Reply>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
      FieldRow<qn::zrp::RegisterQNSDKApplication_Error>({
          {"message", kRequired, WireEncoder().String(1, "message")}}),
      FieldRow<qn::zrp::UnregisterQNSDKApplication>({
          {"application_id", kRequired, WireEncoder().Varint(1, 1)}}),
  };
  // Returned by reference; the function-local static lives for the whole run.
  return rows;
}

TEST(ZrpRequestsFieldTableTest, OtherClientFamilies) {
  // Walks every row in table order.
  for (const FieldRowCase& row : Rows()) ExpectFieldRow(row);
}

}  // namespace
}  // namespace zrptest
