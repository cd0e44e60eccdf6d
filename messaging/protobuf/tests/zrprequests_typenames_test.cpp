/*
 * Checks the generated lite message classes of the zrprequests schema against a hand-kept table of
 * class name, default instance and expected full type name. One test compares GetTypeName of each
 * default instance, and of a fresh instance made with New, against the expected name. Another
 * requires each default instance to serialize to no bytes. The third reads the generated header
 * through GeneratedClasses and requires the table to list exactly the classes defined there, once
 * each, with a fixed total. AllMessages builds the table once, and all three tests only read it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "temphome.h"
#include "zrprequests.pb.h"
#include "zrprequests_sources.h"

namespace {

// The name a message travels under is its full type name: a mistyped nesting or package would
// make the server (and our own receivers) see a different message.
struct TypeNameCase {
  // The C++ class name as spelled in the generated header, with a nested message joined to its
  // parent by an underscore (Ping_Reply). The coverage test compares it with GeneratedClasses'
  // output, so it holds the bare class name, without namespace.
  const char* className;
  // Points at the class's static default instance; the table does not own it and never deletes it.
  const google::protobuf::MessageLite* defaultInstance;
  // The expected full name: the package, then the enclosing messages and the message itself joined
  // by dots, as in qn.zrp.Ping.Reply for class Ping_Reply.
  const char* typeName;
};

// #cls stringizes the class token, so an entry's className cannot drift from the class whose
// default instance it holds; only the type name text is written by hand. Classes are looked up
// under qn::zrp, so only messages of that C++ namespace can be listed.
#define ZRP_TYPE(cls, name) TypeNameCase{#cls, &qn::zrp::cls::default_instance(), name}

// Every message of the schema: each family's request, then its nested answers, in the
// declared order.
const std::vector<TypeNameCase>& AllMessages() {
  // Built on the first call, from inside a test, and reused by every later call; as a
  // function-local static it is constructed once. Entries follow the schema's family order, but
  // the tests in this file check only membership, count and type names, not the order.
  static const std::vector<TypeNameCase> cases = {
      ZRP_TYPE(Ping, "qn.zrp.Ping"),
      ZRP_TYPE(Ping_Reply, "qn.zrp.Ping.Reply"),
      ZRP_TYPE(GetDataPath, "qn.zrp.GetDataPath"),
      ZRP_TYPE(GetDataPath_Reply, "qn.zrp.GetDataPath.Reply"),
      ZRP_TYPE(GetVersion, "qn.zrp.GetVersion"),
      ZRP_TYPE(GetVersion_Reply, "qn.zrp.GetVersion.Reply"),
      ZRP_TYPE(GetProtocolVersion, "qn.zrp.GetProtocolVersion"),
      ZRP_TYPE(GetProtocolVersion_Reply, "qn.zrp.GetProtocolVersion.Reply"),
      ZRP_TYPE(GetQNSDKCompatibilityVersion, "qn.zrp.GetQNSDKCompatibilityVersion"),
      ZRP_TYPE(GetQNSDKCompatibilityVersion_Reply, "qn.zrp.GetQNSDKCompatibilityVersion.Reply"),
      ZRP_TYPE(SetQNSDKCompatibilityVersion, "qn.zrp.SetQNSDKCompatibilityVersion"),
      ZRP_TYPE(SetQNSDKCompatibilityVersion_Reply, "qn.zrp.SetQNSDKCompatibilityVersion.Reply"),
      ZRP_TYPE(KillServer, "qn.zrp.KillServer"),
      ZRP_TYPE(KillServer_Reply, "qn.zrp.KillServer.Reply"),
      ZRP_TYPE(ConnectRemoteDevice, "qn.zrp.ConnectRemoteDevice"),
      ZRP_TYPE(ConnectRemoteDevice_Reply, "qn.zrp.ConnectRemoteDevice.Reply"),
      ZRP_TYPE(DisconnectRemoteDevice, "qn.zrp.DisconnectRemoteDevice"),
      ZRP_TYPE(DisconnectRemoteDevice_Reply, "qn.zrp.DisconnectRemoteDevice.Reply"),
      ZRP_TYPE(GetLogParameters, "qn.zrp.GetLogParameters"),
      ZRP_TYPE(GetLogParameters_Reply, "qn.zrp.GetLogParameters.Reply"),
      ZRP_TYPE(SetLogParameters, "qn.zrp.SetLogParameters"),
      ZRP_TYPE(SetLogParameters_Reply, "qn.zrp.SetLogParameters.Reply"),
      ZRP_TYPE(GetDeviceInfos, "qn.zrp.GetDeviceInfos"),
      ZRP_TYPE(GetDeviceInfos_Reply, "qn.zrp.GetDeviceInfos.Reply"),
      ZRP_TYPE(GetDeviceInfo, "qn.zrp.GetDeviceInfo"),
      ZRP_TYPE(GetDeviceInfo_Reply, "qn.zrp.GetDeviceInfo.Reply"),
      ZRP_TYPE(GetDeviceInfo_Error, "qn.zrp.GetDeviceInfo.Error"),
      ZRP_TYPE(GetDevicesOfType, "qn.zrp.GetDevicesOfType"),
      ZRP_TYPE(GetDevicesOfType_Reply, "qn.zrp.GetDevicesOfType.Reply"),
      ZRP_TYPE(GetChannelsOfType, "qn.zrp.GetChannelsOfType"),
      ZRP_TYPE(GetChannelsOfType_Reply, "qn.zrp.GetChannelsOfType.Reply"),
      ZRP_TYPE(GetChannelInfos, "qn.zrp.GetChannelInfos"),
      ZRP_TYPE(GetChannelInfos_Reply, "qn.zrp.GetChannelInfos.Reply"),
      ZRP_TYPE(GetChannelMappings, "qn.zrp.GetChannelMappings"),
      ZRP_TYPE(GetChannelMappings_Reply, "qn.zrp.GetChannelMappings.Reply"),
      ZRP_TYPE(GetAvailableDeviceApplications, "qn.zrp.GetAvailableDeviceApplications"),
      ZRP_TYPE(GetAvailableDeviceApplications_Reply, "qn.zrp.GetAvailableDeviceApplications.Reply"),
      ZRP_TYPE(LaunchDeviceApplication, "qn.zrp.LaunchDeviceApplication"),
      ZRP_TYPE(LaunchDeviceApplication_Reply, "qn.zrp.LaunchDeviceApplication.Reply"),
      ZRP_TYPE(LaunchDeviceApplication_Error, "qn.zrp.LaunchDeviceApplication.Error"),
      ZRP_TYPE(KillDeviceApplication, "qn.zrp.KillDeviceApplication"),
      ZRP_TYPE(KillDeviceApplication_Reply, "qn.zrp.KillDeviceApplication.Reply"),
      ZRP_TYPE(KillDeviceApplication_Error, "qn.zrp.KillDeviceApplication.Error"),
      ZRP_TYPE(AddChannelMappings, "qn.zrp.AddChannelMappings"),
      ZRP_TYPE(AddChannelMappings_Reply, "qn.zrp.AddChannelMappings.Reply"),
      ZRP_TYPE(AddChannelMappings_Error, "qn.zrp.AddChannelMappings.Error"),
      ZRP_TYPE(RemoveChannelMappings, "qn.zrp.RemoveChannelMappings"),
      ZRP_TYPE(RemoveChannelMappings_Reply, "qn.zrp.RemoveChannelMappings.Reply"),
      ZRP_TYPE(RemoveChannelMappings_Error, "qn.zrp.RemoveChannelMappings.Error"),
      ZRP_TYPE(ClearChannelMappings, "qn.zrp.ClearChannelMappings"),
      ZRP_TYPE(ClearChannelMappings_Reply, "qn.zrp.ClearChannelMappings.Reply"),
      ZRP_TYPE(GetDeviceRequestReplyAddress, "qn.zrp.GetDeviceRequestReplyAddress"),
      ZRP_TYPE(GetDeviceRequestReplyAddress_Reply, "qn.zrp.GetDeviceRequestReplyAddress.Reply"),
      ZRP_TYPE(PruneDevice, "qn.zrp.PruneDevice"),
      ZRP_TYPE(PruneDevice_Reply, "qn.zrp.PruneDevice.Reply"),
      ZRP_TYPE(PruneDevice_Error, "qn.zrp.PruneDevice.Error"),
      ZRP_TYPE(SetDevicePruneSettings, "qn.zrp.SetDevicePruneSettings"),
      ZRP_TYPE(SetDevicePruneSettings_Reply, "qn.zrp.SetDevicePruneSettings.Reply"),
      ZRP_TYPE(GetDevicePruneSettings, "qn.zrp.GetDevicePruneSettings"),
      ZRP_TYPE(GetDevicePruneSettings_Reply, "qn.zrp.GetDevicePruneSettings.Reply"),
      ZRP_TYPE(GetServerEventAddress, "qn.zrp.GetServerEventAddress"),
      ZRP_TYPE(GetServerEventAddress_Reply, "qn.zrp.GetServerEventAddress.Reply"),
      ZRP_TYPE(GetServerDataEventBroadcastAddress, "qn.zrp.GetServerDataEventBroadcastAddress"),
      ZRP_TYPE(GetServerDataEventBroadcastAddress_Reply, "qn.zrp.GetServerDataEventBroadcastAddress.Reply"),
      ZRP_TYPE(GetServerHeartbeatEventAddress, "qn.zrp.GetServerHeartbeatEventAddress"),
      ZRP_TYPE(GetServerHeartbeatEventAddress_Reply, "qn.zrp.GetServerHeartbeatEventAddress.Reply"),
      ZRP_TYPE(CreateServerDataEventListenerAddress, "qn.zrp.CreateServerDataEventListenerAddress"),
      ZRP_TYPE(CreateServerDataEventListenerAddress_Reply, "qn.zrp.CreateServerDataEventListenerAddress.Reply"),
      ZRP_TYPE(CreateServerSharedMemory, "qn.zrp.CreateServerSharedMemory"),
      ZRP_TYPE(CreateServerSharedMemory_Reply, "qn.zrp.CreateServerSharedMemory.Reply"),
      ZRP_TYPE(DeleteServerSharedMemory, "qn.zrp.DeleteServerSharedMemory"),
      ZRP_TYPE(DeleteServerSharedMemory_Reply, "qn.zrp.DeleteServerSharedMemory.Reply"),
      ZRP_TYPE(FindServerSharedMemory, "qn.zrp.FindServerSharedMemory"),
      ZRP_TYPE(FindServerSharedMemory_Reply, "qn.zrp.FindServerSharedMemory.Reply"),
      ZRP_TYPE(ResizeServerSharedMemory, "qn.zrp.ResizeServerSharedMemory"),
      ZRP_TYPE(ResizeServerSharedMemory_Reply, "qn.zrp.ResizeServerSharedMemory.Reply"),
      ZRP_TYPE(SetPortableSharedMemoryConfiguration, "qn.zrp.SetPortableSharedMemoryConfiguration"),
      ZRP_TYPE(SetPortableSharedMemoryConfiguration_Reply, "qn.zrp.SetPortableSharedMemoryConfiguration.Reply"),
      ZRP_TYPE(ClearPortableSharedMemoryConfiguration, "qn.zrp.ClearPortableSharedMemoryConfiguration"),
      ZRP_TYPE(ClearPortableSharedMemoryConfiguration_Reply, "qn.zrp.ClearPortableSharedMemoryConfiguration.Reply"),
      ZRP_TYPE(GetPortableSharedMemoryConfiguration, "qn.zrp.GetPortableSharedMemoryConfiguration"),
      ZRP_TYPE(GetPortableSharedMemoryConfiguration_Reply, "qn.zrp.GetPortableSharedMemoryConfiguration.Reply"),
      ZRP_TYPE(GetPortableSharedMemoryConfiguration_NotPortable, "qn.zrp.GetPortableSharedMemoryConfiguration.NotPortable"),
      ZRP_TYPE(MapRemotePort, "qn.zrp.MapRemotePort"),
      ZRP_TYPE(MapRemotePort_Reply, "qn.zrp.MapRemotePort.Reply"),
      ZRP_TYPE(RegisterSparseDevice, "qn.zrp.RegisterSparseDevice"),
      ZRP_TYPE(RegisterSparseDevice_Reply, "qn.zrp.RegisterSparseDevice.Reply"),
      ZRP_TYPE(RegisterSparseDeviceChannels, "qn.zrp.RegisterSparseDeviceChannels"),
      ZRP_TYPE(RegisterSparseDeviceChannels_Reply, "qn.zrp.RegisterSparseDeviceChannels.Reply"),
      ZRP_TYPE(ReportSparseDeviceInitialized, "qn.zrp.ReportSparseDeviceInitialized"),
      ZRP_TYPE(ReportSparseDeviceInitialized_Reply, "qn.zrp.ReportSparseDeviceInitialized.Reply"),
      ZRP_TYPE(UnregisterSparseDevice, "qn.zrp.UnregisterSparseDevice"),
      ZRP_TYPE(UnregisterSparseDevice_Reply, "qn.zrp.UnregisterSparseDevice.Reply"),
      ZRP_TYPE(UnregisterSparseDeviceChannels, "qn.zrp.UnregisterSparseDeviceChannels"),
      ZRP_TYPE(UnregisterSparseDeviceChannels_Reply, "qn.zrp.UnregisterSparseDeviceChannels.Reply"),
      ZRP_TYPE(SparseDeviceStatsUpdate, "qn.zrp.SparseDeviceStatsUpdate"),
      ZRP_TYPE(SparseDeviceStatsUpdate_Reply, "qn.zrp.SparseDeviceStatsUpdate.Reply"),
      ZRP_TYPE(SparseDeviceStatsUpdate_Error, "qn.zrp.SparseDeviceStatsUpdate.Error"),
      ZRP_TYPE(SendSparseDeviceEvent, "qn.zrp.SendSparseDeviceEvent"),
      ZRP_TYPE(SendSparseDeviceEvent_Reply, "qn.zrp.SendSparseDeviceEvent.Reply"),
      ZRP_TYPE(SendSparseDeviceEvent_Error, "qn.zrp.SendSparseDeviceEvent.Error"),
      ZRP_TYPE(GetRecordingStatus, "qn.zrp.GetRecordingStatus"),
      ZRP_TYPE(GetRecordingStatus_Reply, "qn.zrp.GetRecordingStatus.Reply"),
      ZRP_TYPE(GetPlaybackStatus, "qn.zrp.GetPlaybackStatus"),
      ZRP_TYPE(GetPlaybackStatus_Reply, "qn.zrp.GetPlaybackStatus.Reply"),
      ZRP_TYPE(GetRecordingArchivePath, "qn.zrp.GetRecordingArchivePath"),
      ZRP_TYPE(GetRecordingArchivePath_Reply, "qn.zrp.GetRecordingArchivePath.Reply"),
      ZRP_TYPE(GetPlaybackArchivePath, "qn.zrp.GetPlaybackArchivePath"),
      ZRP_TYPE(GetPlaybackArchivePath_Reply, "qn.zrp.GetPlaybackArchivePath.Reply"),
      ZRP_TYPE(StartRecording, "qn.zrp.StartRecording"),
      ZRP_TYPE(StartRecording_Reply, "qn.zrp.StartRecording.Reply"),
      ZRP_TYPE(StartRecording_Error, "qn.zrp.StartRecording.Error"),
      ZRP_TYPE(StopRecording, "qn.zrp.StopRecording"),
      ZRP_TYPE(StopRecording_Reply, "qn.zrp.StopRecording.Reply"),
      ZRP_TYPE(StopRecording_Error, "qn.zrp.StopRecording.Error"),
      ZRP_TYPE(LoadPlaybackArchive, "qn.zrp.LoadPlaybackArchive"),
      ZRP_TYPE(LoadPlaybackArchive_Reply, "qn.zrp.LoadPlaybackArchive.Reply"),
      ZRP_TYPE(LoadPlaybackArchive_Error, "qn.zrp.LoadPlaybackArchive.Error"),
      ZRP_TYPE(UnloadPlaybackArchive, "qn.zrp.UnloadPlaybackArchive"),
      ZRP_TYPE(UnloadPlaybackArchive_Reply, "qn.zrp.UnloadPlaybackArchive.Reply"),
      ZRP_TYPE(UnloadPlaybackArchive_Error, "qn.zrp.UnloadPlaybackArchive.Error"),
      ZRP_TYPE(StartPlayback, "qn.zrp.StartPlayback"),
      ZRP_TYPE(StartPlayback_Reply, "qn.zrp.StartPlayback.Reply"),
      ZRP_TYPE(StartPlayback_Error, "qn.zrp.StartPlayback.Error"),
      ZRP_TYPE(StopPlayback, "qn.zrp.StopPlayback"),
      ZRP_TYPE(StopPlayback_Reply, "qn.zrp.StopPlayback.Reply"),
      ZRP_TYPE(StopPlayback_Error, "qn.zrp.StopPlayback.Error"),
      ZRP_TYPE(GetDeviceStats, "qn.zrp.GetDeviceStats"),
      ZRP_TYPE(GetDeviceStats_Reply, "qn.zrp.GetDeviceStats.Reply"),
      ZRP_TYPE(GetDeviceStats_Error, "qn.zrp.GetDeviceStats.Error"),
      ZRP_TYPE(EnableAutomaticStatsCollection, "qn.zrp.EnableAutomaticStatsCollection"),
      ZRP_TYPE(EnableAutomaticStatsCollection_Reply, "qn.zrp.EnableAutomaticStatsCollection.Reply"),
      ZRP_TYPE(EnableAutomaticStatsCollection_Error, "qn.zrp.EnableAutomaticStatsCollection.Error"),
      ZRP_TYPE(ResendLatestChannelData, "qn.zrp.ResendLatestChannelData"),
      ZRP_TYPE(ResendLatestChannelData_Reply, "qn.zrp.ResendLatestChannelData.Reply"),
      ZRP_TYPE(GetLatestChannelData, "qn.zrp.GetLatestChannelData"),
      ZRP_TYPE(GetLatestChannelData_Reply, "qn.zrp.GetLatestChannelData.Reply"),
      ZRP_TYPE(SetAbsoluteChannelData, "qn.zrp.SetAbsoluteChannelData"),
      ZRP_TYPE(SetAbsoluteChannelData_Reply, "qn.zrp.SetAbsoluteChannelData.Reply"),
      ZRP_TYPE(SetAbsoluteChannelData_Error, "qn.zrp.SetAbsoluteChannelData.Error"),
      ZRP_TYPE(GetAbsoluteChannelData, "qn.zrp.GetAbsoluteChannelData"),
      ZRP_TYPE(GetAbsoluteChannelData_Reply, "qn.zrp.GetAbsoluteChannelData.Reply"),
      ZRP_TYPE(GetAbsoluteChannelData_Error, "qn.zrp.GetAbsoluteChannelData.Error"),
      ZRP_TYPE(ResetAbsoluteChannelData, "qn.zrp.ResetAbsoluteChannelData"),
      ZRP_TYPE(ResetAbsoluteChannelData_Reply, "qn.zrp.ResetAbsoluteChannelData.Reply"),
      ZRP_TYPE(ResetAbsoluteChannelData_Error, "qn.zrp.ResetAbsoluteChannelData.Error"),
      ZRP_TYPE(RegisterDeviceApplication, "qn.zrp.RegisterDeviceApplication"),
      ZRP_TYPE(RegisterDeviceApplication_Reply, "qn.zrp.RegisterDeviceApplication.Reply"),
      ZRP_TYPE(RegisterDeviceApplication_Error, "qn.zrp.RegisterDeviceApplication.Error"),
      ZRP_TYPE(ReportDeviceApplicationInitialized, "qn.zrp.ReportDeviceApplicationInitialized"),
      ZRP_TYPE(ReportDeviceApplicationInitialized_Reply, "qn.zrp.ReportDeviceApplicationInitialized.Reply"),
      ZRP_TYPE(ReportDeviceApplicationInitialized_Error, "qn.zrp.ReportDeviceApplicationInitialized.Error"),
      ZRP_TYPE(UnregisterDeviceApplication, "qn.zrp.UnregisterDeviceApplication"),
      ZRP_TYPE(UnregisterDeviceApplication_Reply, "qn.zrp.UnregisterDeviceApplication.Reply"),
      ZRP_TYPE(DeviceApplicationInfo, "qn.zrp.DeviceApplicationInfo"),
      ZRP_TYPE(GetDeviceApplicationInfos, "qn.zrp.GetDeviceApplicationInfos"),
      ZRP_TYPE(GetDeviceApplicationInfos_Reply, "qn.zrp.GetDeviceApplicationInfos.Reply"),
      ZRP_TYPE(GetDevicePropertyInfo, "qn.zrp.GetDevicePropertyInfo"),
      ZRP_TYPE(GetDevicePropertyInfo_Reply, "qn.zrp.GetDevicePropertyInfo.Reply"),
      ZRP_TYPE(GetDevicePropertyInfo_Error, "qn.zrp.GetDevicePropertyInfo.Error"),
      ZRP_TYPE(RegisterQNSDKApplication, "qn.zrp.RegisterQNSDKApplication"),
      ZRP_TYPE(RegisterQNSDKApplication_Reply, "qn.zrp.RegisterQNSDKApplication.Reply"),
      ZRP_TYPE(RegisterQNSDKApplication_Error, "qn.zrp.RegisterQNSDKApplication.Error"),
      ZRP_TYPE(UnregisterQNSDKApplication, "qn.zrp.UnregisterQNSDKApplication"),
      ZRP_TYPE(UnregisterQNSDKApplication_Reply, "qn.zrp.UnregisterQNSDKApplication.Reply"),
      ZRP_TYPE(QNSDKApplicationInfo, "qn.zrp.QNSDKApplicationInfo"),
      ZRP_TYPE(GetQNSDKApplicationInfos, "qn.zrp.GetQNSDKApplicationInfos"),
      ZRP_TYPE(GetQNSDKApplicationInfos_Reply, "qn.zrp.GetQNSDKApplicationInfos.Reply"),
  };
  // A reference to the one static table, so each loop iterates it without copying the entries.
  return cases;
}

#undef ZRP_TYPE

}  // namespace

// Lite messages report their name through GetTypeName, without descriptors, so this name is the
// one that has to match. Example: the Ping_Reply entry requires qn.zrp.Ping.Reply from both the
// default instance and a new instance.
TEST(ZrpRequestsTypeNamesTest, EveryMessageReportsItsFullTypeName) {
  for (const TypeNameCase& c : AllMessages()) {
    // Tags each failure inside the loop with the entry's class name; all entries run in one test,
    // and a bare mismatch would not say which message failed.
    SCOPED_TRACE(c.className);
    // EXPECT rather than ASSERT, so one wrong name does not hide the entries after it.
    EXPECT_EQ(c.defaultInstance->GetTypeName(), c.typeName);
    // New creates a separate heap instance of the same class, owned by the caller; the unique_ptr
    // deletes it at the end of the iteration. This checks that New yields the same class, not only
    // that the static instance is named right.
    const std::unique_ptr<google::protobuf::MessageLite> fresh(c.defaultInstance->New());
    EXPECT_EQ(fresh->GetTypeName(), c.typeName);
  }
}

// No field of the schema has a default that is written, and the one oneof starts empty, so
// every default instance is an empty payload.
TEST(ZrpRequestsTypeNamesTest, EveryDefaultInstanceIsEmptyOnTheWire) {
  for (const TypeNameCase& c : AllMessages()) {
    SCOPED_TRACE(c.className);
    // SerializePartialAsString skips the required-field check that SerializeAsString applies, so a
    // message with unset required fields still yields its bytes instead of failing. An empty
    // string means no field, oneof member or unknown field would be written.
    EXPECT_EQ(c.defaultInstance->SerializePartialAsString(), "");
  }
}

// The walk above covers every class protoc generated from the schema, and nothing else.
TEST(ZrpRequestsTypeNamesTest, WalkCoversEveryGeneratedClass) {
  // The generated header's path comes from the ZRPREQUESTS_HEADER_PATH macro, which this file uses
  // but does not define.
  const std::string header = testsupport::ReadFileText(ZRPREQUESTS_HEADER_PATH);
  // An unreadable or empty file stops this test here. Going on would compare against an empty list
  // and report every walked class as not generated.
  ASSERT_FALSE(header.empty()) << ZRPREQUESTS_HEADER_PATH;
  // Class names in the order the header defines them; repeats are kept in this list.
  const std::vector<std::string> generatedList = zrptest::GeneratedClasses(header);
  const std::set<std::string> generated(generatedList.begin(), generatedList.end());
  // The set drops repeats, so a set smaller than the list means some class name occurs twice. For
  // example, the list {A, B, A} gives a set of 2 against a list of 3.
  EXPECT_EQ(generated.size(), generatedList.size()) << "a class is defined twice";

  // The table's class names. The set also supplies the sorted range that set_difference needs.
  std::set<std::string> walked;
  for (const TypeNameCase& c : AllMessages()) {
    // insert reports false in .second when the name is already present, so a class listed twice in
    // the table is named in the failure.
    EXPECT_TRUE(walked.insert(c.className).second) << c.className << " listed twice";
  }
  // Pins the total: adding or removing a message in the schema needs a table entry and a new
  // number here, even when both set differences below pass.
  EXPECT_EQ(walked.size(), 168u);

  std::vector<std::string> onlyGenerated, onlyWalked;
  // set_difference needs both ranges sorted by the same order; std::set iterates in ascending
  // string order, so the sets are passed directly. Classes defined in the header but missing from
  // the table land here: a new message Foo with a nested Reply and no table rows gives
  // onlyGenerated = {Foo, Foo_Reply}.
  std::set_difference(generated.begin(), generated.end(), walked.begin(), walked.end(),
                      std::back_inserter(onlyGenerated));
  // The reverse direction: table entries whose class GeneratedClasses did not find in the header.
  std::set_difference(walked.begin(), walked.end(), generated.begin(), generated.end(),
                      std::back_inserter(onlyWalked));
  // PrintToString formats the whole vector with gtest's printer, so one failure lists every
  // missing name at once.
  EXPECT_TRUE(onlyGenerated.empty()) << "not walked: " << ::testing::PrintToString(onlyGenerated);
  EXPECT_TRUE(onlyWalked.empty()) << "not generated: " << ::testing::PrintToString(onlyWalked);
}
