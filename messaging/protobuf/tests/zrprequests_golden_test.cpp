/*
 * Pins the exact wire bytes of qn::zrp messages and the parse rules the protobuf runtime applies
 * to them. Each family test builds messages with Built and the generated setters, then hands them
 * to ExpectGolden. ExpectGolden asserts that every required field is set before comparing against
 * the fixed bytes through schematest::ExpectWireBytes. The later tests feed hand-made input
 * through ParseFromString, ParsePartial or MergeFromString. They check how unknown fields,
 * wire-type mismatches, repeated singular fields, packed lists, optional flags and malformed input
 * are handled.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <google/protobuf/stubs/logging.h>

#include "wireencoder.h"
#include "schematest.h"
#include "zrprequests.pb.h"
#include "zrprequests_records.h"

using google::protobuf::MessageLite;
using testsupport::HexBytes;
using schematest::ParsePartial;
using zrptest::FromHex;
using zrptest::Built;
using zrptest::WireEncoder;

namespace {

// name serves only as the trace label. bytes is the exact serialisation, mostly written as hex
// through FromHex, so an empty string means the message must serialise to nothing.
struct GoldenCase {
  const char* name;
  std::shared_ptr<const MessageLite> message;
  std::string bytes;
};

// Each row is a message built through the generated setters and the bytes the protocol fixes
// for it. The bytes must come out of serialisation and, parsed back, must give the same bytes.
void ExpectGolden(const GoldenCase& c) {
  SCOPED_TRACE(c.name);
  // The initialization check runs first, so a case missing a required field fails with the field
  // names instead of a confusing byte mismatch.
  ASSERT_TRUE(c.message->IsInitialized()) << c.message->InitializationErrorString();
  schematest::ExpectWireBytes(*c.message, c.bytes);
}

}  // namespace

TEST(ZrpRequestsGoldenTest, ServerFamilies) {
  using namespace qn::zrp;
  // A -1 in a field written as a plain varint is sign-extended to 64 bits, so it takes ten bytes
  // after the 08 tag. Setting major alone also passes the required check.
  const GoldenCase cases[] = {
      {"Ping is an empty payload", Built<Ping>([](auto&) {}), ""},
      {"KillServer.Reply is an empty payload", Built<KillServer_Reply>([](auto&) {}), ""},
      {"negative major takes ten value bytes", Built<GetVersion_Reply>([](auto& m) { m.set_major(-1); }),
       FromHex("08 ff ff ff ff ff ff ff ff ff 01")},
      {"major alone is a complete version", Built<GetVersion_Reply>([](auto& m) { m.set_major(3); }), FromHex("08 03")},
      {"protocol levels 12 and 2",
       Built<GetProtocolVersion_Reply>([](auto& m) {
         // A tag is field number times 8 plus the wire type: field 1 as a varint is 0x08 and field
         // 2 is 0x10. 12 fits in the single byte 0c.
         m.set_protocol_version(12);
         m.set_minimum_protocol_version(2);
       }),
       FromHex("08 0c 10 02")},
      {"compatibility version may be empty", Built<GetQNSDKCompatibilityVersion_Reply>([](auto&) {}), ""},
      {"compatibility major -1 is a ten-byte varint",
       Built<SetQNSDKCompatibilityVersion>([](auto& m) { m.set_major(-1); }), FromHex("08 ff ff ff ff ff ff ff ff ff 01")},
      {"log parameters keep order and empty entries",
       Built<GetLogParameters_Reply>([](auto& m) {
         m.add_parameters("b");
         // The empty entry is still written as tag 0a with length 00, and all three keep insertion
         // order.
         m.add_parameters("");
         m.add_parameters("a");
       }),
       FromHex("0a 01 62 0a 00 0a 01 61")},
      {"no log parameters", Built<GetLogParameters_Reply>([](auto&) {}), ""},
  };
  for (const auto& c : cases) ExpectGolden(c);
}

TEST(ZrpRequestsGoldenTest, DeviceApplicationAndQNSDKFamilies) {
  using namespace qn::zrp;
  // Kill by id 0 shows that an explicitly set zero both satisfies the required check and is
  // written as 08 00.
  const GoldenCase cases[] = {
      {"launch writes the empty label and the false flag",
       Built<LaunchDeviceApplication>([](auto& m) {
         m.set_application_name("abc");
         // The empty label and the false flag are set explicitly, so both are written: 12 00 for
         // the empty string in field 2 and 18 00 for false in field 3.
         m.set_label_override("");
         m.set_no_auto_mapping(false);
       }),
       FromHex("0a 03 61 62 63 12 00 18 00")},
      {"kill by id 5", Built<KillDeviceApplication>([](auto& m) { m.set_application_id(5); }), FromHex("08 05")},
      {"kill by id 0 is still complete", Built<KillDeviceApplication>([](auto& m) { m.set_application_id(0); }),
       FromHex("08 00")},
      {"no running application", Built<GetDeviceApplicationInfos_Reply>([](auto&) {}), ""},
      {"device ids one tag each, after fields 1 to 3",
       Built<DeviceApplicationInfo>([](auto& m) {
         // device_ids go in field 4 after fields 1 to 3, each value with its own 20 tag rather
         // than one packed run. The description bytes come from DeviceApplicationDescriptionRecord
         // and must match what these eight setters produce.
         m.set_application_id(9);
         auto* d = m.mutable_description();
         d->set_name("n");
         d->set_label("l");
         d->set_value_4(false);
         d->set_value_5(false);
         d->set_value_6(false);
         d->set_pid(42);
         d->set_value_8(false);
         d->set_host("h");
         m.set_initialized(true);
         m.add_device_ids(5);
         m.add_device_ids(7);
       }),
       WireEncoder()
               .Varint(1, 9)
               .Message(2, zrptest::DeviceApplicationDescriptionRecord("n", "l", 42, "h"))
               .Varint(3, 1)
               .Bytes() +
           FromHex("20 05 20 07")},
      {"QNSDK registration", Built<RegisterQNSDKApplication>([](auto& m) {
         m.set_application_name("abc");
         m.set_pid(7);
       }),
       FromHex("0a 03 61 62 63 10 07")},
      {"QNSDK pid above the int64 range", Built<RegisterQNSDKApplication>([](auto& m) {
         m.set_application_name("a");
         // ~uint64_t{0} is the largest 64-bit value; as a varint it fills ten bytes, the same
         // length as a sign-extended -1.
         m.set_pid(~uint64_t{0});
       }),
       FromHex("0a 01 61 10 ff ff ff ff ff ff ff ff ff 01")},
      {"QNSDK record with a negative device id",
       Built<QNSDKApplicationInfo>([](auto& m) {
         m.set_application_id(1);
         m.mutable_description()->set_name("a");
         m.mutable_description()->set_pid(2);
         m.add_device_ids(3);
         // -1 in the repeated ids is written as ten varint bytes after its own 18 tag.
         m.add_device_ids(-1);
       }),
       FromHex("08 01 12 05 0a 01 61 10 02 18 03 18 ff ff ff ff ff ff ff ff ff 01")},
      {"QNSDK record without device ids writes fields 1 and 2 only",
       Built<QNSDKApplicationInfo>([](auto& m) {
         // Without device ids the record ends after 12 05, which is field 2 followed by the
         // five-byte nested description.
         m.set_application_id(1);
         m.mutable_description()->set_name("a");
         m.mutable_description()->set_pid(2);
       }),
       FromHex("08 01 12 05 0a 01 61 10 02")},
      {"no QNSDK application", Built<GetQNSDKApplicationInfos_Reply>([](auto&) {}), ""},
  };
  for (const auto& c : cases) ExpectGolden(c);
}

TEST(ZrpRequestsGoldenTest, ChannelDeviceAndMappingFamilies) {
  using namespace qn::zrp;
  // Error types with no pairs serialise to nothing and still pass the initialization check, so an
  // empty refusal list is a complete message.
  const GoldenCase cases[] = {
      {"device address asks with the false flag written",
       Built<GetDeviceRequestReplyAddress>([](auto& m) {
         m.set_device_name("abc");
         // The false flag is set, so 10 00 is written after the name.
         m.set_value_2(false);
       }),
       FromHex("0a 03 61 62 63 10 00")},
      {"channels of type without the flag", Built<GetChannelsOfType>([](auto& m) { m.set_channel_type("t"); }),
       FromHex("0a 01 74")},
      {"channels of type with the flag set false",
       Built<GetChannelsOfType>([](auto& m) {
         // Leaving the flag unset, as in the previous case, adds no bytes; setting it to false
         // appends 10 00.
         m.set_channel_type("t");
         m.set_value_2(false);
       }),
       FromHex("0a 01 74 10 00")},
      {"prune thresholds 0 and 0",
       Built<GetDevicePruneSettings_Reply>([](auto& m) {
         m.set_spinup_ms(0);
         m.set_heartbeat_ms(0);
       }),
       FromHex("08 00 10 00")},
      {"largest threshold takes five bytes",
       Built<SetDevicePruneSettings>([](auto& m) {
         // 4294967295 needs 32 bits, which makes five seven-bit groups: four ff bytes and a final
         // 0f.
         m.set_spinup_ms(4294967295u);
         m.set_heartbeat_ms(0);
       }),
       FromHex("08 ff ff ff ff 0f 10 00")},
      {"no channels", Built<GetChannelInfos_Reply>([](auto&) {}), ""},
      {"no devices", Built<GetDeviceInfos_Reply>([](auto&) {}), ""},
      {"one pair: device in field 1, channel in field 2",
       Built<AddChannelMappings>([](auto& m) {
         // The pair is nested as field 1 with length 6: 0a 01 64 for the device and 12 01 63 for
         // the channel.
         auto* pair = m.add_mappings();
         pair->set_device_name("d");
         pair->set_channel_name("c");
       }),
       FromHex("0a 06 0a 01 64 12 01 63")},
      {"no pairs", Built<AddChannelMappings>([](auto&) {}), ""},
      {"add error without pairs", Built<AddChannelMappings_Error>([](auto&) {}), ""},
      {"remove error without pairs", Built<RemoveChannelMappings_Error>([](auto&) {}), ""},
      {"absolute data flag true is field 4",
       Built<SetAbsoluteChannelData>([](auto& m) {
         // Only channel_name is set in the nested data, which gives the three-byte record 0a 01
         // 63. Field 4 as a varint has tag 0x20.
         m.mutable_data()->set_channel_name("c");
         m.set_value_4(true);
       }),
       FromHex("0a 03 0a 01 63 20 01")},
      {"absolute data flag false is still written",
       Built<SetAbsoluteChannelData>([](auto& m) {
         m.mutable_data()->set_channel_name("c");
         m.set_value_4(false);
       }),
       FromHex("0a 03 0a 01 63 20 00")},
      {"latest data of no channel", Built<GetLatestChannelData>([](auto&) {}), ""},
  };
  for (const auto& c : cases) ExpectGolden(c);
}

TEST(ZrpRequestsGoldenTest, RecordingPlaybackAndStatisticsFamilies) {
  using namespace qn::zrp;
  // Setting device_name to the empty string writes 0a 00, while leaving it unset writes nothing,
  // so the two differ on the wire.
  const GoldenCase cases[] = {
      {"status of every recorder: empty name set", Built<GetRecordingStatus>([](auto& m) { m.set_device_name(""); }),
       FromHex("0a 00")},
      {"status without a name", Built<GetRecordingStatus>([](auto&) {}), ""},
      {"playback statuses one tag each, after all names",
       Built<GetPlaybackStatus_Reply>([](auto& m) {
         m.add_device_names("a");
         m.add_device_names("b");
         // Each status is a varint with its own 10 tag, written after all the names.
         m.add_statuses(GetPlaybackStatus_PlaybackStatus_PLAYING);
         m.add_statuses(GetPlaybackStatus_PlaybackStatus_UNLOADED_ARCHIVE);
       }),
       FromHex("0a 01 61 0a 01 62 10 02 10 06")},
      {"recording started", Built<StartRecording_Reply>([](auto&) {}), ""},
      {"stopped without archives", Built<StopRecording_Reply>([](auto&) {}), ""},
      {"loaded archive with its time stamp",
       Built<LoadPlaybackArchive_Reply>([](auto& m) {
         m.set_device_name("d");
         m.set_value_2("p");
         // value_3 is a nested record holding 5, written as 1a 02 08 05; already_loaded true
         // closes the message with 20 01.
         m.mutable_value_3()->set_value(5);
         m.set_already_loaded(true);
       }),
       FromHex("0a 01 64 12 01 70 1a 02 08 05 20 01")},
      {"stop playback answered false", Built<StopPlayback_Reply>([](auto& m) { m.set_stopped(false); }), FromHex("08 00")},
      {"unload answered false", Built<UnloadPlaybackArchive_Reply>([](auto& m) { m.set_unloaded(false); }),
       FromHex("08 00")},
      {"headset A on port 7",
       Built<ConnectRemoteDevice>([](auto& m) {
         m.set_remote_device("A");
         m.set_remote_port(7);
       }),
       FromHex("0a 01 41 10 07")},
      {"negative port is int32, not sint32",
       Built<ConnectRemoteDevice>([](auto& m) {
         m.set_remote_device("A");
         // An int32 -1 is sign-extended to ten bytes; a sint32 field would use zigzag encoding and
         // write a single byte.
         m.set_remote_port(-1);
       }),
       FromHex("0a 01 41 10 ff ff ff ff ff ff ff ff ff 01")},
      {"map port 7 with the flag false",
       Built<MapRemotePort>([](auto& m) {
         m.set_remote_port(7);
         m.set_value_2(false);
       }),
       FromHex("08 07 10 00")},
      {"negative local port", Built<MapRemotePort_Reply>([](auto& m) { m.set_local_port(-1); }),
       FromHex("08 ff ff ff ff ff ff ff ff ff 01")},
      {"disable automatic statistics", Built<EnableAutomaticStatsCollection>([](auto& m) { m.set_enable(false); }),
       FromHex("08 00")},
      {"statistics of no device", Built<GetDeviceStats>([](auto&) {}), ""},
      {"statistics of a and b",
       Built<GetDeviceStats>([](auto& m) {
         m.add_device_names("a");
         m.add_device_names("b");
       }),
       FromHex("0a 01 61 0a 01 62")},
      {"no statistics entries", Built<GetDeviceStats_Reply>([](auto&) {}), ""},
  };
  for (const auto& c : cases) ExpectGolden(c);
}

TEST(ZrpRequestsGoldenTest, SparseDeviceAndSharedMemoryFamilies) {
  using namespace qn::zrp;
  const GoldenCase cases[] = {
      {"channels with the flag set false",
       Built<RegisterSparseDeviceChannels>([](auto& m) {
         m.set_device_id(5);
         // value_3 is field 3, tag 18. Field 2 is absent, so nothing lies between it and the
         // device id.
         m.set_value_3(false);
       }),
       FromHex("08 05 18 00")},
      {"channels without the flag", Built<RegisterSparseDeviceChannels>([](auto& m) { m.set_device_id(5); }),
       FromHex("08 05")},
      {"event with an empty payload still writes field 3",
       Built<SendSparseDeviceEvent>([](auto& m) {
         m.set_device_id(1);
         m.set_message_type("a");
         // An empty payload that is set still writes its tag 1a with length 00.
         m.set_message_data("");
       }),
       FromHex("08 01 12 01 61 1a 00")},
      {"event payload is raw bytes",
       Built<SendSparseDeviceEvent>([](auto& m) {
         m.set_device_id(1);
         m.set_message_type("a");
         // The explicit length of 3 keeps the leading zero byte, and the payload bytes are written
         // verbatim.
         m.set_message_data(std::string("\x00\xff\x80", 3));
       }),
       FromHex("08 01 12 01 61 1a 03 00 ff 80")},
      {"negative device id is int32, not sint32",
       Built<ReportSparseDeviceInitialized>([](auto& m) { m.set_device_id(-1); }),
       FromHex("08 ff ff ff ff ff ff ff ff ff 01")},
      {"channel withdrawal one tag per id",
       Built<UnregisterSparseDeviceChannels>([](auto& m) {
         m.set_device_id(3);
         // Each channel id gets its own 10 tag, not a packed run.
         m.add_channel_ids(1);
         m.add_channel_ids(2);
       }),
       FromHex("08 03 10 01 10 02")},
      {"found memory with the false flag member",
       Built<FindServerSharedMemory_Reply>([](auto& m) {
         m.set_value_1(true);
         m.set_value_2("a");
         m.set_value_3("");
         m.set_value_4("");
         // 4096 is 2^12, the two-byte varint 80 20 after tag 28.
         m.set_size(4096);
         m.set_value_6(false);
         // Setting value_7 as well appends 38 00; the next case leaves it out and ends at 30 00.
         m.set_value_7(false);
       }),
       FromHex("08 01 12 01 61 1a 00 22 00 28 80 20 30 00 38 00")},
      {"found memory without a oneof member",
       Built<FindServerSharedMemory_Reply>([](auto& m) {
         m.set_value_1(true);
         m.set_value_2("a");
         m.set_value_3("");
         m.set_value_4("");
         m.set_size(4096);
         m.set_value_6(false);
       }),
       FromHex("08 01 12 01 61 1a 00 22 00 28 80 20 30 00")},
      {"size above 32 bits",
       Built<ResizeServerSharedMemory>([](auto& m) {
         m.set_name("m");
         // 2^40 needs 41 bits, which makes six seven-bit groups: five 80 bytes and a final 20.
         m.set_size(uint64_t{1} << 40);
       }),
       FromHex("0a 01 6d 10 80 80 80 80 80 20")},
      {"not portable is an empty payload", Built<GetPortableSharedMemoryConfiguration_NotPortable>([](auto&) {}), ""},
  };
  for (const auto& c : cases) ExpectGolden(c);
}

// A message without fields keeps whatever well-formed fields it receives and writes them back.
TEST(ZrpRequestsGoldenTest, MessagesWithoutFieldsKeepUnknownBytes) {
  // The input mixes the varint, length-delimited, fixed32 and fixed64 wire types, with field
  // numbers up to 100, none of which these field-less messages define.
  const std::string unknown =
      WireEncoder().Varint(1, 150).String(2, "x").Fixed32(3, 7).Fixed64(15, 9).Varint(100, 1).Bytes();
  const std::shared_ptr<const MessageLite> empties[] = {
      std::make_shared<qn::zrp::Ping>(),
      std::make_shared<qn::zrp::KillServer_Reply>(),
      std::make_shared<qn::zrp::GetPortableSharedMemoryConfiguration_NotPortable>(),
      std::make_shared<qn::zrp::StartRecording_Reply>(),
  };
  for (const auto& empty : empties) {
    SCOPED_TRACE(empty->GetTypeName());
    // New creates an empty message of the same concrete type, so the loop needs no code per type.
    const std::unique_ptr<MessageLite> parsed(empty->New());
    ASSERT_TRUE(parsed->ParseFromString(unknown));
    // The kept bytes must come back exactly as received, in arrival order.
    EXPECT_EQ(HexBytes(parsed->SerializeAsString()), HexBytes(unknown));
  }
}

// Unknown field numbers, and the numbers a message skips, come back after the known fields.
TEST(ZrpRequestsGoldenTest, UnknownAndGapFieldsAreWrittenAfterKnownFields) {
  // Field 2 arrives before field 1. SetAbsoluteChannelData knows fields 1 and 4 but not 2, 3 or 9.
  const std::string received = WireEncoder()
                                   .String(2, "x")
                                   .Message(1, WireEncoder().String(1, "c"))
                                   .Varint(3, 1)
                                   .Varint(4, 1)
                                   .Varint(9, 2)
                                   .Bytes();
  const auto message = ParsePartial<qn::zrp::SetAbsoluteChannelData>(received);
  EXPECT_EQ(message.data().channel_name(), "c");
  EXPECT_TRUE(message.value_4());
  // The fields 2, 3 and 9 land in unknown_fields in arrival order, with the known fields taken
  // out.
  EXPECT_EQ(HexBytes(message.unknown_fields()),
            HexBytes(WireEncoder().String(2, "x").Varint(3, 1).Varint(9, 2).Bytes()));
  // Serialisation writes the known fields first, by number, then the unknown bytes as received, so
  // field 1 moves ahead of field 2.
  EXPECT_EQ(HexBytes(message.SerializeAsString()),
            HexBytes(WireEncoder()
                         .Message(1, WireEncoder().String(1, "c"))
                         .Varint(4, 1)
                         .String(2, "x")
                         .Varint(3, 1)
                         .Varint(9, 2)
                         .Bytes()));
}

// A known number with another wire type is not the field: the address stays unset, the bytes
// are kept, and the reply cannot pass for a complete one.
TEST(ZrpRequestsGoldenTest, WrongWireTypeIsKeptAsUnknown) {
  // 08 05 is field 1 as a varint, while the reply's field 1 is the string address, so the value is
  // not taken as the address.
  const std::string received = FromHex("08 05");
  const auto reply = ParsePartial<qn::zrp::GetServerEventAddress_Reply>(received);
  EXPECT_FALSE(reply.has_address());
  EXPECT_FALSE(reply.IsInitialized());
  EXPECT_EQ(reply.unknown_fields(), received);
  const google::protobuf::LogSilencer quiet;  // the runtime logs the refused parse
  // ParseFromString also runs the required-field check, so the same bytes make it return false.
  EXPECT_FALSE(qn::zrp::GetServerEventAddress_Reply().ParseFromString(received));
}

// A singular field read twice keeps the later value; parsing into a used message merges.
TEST(ZrpRequestsGoldenTest, LaterAddressReplacesEarlier) {
  qn::zrp::GetServerEventAddress_Reply reply;
  ASSERT_TRUE(reply.ParseFromString(WireEncoder().String(1, "SOCKET:localhost:1").Bytes()));
  // MergeFromString keeps the existing message, and the later string replaces the earlier one.
  ASSERT_TRUE(reply.MergeFromString(WireEncoder().String(1, "IPC:later").Bytes()));
  EXPECT_EQ(reply.address(), "IPC:later");
  // ParseFromString clears first, and when one input holds two field 1 strings the last one wins.
  ASSERT_TRUE(reply.ParseFromString(WireEncoder().String(1, "A:1").String(1, "B:2").Bytes()));
  EXPECT_EQ(reply.address(), "B:2");
}

// Lists of ids are written one tag per element but read packed as well, in arrival order.
TEST(ZrpRequestsGoldenTest, PackedIdListsReadLikeOneTagPerElement) {
  {
    // 12 02 01 02 is field 2 sent packed, with length 2 and ids 1 and 2. Serialisation writes them
    // back one tag each, as 10 01 10 02.
    const auto message = ParsePartial<qn::zrp::UnregisterSparseDeviceChannels>(FromHex("08 03 12 02 01 02"));
    EXPECT_EQ(HexBytes(message.SerializeAsString()), "08 03 10 01 10 02");
  }
  {
    const std::string oneTagEach = FromHex("08 01 12 05 0a 01 61 10 02 18 03 18 ff ff ff ff ff ff ff ff ff 01");
    // The packed form is tag 1a, field 3 length-delimited, with 0b, that is 11 bytes: one for 3
    // and ten for -1.
    const std::string packed = FromHex("08 01 12 05 0a 01 61 10 02 1a 0b 03 ff ff ff ff ff ff ff ff ff 01");
    const auto fromPacked = ParsePartial<qn::zrp::QNSDKApplicationInfo>(packed);
    ASSERT_EQ(fromPacked.device_ids_size(), 2);
    EXPECT_EQ(fromPacked.device_ids(1), -1);
    EXPECT_EQ(HexBytes(fromPacked.SerializeAsString()), HexBytes(oneTagEach));
  }
  {
    const std::string head =
        WireEncoder().Varint(1, 9).Message(2, zrptest::DeviceApplicationDescriptionRecord("n", "l", 42, "h")).Varint(3, 1).Bytes();
    // A single tag, then a packed run of 5 and 7, then another single tag: all four values join
    // the list in arrival order.
    const auto mixed = ParsePartial<qn::zrp::DeviceApplicationInfo>(head + FromHex("20 01 22 02 05 07 20 08"));
    ASSERT_EQ(mixed.device_ids_size(), 4);
    EXPECT_EQ(mixed.device_ids(0), 1);
    EXPECT_EQ(mixed.device_ids(1), 5);
    EXPECT_EQ(mixed.device_ids(2), 7);
    EXPECT_EQ(mixed.device_ids(3), 8);
    EXPECT_EQ(HexBytes(mixed.SerializeAsString()), HexBytes(head + FromHex("20 01 20 05 20 07 20 08")));
  }
}

// An optional flag that is set, even to false, is present; one that is absent reads false.
TEST(ZrpRequestsGoldenTest, OptionalFlagsTellAbsentFromFalse) {
  const auto without = ParsePartial<qn::zrp::GetChannelsOfType>(FromHex("0a 01 74"));
  const auto withFalse = ParsePartial<qn::zrp::GetChannelsOfType>(FromHex("0a 01 74 10 00"));
  EXPECT_FALSE(without.has_value_2());
  // An absent flag still reads false, so only has_value_2 tells the two inputs apart.
  EXPECT_FALSE(without.value_2());
  EXPECT_TRUE(withFalse.has_value_2());
  EXPECT_FALSE(withFalse.value_2());

  const auto channelsWithout = ParsePartial<qn::zrp::RegisterSparseDeviceChannels>(FromHex("08 05"));
  const auto channelsFalse = ParsePartial<qn::zrp::RegisterSparseDeviceChannels>(FromHex("08 05 18 00"));
  EXPECT_FALSE(channelsWithout.has_value_3());
  EXPECT_TRUE(channelsFalse.has_value_3());
  EXPECT_FALSE(channelsFalse.value_3());

  // Any non-zero varint reads as true.
  EXPECT_TRUE(ParsePartial<qn::zrp::EnableAutomaticStatsCollection>(FromHex("08 7f")).enable());
}

// Malformed input fails the parse; it never passes for a message.
TEST(ZrpRequestsGoldenTest, MalformedInputFailsToParse) {
  // ParsePartialFromString skips only the required-field check, so each failure here comes from
  // the bytes themselves.
  const std::string cases[] = {
      FromHex("0a 05 61 62"),                           // length beyond the input
      FromHex("08"),                                    // tag without its value
      FromHex("08 ff ff ff ff ff ff ff ff ff ff 01"),   // varint longer than ten bytes
  };
  for (const auto& bytes : cases) {
    SCOPED_TRACE(HexBytes(bytes));
    // A fresh message for each case keeps one failed parse from affecting the next.
    qn::zrp::GetDeviceInfo request;
    EXPECT_FALSE(request.ParsePartialFromString(bytes));
  }
}
