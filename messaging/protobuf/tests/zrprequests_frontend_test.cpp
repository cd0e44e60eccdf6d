/*
 * Checks qn::zrp requests and replies the way a front end uses them, comparing the generated
 * protobuf encoding with bytes written field by field through WireEncoder. The first test builds
 * each request with Built, whose lambda fills the fields. It asserts IsInitialized so that every
 * required field is present, then compares hex renderings of SerializeAsString and the encoder's
 * Bytes. The reply tests go the other way: they hand-encode a server answer, parse it with
 * ParseFromString, which also fails when a required field is missing, and read the values back.
 * The last test checks that each text Error stays incomplete until its field 1 arrives, even as an
 * empty string.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wireencoder.h"
#include "zrprequests.pb.h"
#include "zrprequests_records.h"

using google::protobuf::MessageLite;
using testsupport::HexBytes;
using zrptest::Built;
using zrptest::WireEncoder;

namespace {

// Pairs a built request with the encoder that holds the exact bytes it must serialise to. The
// request is held through the MessageLite base so that one array can hold every message type, and
// it is const so the loop can only read it.
struct RequestCase {
  std::shared_ptr<const MessageLite> request;
  WireEncoder expected;
};

}  // namespace

// Every request the front end sends, filled the way its commands fill it (all required fields,
// and the optional device names set, empty when the user named none), against bytes of our
// own encoder.
TEST(ZrpRequestsFrontEndTest, RequestsAsTheFrontEndBuildsThem) {
  using namespace qn::zrp;
  // Requests with no fields set expect an empty WireEncoder, so they must serialise to zero bytes.
  // The comparison is on raw bytes, so each encoder must list its fields in the order the
  // generated code writes them, which here is ascending field number.
  const RequestCase cases[] = {
      {Built<GetServerEventAddress>([](auto&) {}), WireEncoder()},
      {Built<KillServer>([](auto&) {}), WireEncoder()},
      {Built<ConnectRemoteDevice>([](auto& m) {
         // The remote device is a plain string in field 1 and is written verbatim as a
         // length-delimited field.
         m.set_remote_device("192.168.1.20:5555");
         // 17976 lies between 2^14 and 2^21, so its varint needs three seven-bit groups after the
         // field 2 tag.
         m.set_remote_port(17976);
       }),
       WireEncoder().String(1, "192.168.1.20:5555").Varint(2, 17976)},
      {Built<DisconnectRemoteDevice>([](auto& m) { m.set_remote_device("QN1SERIAL"); }),
       WireEncoder().String(1, "QN1SERIAL")},
      {Built<GetDeviceInfos>([](auto&) {}), WireEncoder()},
      {Built<GetDeviceInfo>([](auto& m) { m.set_device_name("head"); }), WireEncoder().String(1, "head")},
      {Built<GetDevicesOfType>([](auto& m) { m.set_device_type("Sparse"); }), WireEncoder().String(1, "Sparse")},
      {Built<GetChannelInfos>([](auto&) {}), WireEncoder()},
      {Built<GetChannelMappings>([](auto&) {}), WireEncoder()},
      {Built<GetAvailableDeviceApplications>([](auto&) {}), WireEncoder()},
      {Built<LaunchDeviceApplication>([](auto& m) {
         m.set_application_name("eyes");
         m.set_label_override("left eye");
         // A true bool goes out as the varint 1, hence Varint(3, 1) in the expected bytes.
         m.set_no_auto_mapping(true);
       }),
       WireEncoder().String(1, "eyes").String(2, "left eye").Varint(3, 1)},
      {Built<KillDeviceApplication>([](auto& m) { m.set_application_id(4000000000u); }),
       WireEncoder().Varint(1, 4000000000u)},
      {Built<AddChannelMappings>([](auto& m) {
         // Each add_mappings entry becomes its own length-delimited field 1 entry, in call order,
         // so swapping the two pairs would change the expected bytes.
         auto* first = m.add_mappings();
         first->set_device_name("head");
         first->set_channel_name("pose");
         auto* second = m.add_mappings();
         second->set_device_name("eyes");
         second->set_channel_name("gaze");
       }),
       WireEncoder().Message(1, zrptest::PairRecord("head", "pose")).Message(1, zrptest::PairRecord("eyes", "gaze"))},
      {Built<RemoveChannelMappings>([](auto& m) {
         auto* pair = m.add_mappings();
         pair->set_device_name("head");
         pair->set_channel_name("pose");
       }),
       WireEncoder().Message(1, zrptest::PairRecord("head", "pose"))},
      {Built<ClearChannelMappings>([](auto&) {}), WireEncoder()},
      {Built<GetDeviceRequestReplyAddress>([](auto& m) {
         m.set_device_name("head");
         // value_2 is set explicitly to false, and an explicitly set optional bool is still
         // serialised, which is why the expected bytes end with Varint(2, 0).
         m.set_value_2(false);
       }),
       WireEncoder().String(1, "head").Varint(2, 0)},
      {Built<PruneDevice>([](auto& m) { m.set_device_name("head"); }), WireEncoder().String(1, "head")},
      {Built<SetDevicePruneSettings>([](auto& m) {
         m.set_spinup_ms(30000);
         // A heartbeat of 0 still appears as Varint(2, 0): the field is written because it was
         // set, not because it is non-zero.
         m.set_heartbeat_ms(0);
       }),
       WireEncoder().Varint(1, 30000).Varint(2, 0)},
      {Built<GetDevicePruneSettings>([](auto&) {}), WireEncoder()},
      {Built<GetRecordingStatus>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<GetPlaybackStatus>([](auto& m) { m.set_device_name("player"); }), WireEncoder().String(1, "player")},
      {Built<GetRecordingArchivePath>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<GetPlaybackArchivePath>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<StartRecording>([](auto& m) {
         m.set_archive_path("/tmp/take1.rec");
         // The empty device name is set rather than left unset, as the front end does when no
         // device is named. An empty string that has been set still costs a tag and a zero length,
         // as String(2, "") shows.
         m.set_device_name("");
       }),
       WireEncoder().String(1, "/tmp/take1.rec").String(2, "")},
      {Built<StopRecording>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<LoadPlaybackArchive>([](auto& m) {
         m.set_archive_path("/tmp/take1.rec");
         m.set_device_name("player");
       }),
       WireEncoder().String(1, "/tmp/take1.rec").String(2, "player")},
      {Built<UnloadPlaybackArchive>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<StartPlayback>([](auto& m) {
         m.set_archive_path("/tmp/take1.rec");
         m.set_device_name("");
       }),
       WireEncoder().String(1, "/tmp/take1.rec").String(2, "")},
      {Built<StopPlayback>([](auto& m) { m.set_device_name(""); }), WireEncoder().String(1, "")},
      {Built<GetDeviceStats>([](auto& m) {
         // Repeated strings become one field 1 entry per name, in insertion order.
         m.add_device_names("head");
         m.add_device_names("eyes");
       }),
       WireEncoder().String(1, "head").String(1, "eyes")},
      {Built<EnableAutomaticStatsCollection>([](auto& m) { m.set_enable(true); }), WireEncoder().Varint(1, 1)},
      {Built<GetLatestChannelData>([](auto& m) {
         m.add_channel_names("pose");
         m.add_channel_names("gaze");
       }),
       WireEncoder().String(1, "pose").String(1, "gaze")},
      {Built<SetAbsoluteChannelData>([](auto& m) {
         // mutable_data creates the nested record on first use, so it is written as field 1.
         // NamedChannelDataRecord must produce the same nested bytes for the comparison to pass.
         auto* data = m.mutable_data();
         data->set_channel_name("pose");
         data->set_message_type("qn.math.QNVec3f");
         // The explicit length of 5 is needed because the bytes contain a zero; building the
         // string from the literal alone would stop at that byte.
         data->set_message_data(std::string("\x0d\x00\x00\x80\x3f", 5));
         // Fields 2 and 3 are left unset, so nothing is written between the nested record in field
         // 1 and this flag in field 4.
         m.set_value_4(false);
       }),
       WireEncoder()
           .Message(1, zrptest::NamedChannelDataRecord("pose", "qn.math.QNVec3f", std::string("\x0d\x00\x00\x80\x3f", 5)))
           .Varint(4, 0)},
      {Built<GetAbsoluteChannelData>([](auto& m) { m.set_channel_name("pose"); }), WireEncoder().String(1, "pose")},
      {Built<ResetAbsoluteChannelData>([](auto& m) { m.set_channel_name("pose"); }), WireEncoder().String(1, "pose")},
      {Built<GetDeviceApplicationInfos>([](auto&) {}), WireEncoder()},
      {Built<GetDevicePropertyInfo>([](auto&) {}), WireEncoder()},
      {Built<GetQNSDKApplicationInfos>([](auto&) {}), WireEncoder()},
  };
  for (const auto& c : cases) {
    // Every case runs through one loop, so the trace tags any failure with the message's type
    // name.
    SCOPED_TRACE(c.request->GetTypeName());
    // ASSERT ends the test at the first incomplete request and prints the names of the missing
    // required fields.
    ASSERT_TRUE(c.request->IsInitialized()) << c.request->InitializationErrorString();
    // Both sides go through HexBytes so that a mismatch prints readable byte listings rather than
    // raw binary.
    EXPECT_EQ(HexBytes(c.request->SerializeAsString()), HexBytes(c.expected.Bytes()));
  }
}

// The answers the front end reads, fully set, as a server would send them: each must parse with
// the initialization check and give the front end the values it prints or acts on.
TEST(ZrpRequestsFrontEndTest, ChannelAndDeviceListings) {
  // ChannelInfoRecord is given only an id, a name and a flag, so the label "gaze label" and type
  // "Vec3" checked below are values that record writes itself.
  qn::zrp::GetChannelInfos_Reply channels;
  ASSERT_TRUE(channels.ParseFromString(WireEncoder()
                                           .Message(1, zrptest::ChannelInfoRecord(1, "pose", false))
                                           .Message(1, zrptest::ChannelInfoRecord(-2, "gaze", true))
                                           .Bytes()));
  ASSERT_EQ(channels.channels_size(), 2);
  EXPECT_EQ(channels.channels(0).name(), "pose");
  EXPECT_FALSE(channels.channels(0).value_8());
  // A negative id must survive the round trip unchanged.
  EXPECT_EQ(channels.channels(1).id(), -2);
  EXPECT_EQ(channels.channels(1).label(), "gaze label");
  EXPECT_EQ(channels.channels(1).type(), "Vec3");
  EXPECT_TRUE(channels.channels(1).value_8());

  // DeviceInfoRecord gets an id, a name, two application ids and a flag, yet the checks expect two
  // producer channels and an observer channel "audio"; those lists come from what the record
  // itself writes.
  qn::zrp::GetDeviceInfos_Reply devices;
  ASSERT_TRUE(devices.ParseFromString(WireEncoder()
                                          .Message(1, zrptest::DeviceInfoRecord(7, "head", 3, 0, true))
                                          .Message(1, zrptest::DeviceInfoRecord(8, "eyes", 0, 4000000000u, false))
                                          .Bytes()));
  ASSERT_EQ(devices.devices_size(), 2);
  EXPECT_EQ(devices.devices(0).producer_channels_size(), 2);
  EXPECT_EQ(devices.devices(0).producer_channels(1), "eyes");
  EXPECT_EQ(devices.devices(0).device_application_id(), 3u);
  EXPECT_TRUE(devices.devices(0).value_8());
  // 4000000000 is above the signed 32-bit range and must read back unchanged as the QNSDK
  // application id.
  EXPECT_EQ(devices.devices(1).qnsdk_application_id(), 4000000000u);

  // This reply wraps a single device in field 1, so the same record bytes used for one list entry
  // also form the whole reply.
  qn::zrp::GetDeviceInfo_Reply device;
  ASSERT_TRUE(device.ParseFromString(WireEncoder().Message(1, zrptest::DeviceInfoRecord(7, "head", 3, 0, true)).Bytes()));
  EXPECT_EQ(device.device().name(), "head");
  EXPECT_EQ(device.device().observer_channels(0), "audio");

  qn::zrp::GetDevicesOfType_Reply ofType;
  ASSERT_TRUE(ofType.ParseFromString(WireEncoder().String(1, "head").String(1, "eyes").Bytes()));
  // Index 1 is the second name received; repeated strings keep arrival order.
  EXPECT_EQ(ofType.device_names(1), "eyes");

  qn::zrp::GetDeviceRequestReplyAddress_Reply address;
  ASSERT_TRUE(address.ParseFromString(WireEncoder().String(1, "SOCKET:localhost:40123").Bytes()));
  EXPECT_EQ(address.address(), "SOCKET:localhost:40123");

  qn::zrp::GetDevicePruneSettings_Reply prune;
  // 4294967295 is the largest 32-bit unsigned value, and it must come back without truncation or a
  // change of sign.
  ASSERT_TRUE(prune.ParseFromString(WireEncoder().Varint(1, 30000).Varint(2, 4294967295u).Bytes()));
  EXPECT_EQ(prune.spinup_ms(), 30000u);
  EXPECT_EQ(prune.heartbeat_ms(), 4294967295u);

  qn::zrp::GetDevicePropertyInfo_Reply properties;
  ASSERT_TRUE(properties.ParseFromString(WireEncoder().Message(1, zrptest::DevicePropertyInfoRecord()).Bytes()));
  // Only presence is checked: has_property_info turns true once field 1 arrives, whatever the
  // record holds.
  EXPECT_TRUE(properties.has_property_info());
}

TEST(ZrpRequestsFrontEndTest, MappingAndChannelData) {
  qn::zrp::GetChannelMappings_Reply mapping;
  // Field 1 entries go to producer_mappings and field 2 entries to observer_mappings. The
  // interleaving shows that each list keeps its own arrival order whatever sits between its
  // entries.
  ASSERT_TRUE(mapping.ParseFromString(WireEncoder()
                                          .Message(1, zrptest::PairRecord("head", "pose"))
                                          .Message(2, zrptest::PairRecord("head", "pose"))
                                          .Message(1, zrptest::PairRecord("eyes", "gaze"))
                                          .Bytes()));
  ASSERT_EQ(mapping.producer_mappings_size(), 2);
  EXPECT_EQ(mapping.producer_mappings(1).device_name(), "eyes");
  EXPECT_EQ(mapping.producer_mappings(1).channel_name(), "gaze");
  ASSERT_EQ(mapping.observer_mappings_size(), 1);
  EXPECT_EQ(mapping.observer_mappings(0).channel_name(), "pose");

  // A partial refusal is data: the pairs the server would not take.
  qn::zrp::AddChannelMappings_Error refused;
  ASSERT_TRUE(refused.ParseFromString(WireEncoder()
                                          .Message(1, zrptest::PairRecord("ghost", "pose"))
                                          .Message(1, zrptest::PairRecord("head", "nowhere"))
                                          .Bytes()));
  // Both refused pairs are kept, in the order received.
  ASSERT_EQ(refused.invalid_mappings_size(), 2);
  EXPECT_EQ(refused.invalid_mappings(1).channel_name(), "nowhere");

  // The six bytes include zeros, so the explicit length keeps them all, and message_data must
  // return all six unchanged.
  const std::string payload("\x0d\x00\x00\x80\x3f\x00", 6);
  qn::zrp::GetLatestChannelData_Reply latest;
  ASSERT_TRUE(latest.ParseFromString(
      WireEncoder().Message(1, zrptest::NamedChannelDataRecord("pose", "qn.math.QNVec3f", payload)).Bytes()));
  ASSERT_EQ(latest.channel_data_size(), 1);
  EXPECT_EQ(latest.channel_data(0).message_type(), "qn.math.QNVec3f");
  EXPECT_EQ(latest.channel_data(0).message_data(), payload);

  // No absolute data: the record names the channel and carries no payload.
  qn::zrp::GetAbsoluteChannelData_Reply absolute;
  // The nested record holds only field 1, and ParseFromString still succeeds, so neither
  // message_type nor message_data is required inside it.
  ASSERT_TRUE(absolute.ParseFromString(WireEncoder().Message(1, WireEncoder().String(1, "pose")).Bytes()));
  EXPECT_EQ(absolute.data().channel_name(), "pose");
  EXPECT_TRUE(absolute.data().message_data().empty());
}

TEST(ZrpRequestsFrontEndTest, ApplicationListings) {
  qn::zrp::GetDeviceApplicationInfos_Reply applications;
  // The entry is hand-encoded: the id in field 1, the description in field 2, the initialized flag
  // as varint 1 in field 3, and one device id 7 in field 4.
  ASSERT_TRUE(applications.ParseFromString(
      WireEncoder()
          .Message(1, WireEncoder()
                          .Varint(1, 12)
                          .Message(2, zrptest::DeviceApplicationDescriptionRecord("eyes", "left eye", 4242, "localhost"))
                          .Varint(3, 1)
                          .Varint(4, 7))
          .Bytes()));
  ASSERT_EQ(applications.applications_size(), 1);
  const auto& application = applications.applications(0);
  EXPECT_EQ(application.application_id(), 12u);
  EXPECT_EQ(application.description().label(), "left eye");
  EXPECT_EQ(application.description().name(), "eyes");
  EXPECT_EQ(application.description().pid(), 4242);
  EXPECT_EQ(application.description().host(), "localhost");
  EXPECT_TRUE(application.initialized());

  qn::zrp::GetQNSDKApplicationInfos_Reply sdkApplications;
  // The QNSDK entry carries only an id and a description, with no device ids, and the parse must
  // still pass the required-field check.
  ASSERT_TRUE(sdkApplications.ParseFromString(
      WireEncoder()
          .Message(1, WireEncoder().Varint(1, 3).Message(2, zrptest::QNSDKApplicationDescriptionRecord("viewer", 777)))
          .Bytes()));
  ASSERT_EQ(sdkApplications.applications_size(), 1);
  EXPECT_EQ(sdkApplications.applications(0).application_id(), 3u);
  EXPECT_EQ(sdkApplications.applications(0).description().name(), "viewer");
  EXPECT_EQ(sdkApplications.applications(0).description().pid(), 777);

  qn::zrp::GetAvailableDeviceApplications_Reply available;
  // Duplicates are kept as separate entries: three strings are sent and three are read, with
  // nothing merged.
  ASSERT_TRUE(available.ParseFromString(WireEncoder().String(1, "b").String(1, "a").String(1, "b").Bytes()));
  EXPECT_EQ(available.application_names_size(), 3);
}

TEST(ZrpRequestsFrontEndTest, RecordingPlaybackAndStatistics) {
  qn::zrp::GetRecordingArchivePath_Reply paths;
  // Names in field 1 and paths in field 2 fill separate lists. The empty path is kept as an entry
  // of its own, so archive_paths still has two elements.
  ASSERT_TRUE(paths.ParseFromString(
      WireEncoder().String(1, "rec1").String(1, "rec2").String(2, "/a.rec").String(2, "").Bytes()));
  EXPECT_EQ(paths.device_names(1), "rec2");
  EXPECT_EQ(paths.archive_paths(0), "/a.rec");
  EXPECT_EQ(paths.archive_paths(1), "");

  qn::zrp::StopRecording_Reply stopped;
  ASSERT_TRUE(stopped.ParseFromString(WireEncoder().String(1, "/a.rec").String(1, "/b.rec").Bytes()));
  EXPECT_EQ(stopped.archive_paths(1), "/b.rec");

  qn::zrp::LoadPlaybackArchive_Reply loaded;
  // The nested time-stamp record goes in field 3 and already_loaded as varint 1 in field 4. The
  // large 64-bit value must read back unchanged through value_3.
  ASSERT_TRUE(loaded.ParseFromString(WireEncoder()
                                         .String(1, "player")
                                         .String(2, "x")
                                         .Message(3, zrptest::TimestampRecord(1700000000000000000ull))
                                         .Varint(4, 1)
                                         .Bytes()));
  EXPECT_EQ(loaded.device_name(), "player");
  EXPECT_TRUE(loaded.already_loaded());
  EXPECT_EQ(loaded.value_3().value(), 1700000000000000000ull);

  qn::zrp::StartPlayback_Reply started;
  // A zero time stamp, an empty field 2 and a false flag still form a complete reply, and only
  // device_name is checked.
  ASSERT_TRUE(started.ParseFromString(
      WireEncoder().String(1, "player").String(2, "").Message(3, zrptest::TimestampRecord(0)).Varint(4, 0).Bytes()));
  EXPECT_EQ(started.device_name(), "player");

  qn::zrp::UnloadPlaybackArchive_Reply unloaded;
  // Varint(1, 1) is the true flag, read back through unloaded().
  ASSERT_TRUE(unloaded.ParseFromString(WireEncoder().Varint(1, 1).Bytes()));
  EXPECT_TRUE(unloaded.unloaded());

  qn::zrp::GetDeviceStats_Reply stats;
  // DeviceStatEntryRecord is given only a device name. The counter "frames" and the timer value
  // 1000000 checked below are what that record writes into the nested stats.
  ASSERT_TRUE(stats.ParseFromString(WireEncoder().Message(1, zrptest::DeviceStatEntryRecord("head")).Bytes()));
  ASSERT_EQ(stats.device_stats_size(), 1);
  EXPECT_EQ(stats.device_stats(0).device_name(), "head");
  ASSERT_EQ(stats.device_stats(0).stats().counters_size(), 1);
  EXPECT_EQ(stats.device_stats(0).stats().counters(0).name(), "frames");
  ASSERT_EQ(stats.device_stats(0).stats().timers_size(), 1);
  EXPECT_EQ(stats.device_stats(0).stats().timers(0).last(), 1000000);
}

// For a family with a text Error, the front end tells the Error from the Reply by the Error's
// initialization check: an Error it did not receive has no message, one it received has it,
// even when the text is empty.
TEST(ZrpRequestsFrontEndTest, ErrorsAreToldByTheirRequiredText) {
  // The pointer is not to const because each case is parsed into in place.
  struct ErrorCase {
    std::shared_ptr<MessageLite> error;
  };
  // Every Error starts default-constructed, with its required text field unset.
  const ErrorCase cases[] = {
      {std::make_shared<qn::zrp::GetDeviceInfo_Error>()},
      {std::make_shared<qn::zrp::LaunchDeviceApplication_Error>()},
      {std::make_shared<qn::zrp::KillDeviceApplication_Error>()},
      {std::make_shared<qn::zrp::PruneDevice_Error>()},
      {std::make_shared<qn::zrp::StartRecording_Error>()},
      {std::make_shared<qn::zrp::StopRecording_Error>()},
      {std::make_shared<qn::zrp::LoadPlaybackArchive_Error>()},
      {std::make_shared<qn::zrp::UnloadPlaybackArchive_Error>()},
      {std::make_shared<qn::zrp::StartPlayback_Error>()},
      {std::make_shared<qn::zrp::StopPlayback_Error>()},
      {std::make_shared<qn::zrp::GetDeviceStats_Error>()},
      {std::make_shared<qn::zrp::EnableAutomaticStatsCollection_Error>()},
      {std::make_shared<qn::zrp::SetAbsoluteChannelData_Error>()},
      {std::make_shared<qn::zrp::GetAbsoluteChannelData_Error>()},
      {std::make_shared<qn::zrp::ResetAbsoluteChannelData_Error>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error->GetTypeName());
    // A fresh Error fails IsInitialized, which is how an Error that never arrived is told apart.
    EXPECT_FALSE(c.error->IsInitialized());
    // An empty string counts: presence depends on the field 1 tag arriving, not on the text being
    // non-empty.
    ASSERT_TRUE(c.error->ParseFromString(WireEncoder().String(1, "").Bytes()));
    EXPECT_TRUE(c.error->IsInitialized());
    // ParseFromString clears the message first, so this text replaces the empty one rather than
    // merging with it, and re-serialising must give exactly the single field sent.
    ASSERT_TRUE(c.error->ParseFromString(WireEncoder().String(1, "No device with that name").Bytes()));
    EXPECT_EQ(HexBytes(c.error->SerializeAsString()), HexBytes(WireEncoder().String(1, "No device with that name").Bytes()));
  }
}
