// Every field of the server request schema by name, element type, singular or repeated, and
// number, checked at compile time against the generated classes: a renamed field, a changed
// type (int32 for uint32, int64 for uint64) or a moved number stops the build of this test.

#include <cstdint>
#include <string>
#include <type_traits>

#include "zrprequests.pb.h"

namespace {

// Declared only: used in unevaluated operands.
template <typename Message>
const Message& Instance();

}  // namespace

// Emits three static_asserts for one singular field. Instance<cls>() yields a const reference, so
// field() resolves to the const getter, which returns const std::string& for strings and const T&
// for messages. std::decay_t strips that, so the expected type is written as the plain value type.
// The has_ check compiles only when the generated class provides has_<field>(), which protobuf
// generates for fields with presence. The last assert compares the class's number constant with
// the expected number. Each message text reads cls.field, so a failure names the field; the use
// site supplies the final semicolon.
#define ZRP_SINGULAR(cls, field, type, numberConstant, number)                                              \
  static_assert(std::is_same_v<std::decay_t<decltype(Instance<qn::zrp::cls>().field())>, type>, #cls "." #field); \
  static_assert(std::is_same_v<decltype(Instance<qn::zrp::cls>().has_##field()), bool>, #cls "." #field);        \
  static_assert(qn::zrp::cls::numberConstant == (number), #cls "." #field)

// The same three checks for a repeated field, using the element getter field(0) and field_size().
// The call sits inside decltype, so index 0 is never evaluated and no element has to exist. The
// const element getter returns scalars and enums by value, and strings and messages by const
// reference. After decay the expected type is therefore the element type, not a container type. A
// singular field has no field_size() member, so using this macro on one stops the build.
#define ZRP_REPEATED(cls, field, type, numberConstant, number)                                               \
  static_assert(std::is_same_v<std::decay_t<decltype(Instance<qn::zrp::cls>().field(0))>, type>, #cls "." #field); \
  static_assert(std::is_same_v<decltype(Instance<qn::zrp::cls>().field##_size()), int>, #cls "." #field);         \
  static_assert(qn::zrp::cls::numberConstant == (number), #cls "." #field)

// Each line names the class without the qn::zrp prefix, which the macro adds, then the field, the
// expected C++ type, the generated number constant and the number. Here data_path must be a string
// at number 1.
ZRP_SINGULAR(GetDataPath_Reply, data_path, std::string, kDataPathFieldNumber, 1);
// std::is_same tells int32_t apart from uint32_t and int64_t. Switching major to an unsigned or
// 64-bit type fails here, as does giving it a number other than 1.
ZRP_SINGULAR(GetVersion_Reply, major, int32_t, kMajorFieldNumber, 1);
ZRP_SINGULAR(GetVersion_Reply, minor, int32_t, kMinorFieldNumber, 2);
ZRP_SINGULAR(GetVersion_Reply, patch, int32_t, kPatchFieldNumber, 3);
ZRP_SINGULAR(GetVersion_Reply, build, int32_t, kBuildFieldNumber, 4);
ZRP_SINGULAR(GetProtocolVersion_Reply, protocol_version, int32_t, kProtocolVersionFieldNumber, 1);
ZRP_SINGULAR(GetProtocolVersion_Reply, minimum_protocol_version, int32_t, kMinimumProtocolVersionFieldNumber, 2);
ZRP_SINGULAR(GetQNSDKCompatibilityVersion_Reply, major, int32_t, kMajorFieldNumber, 1);
ZRP_SINGULAR(GetQNSDKCompatibilityVersion_Reply, minor, int32_t, kMinorFieldNumber, 2);
ZRP_SINGULAR(GetQNSDKCompatibilityVersion_Reply, patch, int32_t, kPatchFieldNumber, 3);
ZRP_SINGULAR(GetQNSDKCompatibilityVersion_Reply, build, int32_t, kBuildFieldNumber, 4);
ZRP_SINGULAR(SetQNSDKCompatibilityVersion, major, int32_t, kMajorFieldNumber, 1);
ZRP_SINGULAR(SetQNSDKCompatibilityVersion, minor, int32_t, kMinorFieldNumber, 2);
ZRP_SINGULAR(SetQNSDKCompatibilityVersion, patch, int32_t, kPatchFieldNumber, 3);
ZRP_SINGULAR(SetQNSDKCompatibilityVersion, build, int32_t, kBuildFieldNumber, 4);
// These fields also appear in the front-end field table, which encodes remote_port as a varint at
// number 2. This line pins the C++ side of that same field to int32_t.
ZRP_SINGULAR(ConnectRemoteDevice, remote_device, std::string, kRemoteDeviceFieldNumber, 1);
ZRP_SINGULAR(ConnectRemoteDevice, remote_port, int32_t, kRemotePortFieldNumber, 2);
ZRP_SINGULAR(DisconnectRemoteDevice, remote_device, std::string, kRemoteDeviceFieldNumber, 1);
ZRP_REPEATED(GetLogParameters_Reply, parameters, std::string, kParametersFieldNumber, 1);
ZRP_REPEATED(SetLogParameters, parameters, std::string, kParametersFieldNumber, 1);
// The element type of a repeated message field is the generated class itself, here
// qn::zrp::DeviceInfo. Swapping in another record type with the same fields would still fail.
ZRP_REPEATED(GetDeviceInfos_Reply, devices, qn::zrp::DeviceInfo, kDevicesFieldNumber, 1);
ZRP_SINGULAR(GetDeviceInfo, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(GetDeviceInfo_Reply, device, qn::zrp::DeviceInfo, kDeviceFieldNumber, 1);
ZRP_SINGULAR(GetDeviceInfo_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(GetDevicesOfType, device_type, std::string, kDeviceTypeFieldNumber, 1);
ZRP_REPEATED(GetDevicesOfType_Reply, device_names, std::string, kDeviceNamesFieldNumber, 1);
ZRP_SINGULAR(GetChannelsOfType, channel_type, std::string, kChannelTypeFieldNumber, 1);
// Constant names follow protobuf's camel-casing of the field name, so value_2 gives
// kValue2FieldNumber. The field name itself is used as it stands.
ZRP_SINGULAR(GetChannelsOfType, value_2, bool, kValue2FieldNumber, 2);
ZRP_REPEATED(GetChannelsOfType_Reply, channel_names, std::string, kChannelNamesFieldNumber, 1);
ZRP_REPEATED(GetChannelInfos_Reply, channels, qn::zrp::ChannelInfo, kChannelsFieldNumber, 1);
ZRP_REPEATED(GetChannelMappings_Reply, producer_mappings, qn::zrp::DeviceAndChannel, kProducerMappingsFieldNumber, 1);
ZRP_REPEATED(GetChannelMappings_Reply, observer_mappings, qn::zrp::DeviceAndChannel, kObserverMappingsFieldNumber, 2);
ZRP_REPEATED(GetAvailableDeviceApplications_Reply, application_names, std::string, kApplicationNamesFieldNumber, 1);
ZRP_SINGULAR(LaunchDeviceApplication, application_name, std::string, kApplicationNameFieldNumber, 1);
ZRP_SINGULAR(LaunchDeviceApplication, label_override, std::string, kLabelOverrideFieldNumber, 2);
ZRP_SINGULAR(LaunchDeviceApplication, no_auto_mapping, bool, kNoAutoMappingFieldNumber, 3);
// This pid is int64_t, as is RegisterDeviceApplication.pid below, while
// RegisterQNSDKApplication.pid is uint64_t. Each line checks its own exact type.
ZRP_SINGULAR(LaunchDeviceApplication_Reply, pid, int64_t, kPidFieldNumber, 1);
ZRP_SINGULAR(LaunchDeviceApplication_Error, message, std::string, kMessageFieldNumber, 1);
// application_id is uint32_t here and in every message below that carries it. The id type
// therefore matches across the kill, register, report, unregister and info messages.
ZRP_SINGULAR(KillDeviceApplication, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(KillDeviceApplication_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_REPEATED(AddChannelMappings, mappings, qn::zrp::DeviceAndChannel, kMappingsFieldNumber, 1);
ZRP_REPEATED(AddChannelMappings_Error, invalid_mappings, qn::zrp::DeviceAndChannel, kInvalidMappingsFieldNumber, 1);
ZRP_REPEATED(RemoveChannelMappings, mappings, qn::zrp::DeviceAndChannel, kMappingsFieldNumber, 1);
ZRP_REPEATED(RemoveChannelMappings_Error, invalid_mappings, qn::zrp::DeviceAndChannel, kInvalidMappingsFieldNumber, 1);
ZRP_SINGULAR(GetDeviceRequestReplyAddress, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(GetDeviceRequestReplyAddress, value_2, bool, kValue2FieldNumber, 2);
ZRP_SINGULAR(GetDeviceRequestReplyAddress, value_3, std::string, kValue3FieldNumber, 3);
ZRP_SINGULAR(GetDeviceRequestReplyAddress_Reply, address, std::string, kAddressFieldNumber, 1);
ZRP_SINGULAR(PruneDevice, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(PruneDevice_Error, message, std::string, kMessageFieldNumber, 1);
// Both prune timings are uint32_t at numbers 1 and 2, and GetDevicePruneSettings_Reply repeats the
// same types and numbers, so settings read back have the type they were set with.
ZRP_SINGULAR(SetDevicePruneSettings, spinup_ms, uint32_t, kSpinupMsFieldNumber, 1);
ZRP_SINGULAR(SetDevicePruneSettings, heartbeat_ms, uint32_t, kHeartbeatMsFieldNumber, 2);
ZRP_SINGULAR(GetDevicePruneSettings_Reply, spinup_ms, uint32_t, kSpinupMsFieldNumber, 1);
ZRP_SINGULAR(GetDevicePruneSettings_Reply, heartbeat_ms, uint32_t, kHeartbeatMsFieldNumber, 2);
ZRP_SINGULAR(GetServerEventAddress_Reply, address, std::string, kAddressFieldNumber, 1);
ZRP_SINGULAR(GetServerDataEventBroadcastAddress_Reply, address, std::string, kAddressFieldNumber, 1);
ZRP_SINGULAR(GetServerHeartbeatEventAddress_Reply, address, std::string, kAddressFieldNumber, 1);
ZRP_SINGULAR(CreateServerDataEventListenerAddress, value_1, int32_t, kValue1FieldNumber, 1);
ZRP_SINGULAR(CreateServerDataEventListenerAddress_Reply, address, std::string, kAddressFieldNumber, 1);
ZRP_SINGULAR(CreateServerSharedMemory, name, std::string, kNameFieldNumber, 1);
// size is uint64_t in the create, find and resize requests and replies alike.
ZRP_SINGULAR(CreateServerSharedMemory, size, uint64_t, kSizeFieldNumber, 2);
ZRP_SINGULAR(CreateServerSharedMemory, value_3, bool, kValue3FieldNumber, 3);
ZRP_SINGULAR(CreateServerSharedMemory_Reply, value_1, std::string, kValue1FieldNumber, 1);
ZRP_SINGULAR(CreateServerSharedMemory_Reply, value_2, std::string, kValue2FieldNumber, 2);
ZRP_SINGULAR(CreateServerSharedMemory_Reply, value_3, std::string, kValue3FieldNumber, 3);
ZRP_SINGULAR(CreateServerSharedMemory_Reply, size, uint64_t, kSizeFieldNumber, 4);
ZRP_SINGULAR(CreateServerSharedMemory_Reply, value_5, bool, kValue5FieldNumber, 5);
ZRP_SINGULAR(DeleteServerSharedMemory, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(FindServerSharedMemory, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_1, bool, kValue1FieldNumber, 1);
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_2, std::string, kValue2FieldNumber, 2);
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_3, std::string, kValue3FieldNumber, 3);
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_4, std::string, kValue4FieldNumber, 4);
ZRP_SINGULAR(FindServerSharedMemory_Reply, size, uint64_t, kSizeFieldNumber, 5);
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_6, bool, kValue6FieldNumber, 6);
// value_7 and portable_configuration are the oneof members whose case constants are checked at the
// end. Generated classes provide has_ for oneof members too, so ZRP_SINGULAR applies unchanged.
ZRP_SINGULAR(FindServerSharedMemory_Reply, value_7, bool, kValue7FieldNumber, 7);
// A message-typed oneof member: its const getter returns const PortableSharedMemoryConfiguration&,
// which decay reduces to the class checked here.
ZRP_SINGULAR(FindServerSharedMemory_Reply, portable_configuration, qn::zrp::PortableSharedMemoryConfiguration, kPortableConfigurationFieldNumber, 8);
ZRP_SINGULAR(ResizeServerSharedMemory, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(ResizeServerSharedMemory, size, uint64_t, kSizeFieldNumber, 2);
ZRP_SINGULAR(ResizeServerSharedMemory_Reply, value_1, std::string, kValue1FieldNumber, 1);
ZRP_SINGULAR(ResizeServerSharedMemory_Reply, value_2, std::string, kValue2FieldNumber, 2);
ZRP_SINGULAR(ResizeServerSharedMemory_Reply, value_3, std::string, kValue3FieldNumber, 3);
ZRP_SINGULAR(ResizeServerSharedMemory_Reply, size, uint64_t, kSizeFieldNumber, 4);
ZRP_SINGULAR(SetPortableSharedMemoryConfiguration, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(SetPortableSharedMemoryConfiguration, configuration, qn::zrp::PortableSharedMemoryConfiguration, kConfigurationFieldNumber, 2);
ZRP_SINGULAR(ClearPortableSharedMemoryConfiguration, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(GetPortableSharedMemoryConfiguration, name, std::string, kNameFieldNumber, 1);
ZRP_SINGULAR(GetPortableSharedMemoryConfiguration_Reply, configuration, qn::zrp::PortableSharedMemoryConfiguration, kConfigurationFieldNumber, 1);
ZRP_SINGULAR(MapRemotePort, remote_port, int32_t, kRemotePortFieldNumber, 1);
ZRP_SINGULAR(MapRemotePort, value_2, bool, kValue2FieldNumber, 2);
ZRP_SINGULAR(MapRemotePort_Reply, local_port, int32_t, kLocalPortFieldNumber, 1);
// Types from other packages are named with their full namespace, here qn::descriptors::data. A
// type moved to another package therefore also fails the check.
ZRP_SINGULAR(RegisterSparseDevice, description, qn::descriptors::data::SparseDeviceDescription, kDescriptionFieldNumber, 1);
ZRP_SINGULAR(RegisterSparseDevice, request_reply_address, std::string, kRequestReplyAddressFieldNumber, 2);
ZRP_SINGULAR(RegisterSparseDevice_Reply, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_SINGULAR(RegisterSparseDevice_Reply, value_2, bool, kValue2FieldNumber, 2);
ZRP_SINGULAR(RegisterSparseDeviceChannels, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_REPEATED(RegisterSparseDeviceChannels, channels, qn::descriptors::data::ChannelDescription, kChannelsFieldNumber, 2);
ZRP_SINGULAR(RegisterSparseDeviceChannels, value_3, bool, kValue3FieldNumber, 3);
// For repeated int32 the element getter returns int32_t by value, so decay leaves it unchanged and
// it matches directly.
ZRP_REPEATED(RegisterSparseDeviceChannels_Reply, channel_ids, int32_t, kChannelIdsFieldNumber, 1);
ZRP_SINGULAR(ReportSparseDeviceInitialized, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_SINGULAR(UnregisterSparseDevice, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_SINGULAR(UnregisterSparseDevice, value_2, std::string, kValue2FieldNumber, 2);
ZRP_SINGULAR(UnregisterSparseDeviceChannels, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_REPEATED(UnregisterSparseDeviceChannels, channel_ids, int32_t, kChannelIdsFieldNumber, 2);
ZRP_SINGULAR(SparseDeviceStatsUpdate, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_SINGULAR(SparseDeviceStatsUpdate, device_name, std::string, kDeviceNameFieldNumber, 2);
ZRP_SINGULAR(SparseDeviceStatsUpdate, stats, qn::st::StatsCollection, kStatsFieldNumber, 3);
ZRP_SINGULAR(SparseDeviceStatsUpdate_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(SendSparseDeviceEvent, device_id, int32_t, kDeviceIdFieldNumber, 1);
ZRP_SINGULAR(SendSparseDeviceEvent, message_type, std::string, kMessageTypeFieldNumber, 2);
ZRP_SINGULAR(SendSparseDeviceEvent, message_data, std::string, kMessageDataFieldNumber, 3);
ZRP_SINGULAR(SendSparseDeviceEvent_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(GetRecordingStatus, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_REPEATED(GetRecordingStatus_Reply, device_names, std::string, kDeviceNamesFieldNumber, 1);
// A repeated enum field. The element getter returns the enum generated for the nested type,
// spelled Outer_Inner, so statuses must stay that enum rather than a plain integer. The front-end
// table encodes one element as varint 2 at number 2.
ZRP_REPEATED(GetRecordingStatus_Reply, statuses, qn::zrp::GetRecordingStatus_RecordingStatus, kStatusesFieldNumber, 2);
ZRP_SINGULAR(GetPlaybackStatus, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_REPEATED(GetPlaybackStatus_Reply, device_names, std::string, kDeviceNamesFieldNumber, 1);
ZRP_REPEATED(GetPlaybackStatus_Reply, statuses, qn::zrp::GetPlaybackStatus_PlaybackStatus, kStatusesFieldNumber, 2);
ZRP_SINGULAR(GetRecordingArchivePath, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_REPEATED(GetRecordingArchivePath_Reply, device_names, std::string, kDeviceNamesFieldNumber, 1);
ZRP_REPEATED(GetRecordingArchivePath_Reply, archive_paths, std::string, kArchivePathsFieldNumber, 2);
ZRP_SINGULAR(GetPlaybackArchivePath, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_REPEATED(GetPlaybackArchivePath_Reply, device_names, std::string, kDeviceNamesFieldNumber, 1);
ZRP_REPEATED(GetPlaybackArchivePath_Reply, archive_paths, std::string, kArchivePathsFieldNumber, 2);
ZRP_SINGULAR(StartRecording, archive_path, std::string, kArchivePathFieldNumber, 1);
ZRP_SINGULAR(StartRecording, device_name, std::string, kDeviceNameFieldNumber, 2);
ZRP_SINGULAR(StartRecording_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(StopRecording, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_REPEATED(StopRecording_Reply, archive_paths, std::string, kArchivePathsFieldNumber, 1);
ZRP_SINGULAR(StopRecording_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(LoadPlaybackArchive, archive_path, std::string, kArchivePathFieldNumber, 1);
ZRP_SINGULAR(LoadPlaybackArchive, device_name, std::string, kDeviceNameFieldNumber, 2);
ZRP_SINGULAR(LoadPlaybackArchive_Reply, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(LoadPlaybackArchive_Reply, value_2, std::string, kValue2FieldNumber, 2);
// value_3 must be the message type qn::time::timestamp, named as generated. StartPlayback_Reply
// below pins its own value_3 to the same type and number.
ZRP_SINGULAR(LoadPlaybackArchive_Reply, value_3, qn::time::timestamp, kValue3FieldNumber, 3);
ZRP_SINGULAR(LoadPlaybackArchive_Reply, already_loaded, bool, kAlreadyLoadedFieldNumber, 4);
ZRP_SINGULAR(LoadPlaybackArchive_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(UnloadPlaybackArchive, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(UnloadPlaybackArchive_Reply, unloaded, bool, kUnloadedFieldNumber, 1);
ZRP_SINGULAR(UnloadPlaybackArchive_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(StartPlayback, archive_path, std::string, kArchivePathFieldNumber, 1);
ZRP_SINGULAR(StartPlayback, device_name, std::string, kDeviceNameFieldNumber, 2);
ZRP_SINGULAR(StartPlayback_Reply, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(StartPlayback_Reply, value_2, std::string, kValue2FieldNumber, 2);
ZRP_SINGULAR(StartPlayback_Reply, value_3, qn::time::timestamp, kValue3FieldNumber, 3);
ZRP_SINGULAR(StartPlayback_Reply, value_4, bool, kValue4FieldNumber, 4);
ZRP_SINGULAR(StartPlayback_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(StopPlayback, device_name, std::string, kDeviceNameFieldNumber, 1);
ZRP_SINGULAR(StopPlayback_Reply, stopped, bool, kStoppedFieldNumber, 1);
ZRP_SINGULAR(StopPlayback_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_REPEATED(GetDeviceStats, device_names, std::string, kDeviceNamesFieldNumber, 1);
ZRP_REPEATED(GetDeviceStats_Reply, device_stats, qn::zrp::DeviceStatEntry, kDeviceStatsFieldNumber, 1);
ZRP_SINGULAR(GetDeviceStats_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(EnableAutomaticStatsCollection, enable, bool, kEnableFieldNumber, 1);
ZRP_SINGULAR(EnableAutomaticStatsCollection_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_REPEATED(GetLatestChannelData, channel_names, std::string, kChannelNamesFieldNumber, 1);
ZRP_REPEATED(GetLatestChannelData_Reply, channel_data, qn::ch::NamedChannelData, kChannelDataFieldNumber, 1);
ZRP_SINGULAR(SetAbsoluteChannelData, data, qn::ch::NamedChannelData, kDataFieldNumber, 1);
// Field numbers need not be consecutive: data is 1 and value_4 is 4, and the assert checks 4
// directly.
ZRP_SINGULAR(SetAbsoluteChannelData, value_4, bool, kValue4FieldNumber, 4);
ZRP_SINGULAR(SetAbsoluteChannelData_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(GetAbsoluteChannelData, channel_name, std::string, kChannelNameFieldNumber, 1);
ZRP_SINGULAR(GetAbsoluteChannelData_Reply, data, qn::ch::NamedChannelData, kDataFieldNumber, 1);
ZRP_SINGULAR(GetAbsoluteChannelData_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(ResetAbsoluteChannelData, channel_name, std::string, kChannelNameFieldNumber, 1);
ZRP_SINGULAR(ResetAbsoluteChannelData_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(RegisterDeviceApplication, application_name, std::string, kApplicationNameFieldNumber, 1);
ZRP_SINGULAR(RegisterDeviceApplication, label, std::string, kLabelFieldNumber, 2);
ZRP_SINGULAR(RegisterDeviceApplication, pid, int64_t, kPidFieldNumber, 3);
ZRP_SINGULAR(RegisterDeviceApplication, value_4, bool, kValue4FieldNumber, 4);
ZRP_SINGULAR(RegisterDeviceApplication_Reply, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(RegisterDeviceApplication_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(ReportDeviceApplicationInitialized, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(ReportDeviceApplicationInitialized_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(UnregisterDeviceApplication, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(DeviceApplicationInfo, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(DeviceApplicationInfo, description, qn::descriptors::data::DeviceApplicationDescription, kDescriptionFieldNumber, 2);
ZRP_SINGULAR(DeviceApplicationInfo, initialized, bool, kInitializedFieldNumber, 3);
// device_ids is repeated int32 at number 4 here but at number 3 in QNSDKApplicationInfo. The two
// info records share the element type but not the number.
ZRP_REPEATED(DeviceApplicationInfo, device_ids, int32_t, kDeviceIdsFieldNumber, 4);
ZRP_REPEATED(GetDeviceApplicationInfos_Reply, applications, qn::zrp::DeviceApplicationInfo, kApplicationsFieldNumber, 1);
ZRP_SINGULAR(GetDevicePropertyInfo_Reply, property_info, qn::zrp::DevicePropertyInfo, kPropertyInfoFieldNumber, 1);
ZRP_SINGULAR(GetDevicePropertyInfo_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(RegisterQNSDKApplication, application_name, std::string, kApplicationNameFieldNumber, 1);
// pid is uint64_t for QNSDK registration, unlike the int64_t pid of the device-application
// messages.
ZRP_SINGULAR(RegisterQNSDKApplication, pid, uint64_t, kPidFieldNumber, 2);
ZRP_SINGULAR(RegisterQNSDKApplication_Reply, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(RegisterQNSDKApplication_Error, message, std::string, kMessageFieldNumber, 1);
ZRP_SINGULAR(UnregisterQNSDKApplication, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(QNSDKApplicationInfo, application_id, uint32_t, kApplicationIdFieldNumber, 1);
ZRP_SINGULAR(QNSDKApplicationInfo, description, qn::descriptors::data::QNSDKApplicationDescription, kDescriptionFieldNumber, 2);
ZRP_REPEATED(QNSDKApplicationInfo, device_ids, int32_t, kDeviceIdsFieldNumber, 3);
// The reply lists wrap the info records checked just above, so their element types are the
// generated info classes.
ZRP_REPEATED(GetQNSDKApplicationInfos_Reply, applications, qn::zrp::QNSDKApplicationInfo, kApplicationsFieldNumber, 1);

#undef ZRP_SINGULAR
#undef ZRP_REPEATED

// The oneof member and the case values the callers switch on.
static_assert(qn::zrp::FindServerSharedMemory_Reply::kValue7 == 7);
// For each oneof, protobuf generates a case enum inside the message class with one k<Member>
// constant equal to that member's field number. kValue7 must therefore be 7 and
// kPortableConfiguration 8, the values callers compare against when they switch on the case.
static_assert(qn::zrp::FindServerSharedMemory_Reply::kPortableConfiguration == 8);
// The not-set value takes its name from the oneof's name in upper case and is 0, which the case
// getter returns when neither member is set. This also pins the oneof's name to configuration.
static_assert(qn::zrp::FindServerSharedMemory_Reply::CONFIGURATION_NOT_SET == 0);
