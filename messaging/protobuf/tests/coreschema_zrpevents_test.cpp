// Server events: the ones the front end waits for, declared orders that differ from the wire
// order, the channel role and the shared-memory configuration oneof.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coreschema_testutil.h"
#include "zrpevents.pb.h"

namespace {

using namespace coreschema;

TEST(CoreSchemaZrpEventsTest, DeclaresEveryMessageUnderItsFullNameInOrder) {
  using namespace qn::zrp;
  ExpectDeclaredInOrder({
      Type<ServerStartedEvent>("qn.zrp.ServerStartedEvent"),
      Type<ServerStoppingEvent>("qn.zrp.ServerStoppingEvent"),
      Type<DeviceRegisteredEvent>("qn.zrp.DeviceRegisteredEvent"),
      Type<DeviceInitializedEvent>("qn.zrp.DeviceInitializedEvent"),
      Type<DeviceUnregisteredEvent>("qn.zrp.DeviceUnregisteredEvent"),
      Type<DeviceEvent>("qn.zrp.DeviceEvent"),
      Type<ChannelRegisteredEvent>("qn.zrp.ChannelRegisteredEvent"),
      Type<ChannelUnregisteredEvent>("qn.zrp.ChannelUnregisteredEvent"),
      Type<ChannelMappingChangedEvent>("qn.zrp.ChannelMappingChangedEvent"),
      Type<ServerSharedMemoryCreatedEvent>("qn.zrp.ServerSharedMemoryCreatedEvent"),
      Type<ServerSharedMemoryChangedEvent>("qn.zrp.ServerSharedMemoryChangedEvent"),
      Type<ServerSharedMemoryDeletedEvent>("qn.zrp.ServerSharedMemoryDeletedEvent"),
      Type<HelloEvent>("qn.zrp.HelloEvent"),
      Type<ChannelAbsoluteDataChangedEvent>("qn.zrp.ChannelAbsoluteDataChangedEvent"),
      Type<DeviceApplicationRegisteredEvent>("qn.zrp.DeviceApplicationRegisteredEvent"),
      Type<DeviceApplicationStartedEvent>("qn.zrp.DeviceApplicationStartedEvent"),
      Type<DeviceApplicationUnregisteredEvent>("qn.zrp.DeviceApplicationUnregisteredEvent"),
      Type<DeviceApplicationCrashedEvent>("qn.zrp.DeviceApplicationCrashedEvent"),
      Type<QNSDKApplicationRegisteredEvent>("qn.zrp.QNSDKApplicationRegisteredEvent"),
      Type<QNSDKApplicationUnregisteredEvent>("qn.zrp.QNSDKApplicationUnregisteredEvent"),
  });
}

// Every field of the tables, in declaration order: see the CORE_ rows in coreschema_testutil.h.
TEST(CoreSchemaZrpEventsTest, EveryFieldHasItsTypeDefaultNumberAndEncoding) {
  using namespace qn::zrp;
  ExpectFieldRows("zrpevents.proto", {
      CORE_FIELD(ServerStartedEvent, address, std::string, 1, ""),
      CORE_FIELD(ServerStoppingEvent, value_1, std::string, 1, ""),
      CORE_FIELD(DeviceRegisteredEvent, value_3, uint32_t, 3, 0),
      CORE_FIELD(DeviceRegisteredEvent, value_1, std::string, 1, ""),
      CORE_FIELD(DeviceRegisteredEvent, value_2, std::string, 2, ""),
      CORE_FIELD(DeviceInitializedEvent, value_3, uint32_t, 3, 0),
      CORE_FIELD(DeviceInitializedEvent, value_1, std::string, 1, ""),
      CORE_FIELD(DeviceInitializedEvent, value_2, std::string, 2, ""),
      CORE_FIELD(DeviceUnregisteredEvent, value_2, uint32_t, 2, 0),
      CORE_FIELD(DeviceUnregisteredEvent, value_1, std::string, 1, ""),
      CORE_FIELD(DeviceEvent, value_1, std::string, 1, ""),
      CORE_FIELD(DeviceEvent, value_2, std::string, 2, ""),
      CORE_FIELD(DeviceEvent, value_3, std::string, 3, ""),
      CORE_FIELD(ChannelRegisteredEvent, value_1, std::string, 1, ""),
      CORE_FIELD(ChannelRegisteredEvent, value_2, std::string, 2, ""),
      CORE_FIELD(ChannelRegisteredEvent, role, qn::ch::ChannelRole, 3, qn::ch::CHANNEL_ROLE_0),
      CORE_FIELD(ChannelUnregisteredEvent, value_1, std::string, 1, ""),
      CORE_FIELD(ChannelUnregisteredEvent, value_2, std::string, 2, ""),
      CORE_FIELD(ChannelUnregisteredEvent, role, qn::ch::ChannelRole, 3, qn::ch::CHANNEL_ROLE_0),
      CORE_FIELD(ChannelMappingChangedEvent, value_1, std::string, 1, ""),
      CORE_REPEATED(ChannelMappingChangedEvent, value_2, std::string, 2),
      CORE_REPEATED(ChannelMappingChangedEvent, value_3, std::string, 3),
      CORE_FIELD(ServerSharedMemoryCreatedEvent, value_1, std::string, 1, ""),
      CORE_FIELD(ServerSharedMemoryChangedEvent, value_1, std::string, 1, ""),
      CORE_FIELD(ServerSharedMemoryChangedEvent, value_2, uint64_t, 2, 0),
      CORE_FIELD(ServerSharedMemoryChangedEvent, value_3, bool, 3, false),
      CORE_ONEOF_FIELD(ServerSharedMemoryChangedEvent, configuration, value_4, bool, 4, false),
      CORE_ONEOF_MESSAGE(ServerSharedMemoryChangedEvent,
          configuration, portable_configuration, PortableSharedMemoryConfiguration, 5),
      CORE_FIELD(ServerSharedMemoryDeletedEvent, value_1, std::string, 1, ""),
      CORE_FIELD(HelloEvent, value_1, std::string, 1, ""),
      CORE_MESSAGE(ChannelAbsoluteDataChangedEvent, data, qn::ch::NamedChannelData, 1),
      CORE_FIELD(DeviceApplicationRegisteredEvent, application_id, uint32_t, 1, 0),
      CORE_MESSAGE(DeviceApplicationRegisteredEvent,
          description, qn::descriptors::data::DeviceApplicationDescription, 2),
      CORE_FIELD(DeviceApplicationStartedEvent, application_id, uint32_t, 1, 0),
      CORE_MESSAGE(DeviceApplicationStartedEvent,
          description, qn::descriptors::data::DeviceApplicationDescription, 2),
      CORE_FIELD(DeviceApplicationUnregisteredEvent, application_id, uint32_t, 1, 0),
      CORE_FIELD(DeviceApplicationCrashedEvent, application_id, uint32_t, 1, 0),
      CORE_FIELD(DeviceApplicationCrashedEvent, message, std::string, 2, ""),
      CORE_FIELD(QNSDKApplicationRegisteredEvent, application_id, uint32_t, 1, 0),
      CORE_MESSAGE(QNSDKApplicationRegisteredEvent,
          description, qn::descriptors::data::QNSDKApplicationDescription, 2),
      CORE_FIELD(QNSDKApplicationUnregisteredEvent, application_id, uint32_t, 1, 0),
  });
}

// Builds by hand the expected bytes of the description that FillDescription sets. Fields go in
// number order 1, 2, then 4 to 9; no field 3 is set. The varint 1s and 0 are the true and false
// flags, and 4321 is the pid. This must change together with FillDescription, or the golden
// comparisons fail.
std::string Description() {
  return WireEncoder()
      .String(1, "simapp")
      .String(2, "Simulator")
      .Varint(4, 1)
      .Varint(5, 1)
      .Varint(6, 0)
      .Varint(7, 4321)
      .Varint(8, 1)
      .String(9, "localhost")
      .Bytes();
}

// Sets the values that Description encodes. set_value_6(false) still puts field 6 on the wire as
// varint 0, because a set proto2 field has presence even at its default. That is why Description
// carries Varint(6, 0).
void FillDescription(qn::descriptors::data::DeviceApplicationDescription* description) {
  description->set_name("simapp");
  description->set_label("Simulator");
  description->set_value_4(true);
  description->set_value_5(true);
  description->set_value_6(false);
  description->set_pid(4321);
  description->set_value_8(true);
  description->set_host("localhost");
}

// Each event is built through its setters and compared with bytes written out by hand. A change to
// any field number or type in these events shows up here as a byte mismatch.
TEST(CoreSchemaZrpEventsTest, EventsTheFrontEndWaitsForMatchGoldenBytes) {
  qn::zrp::ServerStartedEvent started;
  started.set_address("SOCKET:localhost:17975");
  EXPECT_WIRE(started, WireEncoder().String(1, "SOCKET:localhost:17975").Bytes());

  qn::zrp::ServerStoppingEvent stopping;
  stopping.set_value_1("bye");
  EXPECT_WIRE(stopping, WireEncoder().String(1, "bye").Bytes());

  qn::zrp::HelloEvent hello;
  hello.set_value_1("hi");
  EXPECT_WIRE(hello, WireEncoder().String(1, "hi").Bytes());

  qn::zrp::DeviceApplicationRegisteredEvent registered;
  // 0xFFFFFFFF is the top of the uint32 range. As an unsigned varint it takes five bytes, so this
  // checks that the largest id is encoded without loss.
  registered.set_application_id(0xFFFFFFFFu);
  FillDescription(registered.mutable_description());
  // The nested description goes out as length-delimited field 2, whose payload is exactly the
  // bytes Description builds.
  EXPECT_WIRE(registered, WireEncoder().Varint(1, 0xFFFFFFFFu).String(2, Description()).Bytes());

  qn::zrp::DeviceApplicationStartedEvent startedApplication;
  startedApplication.set_application_id(3);
  FillDescription(startedApplication.mutable_description());
  EXPECT_WIRE(startedApplication, WireEncoder().Varint(1, 3).String(2, Description()).Bytes());

  qn::zrp::DeviceApplicationCrashedEvent crashed;
  crashed.set_application_id(3);
  crashed.set_message("segfault");
  EXPECT_WIRE(crashed, WireEncoder().Varint(1, 3).String(2, "segfault").Bytes());

  qn::zrp::DeviceApplicationUnregisteredEvent unregistered;
  unregistered.set_application_id(3);
  // This event carries only its id, so its whole encoding is one varint field.
  EXPECT_WIRE(unregistered, WireEncoder().Varint(1, 3).Bytes());

  // Decodes the serialized registered event again and reads through into the nested description,
  // so the embedded message also survives the round trip.
  const auto decoded = ParsePartial<qn::zrp::DeviceApplicationRegisteredEvent>(Wire(registered));
  EXPECT_EQ(decoded.description().name(), "simapp");
  EXPECT_EQ(decoded.description().label(), "Simulator");
  EXPECT_EQ(decoded.description().pid(), 4321);
}

// In each WireField, the middle value is true for fields the event must have. It is false for the
// repeated and oneof fields. The bytes encode that one field alone.
TEST(CoreSchemaZrpEventsTest, RequiredFieldsOfEveryEvent) {
  // Field 1 as the string "x". It is shared by every event whose only field is a single string on
  // number 1.
  const std::string text = WireEncoder().String(1, "x").Bytes();
  // Builds a WireField that is marked as required.
  const auto one = [](uint32_t number, const std::string& bytes) { return WireField{number, true, bytes}; };
  {
    SCOPED_TRACE("single text events");
    ExpectRequiredFields<qn::zrp::ServerStartedEvent>({one(1, text)});
    ExpectRequiredFields<qn::zrp::ServerStoppingEvent>({one(1, text)});
    ExpectRequiredFields<qn::zrp::ServerSharedMemoryCreatedEvent>({one(1, text)});
    ExpectRequiredFields<qn::zrp::ServerSharedMemoryDeletedEvent>({one(1, text)});
    ExpectRequiredFields<qn::zrp::HelloEvent>({one(1, text)});
  }
  // The three fields shared by the registered and initialized device events: two strings, then a
  // varint on number 3.
  const std::vector<WireField> device = {one(1, WireEncoder().String(1, "d").Bytes()),
                                         one(2, WireEncoder().String(2, "t").Bytes()),
                                         one(3, WireEncoder().Varint(3, 9).Bytes())};
  {
    SCOPED_TRACE("device events");
    ExpectRequiredFields<qn::zrp::DeviceRegisteredEvent>(device);
    ExpectRequiredFields<qn::zrp::DeviceInitializedEvent>(device);
    // The unregistered event has only two fields, with its varint on number 2 instead of 3.
    ExpectRequiredFields<qn::zrp::DeviceUnregisteredEvent>(
        {one(1, WireEncoder().String(1, "d").Bytes()), one(2, WireEncoder().Varint(2, 9).Bytes())});
    // Building the string with an explicit length of 2 keeps the leading zero byte. A plain
    // literal would stop at that NUL.
    ExpectRequiredFields<qn::zrp::DeviceEvent>({one(1, WireEncoder().String(1, "d").Bytes()),
                                                one(2, WireEncoder().String(2, "e").Bytes()),
                                                one(3, WireEncoder().String(3, std::string("\0\1", 2)).Bytes())});
  }
  // Field 3 is the channel role. Varint 1 is used because it maps to a defined role, as the role
  // test below shows.
  const std::vector<WireField> channel = {one(1, WireEncoder().String(1, "c").Bytes()),
                                          one(2, WireEncoder().String(2, "d").Bytes()),
                                          one(3, WireEncoder().Varint(3, 1).Bytes())};
  {
    SCOPED_TRACE("channel events");
    ExpectRequiredFields<qn::zrp::ChannelRegisteredEvent>(channel);
    ExpectRequiredFields<qn::zrp::ChannelUnregisteredEvent>(channel);
    // Fields 2 and 3 are repeated and marked as not required. Field 2 is given two occurrences,
    // "a" and "b", in one encoding.
    ExpectRequiredFields<qn::zrp::ChannelMappingChangedEvent>({one(1, text),
                                                               {2, false, WireEncoder().String(2, "a").String(2, "b").Bytes()},
                                                               {3, false, WireEncoder().String(3, "c").Bytes()}});
    // The nested data message is given only its field 1. That is enough for the event to count as
    // complete.
    ExpectRequiredFields<qn::zrp::ChannelAbsoluteDataChangedEvent>(
        {one(1, WireEncoder().Message(1, WireEncoder().String(1, "c")).Bytes())});
    // The nested data here carries only field 2, and the outer event then reports itself
    // uninitialized. So IsInitialized looks inside the nested message as well as at the outer
    // field's presence.
    EXPECT_FALSE(ParsePartial<qn::zrp::ChannelAbsoluteDataChangedEvent>(
                     WireEncoder().Message(1, WireEncoder().String(2, "qn.ch.IntegerChannelDataEvent")).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("application events");
    ExpectRequiredFields<qn::zrp::DeviceApplicationRegisteredEvent>(
        {one(1, WireEncoder().Varint(1, 1).Bytes()), one(2, WireEncoder().String(2, Description()).Bytes())});
    ExpectRequiredFields<qn::zrp::DeviceApplicationStartedEvent>(
        {one(1, WireEncoder().Varint(1, 1).Bytes()), one(2, WireEncoder().String(2, Description()).Bytes())});
    ExpectRequiredFields<qn::zrp::DeviceApplicationUnregisteredEvent>({one(1, WireEncoder().Varint(1, 1).Bytes())});
    ExpectRequiredFields<qn::zrp::DeviceApplicationCrashedEvent>(
        {one(1, WireEncoder().Varint(1, 1).Bytes()), one(2, WireEncoder().String(2, "m").Bytes())});
    // The QNSDK description is given as a small nested message with a string on field 1 and a
    // varint 5 on field 2.
    ExpectRequiredFields<qn::zrp::QNSDKApplicationRegisteredEvent>(
        {one(1, WireEncoder().Varint(1, 1).Bytes()),
         one(2, WireEncoder().Message(2, WireEncoder().String(1, "v").Varint(2, 5)).Bytes())});
    ExpectRequiredFields<qn::zrp::QNSDKApplicationUnregisteredEvent>({one(1, WireEncoder().Varint(1, 1).Bytes())});

    // A description short of its host does not decode as a complete event.
    const std::string noHost = WireEncoder().Varint(1, 1).Message(2, WireEncoder().String(1, "a").String(2, "b")).Bytes();
    // ParseFromString, unlike ParsePartial, also checks that required fields are set once the
    // bytes are read. It returns false here even though the bytes themselves are well formed.
    qn::zrp::DeviceApplicationStartedEvent event;
    EXPECT_FALSE(event.ParseFromString(noHost));
    // A default-constructed event returns an empty default description from the accessor without
    // having one set. It stays uninitialized because its required fields are unset.
    qn::zrp::DeviceApplicationRegisteredEvent fresh;
    EXPECT_EQ(fresh.description().name(), "");
    EXPECT_FALSE(fresh.IsInitialized());
  }
  {
    SCOPED_TRACE("server start without its address");
    // The address arrives on number 2 instead of 1. It is kept as an unknown field, required field
    // 1 stays missing, and so parsing reports failure.
    qn::zrp::ServerStartedEvent event;
    EXPECT_FALSE(event.ParseFromString(WireEncoder().String(2, "SOCKET:localhost:1").Bytes()));
  }
}

// Generated serialization writes known fields in ascending field number. It ignores both the
// setter call order and the declared order in the schema, where value_3 comes first.
TEST(CoreSchemaZrpEventsTest, FieldsDeclaredOutOfOrderGoOnTheWireInNumberOrder) {
  qn::zrp::DeviceRegisteredEvent registered;
  registered.set_value_3(7);
  registered.set_value_1("dev");
  registered.set_value_2("sim");
  // One expected encoding serves both the registered and the initialized event, because they share
  // numbers and types.
  const std::string wire = WireEncoder().String(1, "dev").String(2, "sim").Varint(3, 7).Bytes();
  EXPECT_WIRE(registered, wire);

  qn::zrp::DeviceInitializedEvent initialised;
  initialised.set_value_3(7);
  initialised.set_value_1("dev");
  initialised.set_value_2("sim");
  EXPECT_WIRE(initialised, wire);

  // This event puts the varint on number 2, so it falls between the string and the end and still
  // follows number order.
  qn::zrp::DeviceUnregisteredEvent unregistered;
  unregistered.set_value_2(7);
  unregistered.set_value_1("dev");
  EXPECT_WIRE(unregistered, WireEncoder().String(1, "dev").Varint(2, 7).Bytes());

  // Read in the declared order, written in number order.
  EXPECT_WIRE(ParsePartial<qn::zrp::DeviceRegisteredEvent>(
                  WireEncoder().Varint(3, 7).String(1, "dev").String(2, "sim").Bytes()),
              wire);
}

// ChannelRole is a closed proto2 enum. A number it does not define is not stored in the role field
// but kept among the unknown fields. So has_role is false, role() reads the default, and the
// required role counts as missing.
TEST(CoreSchemaZrpEventsTest, RoleOutsideTheEnumIsKeptUnknown) {
  const std::string head = WireEncoder().String(1, "c").String(2, "d").Bytes();
  // Varint 2 on the role's number is the value this test treats as outside ChannelRole.
  const std::string refused = WireEncoder().Varint(3, 2).Bytes();
  const auto registered = ParsePartial<qn::zrp::ChannelRegisteredEvent>(head + refused);
  EXPECT_FALSE(registered.has_role());
  EXPECT_EQ(registered.role(), qn::ch::CHANNEL_ROLE_0);
  EXPECT_FALSE(registered.IsInitialized());
  // Re-serializing writes the unknown role bytes back unchanged, so no data is lost when the event
  // is forwarded.
  EXPECT_WIRE(registered, head + refused);

  // The rejected role comes first in this input, yet comes out last. Unknown fields are written
  // after the known ones.
  const auto unregistered = ParsePartial<qn::zrp::ChannelUnregisteredEvent>(refused + head);
  EXPECT_FALSE(unregistered.has_role());
  EXPECT_WIRE(unregistered, head + refused);

  // Varint 1 maps to CHANNEL_ROLE_1, which fills the required role and completes the event.
  const auto valid = ParsePartial<qn::zrp::ChannelRegisteredEvent>(head + WireEncoder().Varint(3, 1).Bytes());
  EXPECT_EQ(valid.role(), qn::ch::CHANNEL_ROLE_1);
  EXPECT_TRUE(valid.IsInitialized());
}

// value_4 and portable_configuration share the configuration oneof. Setting or decoding one clears
// the other, so for inputs carrying both, the one later on the wire decides which member survives.
TEST(CoreSchemaZrpEventsTest, SharedMemoryConfigurationOneofLastMemberWins) {
  using Event = qn::zrp::ServerSharedMemoryChangedEvent;
  const std::string head = WireEncoder().String(1, "mem").Varint(2, 4096).Varint(3, 1).Bytes();
  // settings holds varints 1 and 1 plus an empty nested message on number 10. It becomes field 2
  // of the portable configuration.
  const std::string settings = WireEncoder().Varint(1, 1).Varint(2, 1).Message(10, WireEncoder()).Bytes();
  // A complete portable configuration on field 5: field 1 set to 7, plus the settings bytes as
  // field 2.
  const std::string configuration = WireEncoder().Message(5, WireEncoder().Varint(1, 7).String(2, settings)).Bytes();
  // value_4 set to false. A set oneof member still goes on the wire at its default, so this is two
  // bytes and not empty.
  const std::string flag = WireEncoder().Varint(4, 0).Bytes();
  // Each case gives the input bytes, the member expected to win, whether the event should be
  // complete, and the bytes it should re-serialize to.
  struct Case {
    const char* name;
    std::string wire;
    Event::ConfigurationCase configurationCase;
    bool initialised;
    std::string written;
  };
  // With "neither", the event is still complete, so the oneof itself is not required. The
  // "incomplete" case carries only field 1 of the configuration and is rejected as uninitialized.
  // The "two parts" case sends field 5 twice; protobuf merges repeated occurrences of an embedded
  // message, so the output is the single complete configuration.
  const Case cases[] = {
      {"neither", head, Event::CONFIGURATION_NOT_SET, true, head},
      {"configuration then flag", head + configuration + flag, Event::kValue4, true, head + flag},
      {"flag then configuration", head + flag + configuration, Event::kPortableConfiguration, true,
       head + configuration},
      {"incomplete configuration", head + WireEncoder().Message(5, WireEncoder().Varint(1, 7)).Bytes(),
       Event::kPortableConfiguration, false, head + WireEncoder().Message(5, WireEncoder().Varint(1, 7)).Bytes()},
      {"configuration in two parts",
       head + WireEncoder().Message(5, WireEncoder().Varint(1, 7)).Bytes() +
           WireEncoder().Message(5, WireEncoder().String(2, settings)).Bytes(),
       Event::kPortableConfiguration, true, head + configuration},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ParsePartial is used so that the incomplete case still decodes and can be inspected and
    // re-serialized.
    const Event event = ParsePartial<Event>(c.wire);
    EXPECT_EQ(event.configuration_case(), c.configurationCase);
    EXPECT_EQ(event.IsInitialized(), c.initialised);
    EXPECT_WIRE(event, c.written);
  }

  Event event = ParsePartial<Event>(head + configuration);
  // Setting value_4 moves the oneof off portable_configuration and discards the decoded
  // configuration.
  event.set_value_4(false);
  EXPECT_EQ(event.configuration_case(), Event::kValue4);
  EXPECT_FALSE(event.has_portable_configuration());
  // With the member cleared, the accessor returns a default instance, so value_1 reads 0 rather
  // than the 7 that was decoded.
  EXPECT_EQ(event.portable_configuration().value_1(), 0u);
  EXPECT_WIRE(event, head + flag);
  // Clearing the oneof drops value_4 as well, leaving no member set.
  event.clear_configuration();
  EXPECT_EQ(event.configuration_case(), Event::CONFIGURATION_NOT_SET);
  // Merging from an event whose oneof holds the configuration copies that member in, because the
  // target's oneof is empty.
  event.MergeFrom(ParsePartial<Event>(configuration));
  EXPECT_EQ(event.configuration_case(), Event::kPortableConfiguration);
  EXPECT_WIRE(event, head + configuration);
  // Fields 1 to 3 are required, with field 3 as a bool on varint 0. Field 4 is listed as not
  // required because it sits in the oneof.
  ExpectRequiredFields<Event>({{1, true, WireEncoder().String(1, "m").Bytes()},
                               {2, true, WireEncoder().Varint(2, 1).Bytes()},
                               {3, true, WireEncoder().Varint(3, 0).Bytes()},
                               {4, false, flag}});
}

}  // namespace
