/*
 * Checks that the server request schema text and the generated header both keep one fixed sequence
 * of top-level messages, using the text readers DeclaredMessages and GeneratedClasses.
 * DeclaredOrder is the single source for both checks. The first test compares it with the parsed
 * schema, position by position. The second derives the expected class list from it, with each
 * family's nested classes (Family_Nested) placed before the family itself. The third feeds a small
 * hand-written schema to show what the declaration reader must ignore. File paths come from the
 * ZRPREQUESTS_PROTO_PATH and ZRPREQUESTS_HEADER_PATH macros.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temphome.h"
#include "zrprequests_sources.h"

namespace {

// One top-level message: its name and the names of its directly nested messages, in the order they
// are declared.
struct FamilyCase {
  const char* name;
  std::vector<std::string> nested;  // in declaration order; empty for the two records
};

// The declaration order of the server request schema. It is not the order of subjects (the
// statistics families sit between playback and channel data, the device property catalogue
// near the end) and default instances are built in it, so it is checked as a whole.
const std::vector<FamilyCase>& DeclaredOrder() {
  // A function-local static, built on first use and shared by both tests through a const
  // reference.
  static const std::vector<FamilyCase> order = {
      {"Ping", {"Reply"}},
      {"GetDataPath", {"Reply"}},
      {"GetVersion", {"Reply"}},
      {"GetProtocolVersion", {"Reply"}},
      {"GetQNSDKCompatibilityVersion", {"Reply"}},
      {"SetQNSDKCompatibilityVersion", {"Reply"}},
      {"KillServer", {"Reply"}},
      {"ConnectRemoteDevice", {"Reply"}},
      {"DisconnectRemoteDevice", {"Reply"}},
      {"GetLogParameters", {"Reply"}},
      {"SetLogParameters", {"Reply"}},
      {"GetDeviceInfos", {"Reply"}},
      {"GetDeviceInfo", {"Reply", "Error"}},
      {"GetDevicesOfType", {"Reply"}},
      {"GetChannelsOfType", {"Reply"}},
      {"GetChannelInfos", {"Reply"}},
      {"GetChannelMappings", {"Reply"}},
      {"GetAvailableDeviceApplications", {"Reply"}},
      {"LaunchDeviceApplication", {"Reply", "Error"}},
      {"KillDeviceApplication", {"Reply", "Error"}},
      {"AddChannelMappings", {"Reply", "Error"}},
      {"RemoveChannelMappings", {"Reply", "Error"}},
      {"ClearChannelMappings", {"Reply"}},
      {"GetDeviceRequestReplyAddress", {"Reply"}},
      {"PruneDevice", {"Reply", "Error"}},
      {"SetDevicePruneSettings", {"Reply"}},
      {"GetDevicePruneSettings", {"Reply"}},
      {"GetServerEventAddress", {"Reply"}},
      {"GetServerDataEventBroadcastAddress", {"Reply"}},
      {"GetServerHeartbeatEventAddress", {"Reply"}},
      {"CreateServerDataEventListenerAddress", {"Reply"}},
      {"CreateServerSharedMemory", {"Reply"}},
      {"DeleteServerSharedMemory", {"Reply"}},
      {"FindServerSharedMemory", {"Reply"}},
      {"ResizeServerSharedMemory", {"Reply"}},
      {"SetPortableSharedMemoryConfiguration", {"Reply"}},
      {"ClearPortableSharedMemoryConfiguration", {"Reply"}},
      {"GetPortableSharedMemoryConfiguration", {"Reply", "NotPortable"}},
      {"MapRemotePort", {"Reply"}},
      {"RegisterSparseDevice", {"Reply"}},
      {"RegisterSparseDeviceChannels", {"Reply"}},
      {"ReportSparseDeviceInitialized", {"Reply"}},
      {"UnregisterSparseDevice", {"Reply"}},
      {"UnregisterSparseDeviceChannels", {"Reply"}},
      {"SparseDeviceStatsUpdate", {"Reply", "Error"}},
      {"SendSparseDeviceEvent", {"Reply", "Error"}},
      {"GetRecordingStatus", {"Reply"}},
      {"GetPlaybackStatus", {"Reply"}},
      {"GetRecordingArchivePath", {"Reply"}},
      {"GetPlaybackArchivePath", {"Reply"}},
      {"StartRecording", {"Reply", "Error"}},
      {"StopRecording", {"Reply", "Error"}},
      {"LoadPlaybackArchive", {"Reply", "Error"}},
      {"UnloadPlaybackArchive", {"Reply", "Error"}},
      {"StartPlayback", {"Reply", "Error"}},
      {"StopPlayback", {"Reply", "Error"}},
      {"GetDeviceStats", {"Reply", "Error"}},
      {"EnableAutomaticStatsCollection", {"Reply", "Error"}},
      {"ResendLatestChannelData", {"Reply"}},
      {"GetLatestChannelData", {"Reply"}},
      {"SetAbsoluteChannelData", {"Reply", "Error"}},
      {"GetAbsoluteChannelData", {"Reply", "Error"}},
      {"ResetAbsoluteChannelData", {"Reply", "Error"}},
      {"RegisterDeviceApplication", {"Reply", "Error"}},
      {"ReportDeviceApplicationInitialized", {"Reply", "Error"}},
      {"UnregisterDeviceApplication", {"Reply"}},
      {"DeviceApplicationInfo", {}},
      {"GetDeviceApplicationInfos", {"Reply"}},
      {"GetDevicePropertyInfo", {"Reply", "Error"}},
      {"RegisterQNSDKApplication", {"Reply", "Error"}},
      {"UnregisterQNSDKApplication", {"Reply"}},
      {"QNSDKApplicationInfo", {}},
      {"GetQNSDKApplicationInfos", {"Reply"}},
  };
  return order;
}

}  // namespace

TEST(ZrpRequestsOrderTest, SchemaDeclaresTopLevelMessagesInOrder) {
  const std::string proto = testsupport::ReadFileText(ZRPREQUESTS_PROTO_PATH);
  // Empty text means the file could not be read. The test stops here, printing the path, rather
  // than reporting misleading count mismatches.
  ASSERT_FALSE(proto.empty()) << ZRPREQUESTS_PROTO_PATH;
  const std::vector<zrptest::DeclaredMessage> declared = zrptest::DeclaredMessages(proto);
  const std::vector<FamilyCase>& expected = DeclaredOrder();
  // Both sizes are asserted before the loop, so indexing declared[i] with expected's bounds stays
  // in range.
  ASSERT_EQ(declared.size(), 73u);
  ASSERT_EQ(expected.size(), 73u);
  for (size_t i = 0; i < expected.size(); ++i) {
    // Positions are reported 1-based, together with the expected name, so a failure points
    // straight at the family that moved.
    SCOPED_TRACE("position " + std::to_string(i + 1) + ": " + expected[i].name);
    EXPECT_EQ(declared[i].name, expected[i].name);
    // The nested lists are compared as whole vectors, so a nested message that is reordered,
    // missing or extra fails the check.
    EXPECT_EQ(declared[i].nested, expected[i].nested);
  }
}

// The library is built from that text: protoc defines each family's nested classes right
// before the family, so the generated header must list the classes in exactly this sequence.
TEST(ZrpRequestsOrderTest, GeneratedClassesFollowTheDeclaredOrder) {
  const std::string header = testsupport::ReadFileText(ZRPREQUESTS_HEADER_PATH);
  ASSERT_FALSE(header.empty()) << ZRPREQUESTS_HEADER_PATH;
  std::vector<std::string> expected;
  for (const FamilyCase& family : DeclaredOrder()) {
    // For example, GetDeviceInfo contributes GetDeviceInfo_Reply, GetDeviceInfo_Error and then
    // GetDeviceInfo, while DeviceApplicationInfo contributes only its own name.
    for (const std::string& nested : family.nested) expected.push_back(std::string(family.name) + "_" + nested);
    expected.push_back(family.name);
  }
  // Comparing the whole vector catches a class that is out of place, missing or extra anywhere in
  // the header.
  EXPECT_EQ(zrptest::GeneratedClasses(header), expected);
}

// The reader of the schema text must not be fooled by what the text contains besides
// declarations: fields named "message", comments, enums and oneofs.
TEST(ZrpRequestsOrderTest, DeclarationReaderSkipsWhatIsNotAMessage) {
  // Each line tests one trap: commented-out declarations, a quoted import, a field named message,
  // enum and oneof braces, and a message nested two levels deep.
  const std::string text =
      "// message Commented {\n"
      "/* message Blocked { } */\n"
      "import \"message.proto\";\n"
      "message A {\n"
      "  enum E { X = 1; }\n"
      "  required string message = 1;\n"
      "  oneof o { bool b = 2; }\n"
      "  message Reply { message Deeper { } }\n"
      "  message Error { required string message = 1; }\n"
      "}\n"
      "message B {}\n";
  const std::vector<zrptest::DeclaredMessage> declared = zrptest::DeclaredMessages(text);
  // Only A and B count: the commented and quoted "message" words never become declarations.
  ASSERT_EQ(declared.size(), 2u);
  EXPECT_EQ(declared[0].name, "A");
  // Deeper sits two levels down, so it is not listed; only A's direct children are.
  EXPECT_EQ(declared[0].nested, (std::vector<std::string>{"Reply", "Error"}));
  EXPECT_EQ(declared[1].name, "B");
  EXPECT_TRUE(declared[1].nested.empty());
}
