// Server records and the protocol error, statistics, the sparse-device catalogue and the
// portable shared-memory configuration.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "coreschema_testutil.h"
#include "portablesharedmemoryconfiguration.pb.h"
#include "sparsedevice.pb.h"
#include "stats.pb.h"
#include "zrp.pb.h"

namespace {

using namespace coreschema;

// Reinterprets the two's-complement bits of a signed value as unsigned, which is how an int32 or
// int64 field writes a negative number as a varint: -4 becomes 2^64 - 4, whose varint takes ten
// bytes. The conversion is defined modulo 2^64, so it cannot overflow.
uint64_t Signed(int64_t value) { return static_cast<uint64_t>(value); }

// Each block lists the messages of one generated .proto. SCOPED_TRACE tags any failure with that
// file's name, and order is compared only within a block, never across the four files.
TEST(CoreSchemaRecordsTest, DeclaresEveryMessageUnderItsFullNameInOrder) {
  {
    SCOPED_TRACE("zrp");
    ExpectDeclaredInOrder({
        Type<qn::zrp::Error>("qn.zrp.Error"),
        Type<qn::zrp::Empty>("qn.zrp.Empty"),
        Type<qn::zrp::DeviceInfo>("qn.zrp.DeviceInfo"),
        Type<qn::zrp::ChannelInfo>("qn.zrp.ChannelInfo"),
        Type<qn::zrp::DeviceAndChannel>("qn.zrp.DeviceAndChannel"),
        Type<qn::zrp::ServerHeartbeat>("qn.zrp.ServerHeartbeat"),
        Type<qn::zrp::DeviceStatEntry>("qn.zrp.DeviceStatEntry"),
        Type<qn::zrp::DevicePropertyInfo>("qn.zrp.DevicePropertyInfo"),
    });
  }
  {
    SCOPED_TRACE("stats");
    ExpectDeclaredInOrder({
        Type<qn::st::CounterData>("qn.st.CounterData"),
        Type<qn::st::TimerData>("qn.st.TimerData"),
        Type<qn::st::StatsCollection>("qn.st.StatsCollection"),
    });
  }
  {
    SCOPED_TRACE("sparsedevice");
    ExpectDeclaredInOrder({
        Type<qn::sd::MonitorInfo>("qn.sd.MonitorInfo"),
        Type<qn::sd::ConfigurationPropertyInfo>("qn.sd.ConfigurationPropertyInfo"),
    });
  }
  {
    SCOPED_TRACE("portablesharedmemoryconfiguration");
    // These four types come from portablesharedmemoryconfiguration.pb.h yet sit in the qn.zrp
    // package beside the zrp.proto messages, so a full name alone does not tell the two files
    // apart.
    ExpectDeclaredInOrder({
        Type<qn::zrp::TransmissionMethodFlat>("qn.zrp.TransmissionMethodFlat"),
        Type<qn::zrp::TransmissionMethodDelta>("qn.zrp.TransmissionMethodDelta"),
        Type<qn::zrp::TransmissionSettings>("qn.zrp.TransmissionSettings"),
        Type<qn::zrp::PortableSharedMemoryConfiguration>("qn.zrp.PortableSharedMemoryConfiguration"),
    });
  }
}

// Every field of the tables, in declaration order: see the CORE_ rows in coreschema_testutil.h.
TEST(CoreSchemaRecordsTest, EveryFieldHasItsTypeDefaultNumberAndEncoding) {
  {
    using namespace qn::zrp;
    // Rows follow declaration order. DeviceInfo jumps from 8 to 11 and leaves 9 and 10 undeclared,
    // which GapNumbersAndUndeclaredFieldsAreKept relies on. DevicePropertyInfo uses
    // DevicePropertyGroup for both property_groups and struct_types.
    ExpectFieldRows("zrp.proto", {
        CORE_FIELD(Error, message, std::string, 1, ""),
        CORE_FIELD(DeviceInfo, id, int32_t, 1, 0),
        CORE_FIELD(DeviceInfo, name, std::string, 2, ""),
        CORE_FIELD(DeviceInfo, label, std::string, 3, ""),
        CORE_FIELD(DeviceInfo, type, std::string, 4, ""),
        CORE_REPEATED(DeviceInfo, producer_channels, std::string, 5),
        CORE_REPEATED(DeviceInfo, observer_channels, std::string, 6),
        CORE_FIELD(DeviceInfo, value_7, bool, 7, false),
        CORE_FIELD(DeviceInfo, value_8, bool, 8, false),
        CORE_FIELD(DeviceInfo, device_application_id, uint32_t, 11, 0),
        CORE_FIELD(DeviceInfo, qnsdk_application_id, uint32_t, 12, 0),
        CORE_FIELD(ChannelInfo, id, int32_t, 1, 0),
        CORE_FIELD(ChannelInfo, name, std::string, 2, ""),
        CORE_FIELD(ChannelInfo, label, std::string, 3, ""),
        CORE_FIELD(ChannelInfo, type, std::string, 4, ""),
        CORE_FIELD(ChannelInfo, value_5, std::string, 5, ""),
        CORE_FIELD(ChannelInfo, value_6, bool, 6, false),
        CORE_FIELD(ChannelInfo, value_7, bool, 7, false),
        CORE_FIELD(ChannelInfo, value_8, bool, 8, false),
        CORE_FIELD(DeviceAndChannel, device_name, std::string, 1, ""),
        CORE_FIELD(DeviceAndChannel, channel_name, std::string, 2, ""),
        CORE_FIELD(ServerHeartbeat, value_1, std::string, 1, ""),
        CORE_FIELD(DeviceStatEntry, device_name, std::string, 1, ""),
        CORE_MESSAGE(DeviceStatEntry, stats, qn::st::StatsCollection, 2),
        CORE_FIELD(DevicePropertyInfo, value_1, uint64_t, 1, 0),
        CORE_MESSAGE(DevicePropertyInfo, common_info, qn::cfg::CommonPropertyInfo, 2),
        CORE_REPEATED_MESSAGE(DevicePropertyInfo, property_groups, qn::cfg::DevicePropertyGroup, 3),
        CORE_REPEATED_MESSAGE(DevicePropertyInfo, message_mappings, qn::cfg::MessagePropertyMapping, 4),
        CORE_REPEATED_MESSAGE(DevicePropertyInfo, struct_types, qn::cfg::DevicePropertyGroup, 5),
    });
  }
  {
    using namespace qn::st;
    // CounterData and TimerData share the seven names and numbers, which lets StatRecord build
    // either one. In a counter, min, max and last are int32; in a timer they are int64. Total is
    // int64 in both.
    ExpectFieldRows("stats.proto", {
        CORE_FIELD(CounterData, name, std::string, 1, ""),
        CORE_FIELD(CounterData, id, uint32_t, 2, 0),
        CORE_FIELD(CounterData, total, int64_t, 3, 0),
        CORE_FIELD(CounterData, samples, int32_t, 4, 0),
        CORE_FIELD(CounterData, min, int32_t, 5, 0),
        CORE_FIELD(CounterData, max, int32_t, 6, 0),
        CORE_FIELD(CounterData, last, int32_t, 7, 0),
        CORE_FIELD(TimerData, name, std::string, 1, ""),
        CORE_FIELD(TimerData, id, uint32_t, 2, 0),
        CORE_FIELD(TimerData, total, int64_t, 3, 0),
        CORE_FIELD(TimerData, samples, int32_t, 4, 0),
        CORE_FIELD(TimerData, min, int64_t, 5, 0),
        CORE_FIELD(TimerData, max, int64_t, 6, 0),
        CORE_FIELD(TimerData, last, int64_t, 7, 0),
        CORE_REPEATED_MESSAGE(StatsCollection, counters, CounterData, 1),
        CORE_REPEATED_MESSAGE(StatsCollection, timers, TimerData, 2),
    });
  }
  {
    using namespace qn::sd;
    // dpi_scale is the one float of MonitorInfo and so its one fixed 32-bit field; the other four
    // are int32 varints.
    ExpectFieldRows("sparsedevice.proto", {
        CORE_FIELD(MonitorInfo, x, int32_t, 1, 0),
        CORE_FIELD(MonitorInfo, y, int32_t, 2, 0),
        CORE_FIELD(MonitorInfo, width, int32_t, 3, 0),
        CORE_FIELD(MonitorInfo, height, int32_t, 4, 0),
        CORE_FIELD(MonitorInfo, dpi_scale, float, 5, 0.0f),
        CORE_MESSAGE(ConfigurationPropertyInfo, common_info, qn::cfg::CommonPropertyInfo, 1),
        CORE_REPEATED_MESSAGE(ConfigurationPropertyInfo, properties, qn::cfg::ConfigurationProperty, 2),
    });
  }
  {
    using namespace qn::zrp;
    // TransmissionMethodFlat declares no field and has no row. The default of method is
    // DELTA_METHOD_1, not 0, because the enumeration has no zero. Flat and delta are both members
    // of the oneof named method, at 10 and 11.
    ExpectFieldRows("portablesharedmemoryconfiguration.proto", {
        CORE_FIELD(TransmissionMethodDelta,
            method, TransmissionMethodDelta_Method, 1, TransmissionMethodDelta::DELTA_METHOD_1),
        CORE_FIELD(TransmissionSettings, value_1, uint64_t, 1, 0),
        CORE_FIELD(TransmissionSettings, value_2, bool, 2, false),
        CORE_ONEOF_MESSAGE(TransmissionSettings, method, flat, TransmissionMethodFlat, 10),
        CORE_ONEOF_MESSAGE(TransmissionSettings, method, delta, TransmissionMethodDelta, 11),
        CORE_FIELD(PortableSharedMemoryConfiguration, value_1, uint32_t, 1, 0),
        CORE_MESSAGE(PortableSharedMemoryConfiguration, transmission, TransmissionSettings, 2),
    });
  }
}

// The values by name and number; the delta method has no 0.
TEST(CoreSchemaRecordsTest, EnumerationsHaveExactlyTheirValues) {
  // The static_asserts pin the numbers at compile time. The run-time IsValid check covers the
  // accepted set, and DeltaMethodHasNoZeroAndDefaultsToOne checks that 0 and 4 are refused.
  static_assert(qn::zrp::TransmissionMethodDelta::DELTA_METHOD_1 == 1);
  static_assert(qn::zrp::TransmissionMethodDelta::DELTA_METHOD_2 == 2);
  static_assert(qn::zrp::TransmissionMethodDelta::DELTA_METHOD_3 == 3);
  ExpectEnumValues(qn::zrp::TransmissionMethodDelta_Method_IsValid, {1, 2, 3});
}

// Each row holds a field number, whether the field is required, and its encoded bytes. The rows
// are joined into the golden for the next test and reused by RequiredFieldsOfServerRecords. The id
// -4 goes through Signed to get the ten-byte int32 form. Field 7 holds 0 but still has a row,
// because a set proto2 scalar is written even when it equals its default.
std::vector<WireField> ChannelInfoFields() {
  return {{1, true, WireEncoder().Varint(1, Signed(-4)).Bytes()},
          {2, true, WireEncoder().String(2, "head").Bytes()},
          {3, true, WireEncoder().String(3, "Head pose").Bytes()},
          {4, true, WireEncoder().String(4, "transform").Bytes()},
          {5, true, WireEncoder().String(5, "five").Bytes()},
          {6, true, WireEncoder().Varint(6, 1).Bytes()},
          {7, true, WireEncoder().Varint(7, 0).Bytes()},
          {8, true, WireEncoder().Varint(8, 1).Bytes()}};
}

// Fields 5 and 6 are repeated, so they are marked not required. They carry one length-delimited
// record per element, in insertion order (head before eyes). 300 needs a two-byte varint.
// 0xFFFFFFFF in a uint32 is a five-byte varint with no sign extension, unlike an int32 of -1.
std::vector<WireField> DeviceInfoFields() {
  return {{1, true, WireEncoder().Varint(1, 12).Bytes()},
          {2, true, WireEncoder().String(2, "sim").Bytes()},
          {3, true, WireEncoder().String(3, "Simulator").Bytes()},
          {4, true, WireEncoder().String(4, "simulated").Bytes()},
          {5, false, WireEncoder().String(5, "head").String(5, "eyes").Bytes()},
          {6, false, WireEncoder().String(6, "hands").Bytes()},
          {7, true, WireEncoder().Varint(7, 1).Bytes()},
          {8, true, WireEncoder().Varint(8, 1).Bytes()},
          {11, true, WireEncoder().Varint(11, 300).Bytes()},
          {12, true, WireEncoder().Varint(12, 0xFFFFFFFFu).Bytes()}};
}

TEST(CoreSchemaRecordsTest, FullySetChannelAndDeviceRecordsMatchGoldenBytes) {
  qn::zrp::ChannelInfo channel;
  channel.set_id(-4);
  channel.set_name("head");
  channel.set_label("Head pose");
  channel.set_type("transform");
  channel.set_value_5("five");
  channel.set_value_6(true);
  // Setting false explicitly makes value_7 present, so it is written as varint 0 to match its row;
  // left unset it would be omitted.
  channel.set_value_7(false);
  channel.set_value_8(true);
  EXPECT_WIRE(channel, Join(ChannelInfoFields()));

  qn::zrp::DeviceInfo device;
  device.set_id(12);
  device.set_name("sim");
  device.set_label("Simulator");
  device.set_type("simulated");
  device.add_producer_channels("head");
  device.add_producer_channels("eyes");
  device.add_observer_channels("hands");
  device.set_value_7(true);
  device.set_value_8(true);
  device.set_device_application_id(300);
  device.set_qnsdk_application_id(0xFFFFFFFFu);
  EXPECT_WIRE(device, Join(DeviceInfoFields()));

  qn::zrp::DeviceAndChannel pair;
  // channel_name is set before device_name, yet the bytes put field 1 first: serialization follows
  // field number, not the order of setter calls.
  pair.set_channel_name("head");
  pair.set_device_name("sim");
  EXPECT_WIRE(pair, WireEncoder().String(1, "sim").String(2, "head").Bytes());

  // The default instance has nothing set. The checks cover the bool, the two ids past the
  // numbering gap, and both repeated lists.
  const qn::zrp::DeviceInfo& absent = qn::zrp::DeviceInfo::default_instance();
  EXPECT_FALSE(absent.value_8());
  EXPECT_EQ(absent.device_application_id(), 0u);
  EXPECT_EQ(absent.qnsdk_application_id(), 0u);
  EXPECT_EQ(absent.producer_channels_size(), 0);
  EXPECT_EQ(absent.observer_channels_size(), 0);
}

// Across these rows only DeviceInfo's two repeated channel lists are marked not required; every
// other field listed is required.
TEST(CoreSchemaRecordsTest, RequiredFieldsOfServerRecords) {
  {
    SCOPED_TRACE("ChannelInfo");
    ExpectRequiredFields<qn::zrp::ChannelInfo>(ChannelInfoFields());
  }
  {
    SCOPED_TRACE("DeviceInfo");
    ExpectRequiredFields<qn::zrp::DeviceInfo>(DeviceInfoFields());
  }
  {
    SCOPED_TRACE("DeviceAndChannel");
    ExpectRequiredFields<qn::zrp::DeviceAndChannel>(
        {{1, true, WireEncoder().String(1, "d").Bytes()}, {2, true, WireEncoder().String(2, "c").Bytes()}});
  }
  {
    SCOPED_TRACE("Error");
    ExpectRequiredFields<qn::zrp::Error>({{1, true, WireEncoder().String(1, "no such device").Bytes()}});
  }
  {
    SCOPED_TRACE("ServerHeartbeat");
    ExpectRequiredFields<qn::zrp::ServerHeartbeat>({{1, true, WireEncoder().String(1, "beat").Bytes()}});
  }
}

// Error and ServerHeartbeat each declare only a required string at field 1, so the same bytes must
// give the same result for both. ParseFromString returns false when a required field is still
// missing after the parse.
TEST(CoreSchemaRecordsTest, ProtocolErrorCountsExactlyWhenItsTextIsPresent) {
  struct Case {
    const char* name;
    std::string wire;
    bool complete;
  };
  // An empty text still counts as present. An undeclared number, or field 1 sent as a varint
  // instead of length-delimited, is kept as an unknown field and leaves the text unset, so the
  // parse fails. Empty input fails for the same reason.
  const Case cases[] = {
      {"text", WireEncoder().String(1, "Unknown device").Bytes(), true},
      {"empty text", Bytes({0x0a, 0x00}), true},
      {"no text", "", false},
      {"other field only", WireEncoder().Varint(2, 1).Bytes(), false},
      {"text under another wire type", WireEncoder().Varint(1, 1).Bytes(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qn::zrp::Error error;
    EXPECT_EQ(error.ParseFromString(c.wire), c.complete);
    qn::zrp::ServerHeartbeat heartbeat;
    EXPECT_EQ(heartbeat.ParseFromString(c.wire), c.complete);
  }
  qn::zrp::Error error;
  error.set_message("Unknown device");
  EXPECT_WIRE(error, WireEncoder().String(1, "Unknown device").Bytes());
}

TEST(CoreSchemaRecordsTest, GapNumbersAndUndeclaredFieldsAreKept) {
  ExpectUnknownKeptAfterKnown<qn::zrp::DeviceInfo>(Join(DeviceInfoFields()),
                                                   WireEncoder().Varint(9, 1).String(10, "ten").Bytes());
  // Empty declares nothing, so all four fields are unknown: a varint, a length-delimited field, a
  // fixed64 and a fixed32. The message stays complete and writes them back byte for byte.
  const std::string anything = WireEncoder().Varint(1, 1).String(2, "x").Fixed64(3, 7).Fixed32(4, 5).Bytes();
  const qn::zrp::Empty empty = ParsePartial<qn::zrp::Empty>(anything);
  EXPECT_TRUE(empty.IsInitialized());
  EXPECT_WIRE(empty, anything);
}

// A counter or a timer: both carry these seven fields under the same numbers, and an int32
// field takes a negative value sign-extended, as the int64 fields do.
std::string StatRecord(std::string_view name, uint32_t id, int64_t total, int32_t samples, int64_t min, int64_t max,
                       int64_t last) {
  // id is a uint32 and is written as given. Every signed value, samples included, is widened to
  // int64 and then passed through Signed. So an int32 samples of -1 gets the same ten-byte form
  // the generated int32 setter writes.
  return WireEncoder()
      .String(1, name)
      .Varint(2, id)
      .Varint(3, Signed(total))
      .Varint(4, Signed(samples))
      .Varint(5, Signed(min))
      .Varint(6, Signed(max))
      .Varint(7, Signed(last))
      .Bytes();
}

// The values probe widths. A counter total of 10000000000 needs int64, max is the int32 maximum
// 2147483647, and min -1 needs ten bytes. The timer's 5000000000 and 2^62 use the int64 range. A
// samples of 0 is still written because it was set.
TEST(CoreSchemaRecordsTest, FullySetStatisticsMatchGoldenBytes) {
  qn::zrp::DeviceStatEntry entry;
  entry.set_device_name("recorder");
  qn::st::CounterData* counter = entry.mutable_stats()->add_counters();
  counter->set_name("frames");
  counter->set_id(2);
  counter->set_total(10000000000);
  counter->set_samples(3);
  counter->set_min(-1);
  counter->set_max(2147483647);
  counter->set_last(5);
  qn::st::TimerData* timer = entry.mutable_stats()->add_timers();
  timer->set_name("encode");
  timer->set_id(7);
  timer->set_total(-9);
  timer->set_samples(0);
  timer->set_min(5000000000);
  timer->set_max(int64_t{1} << 62);
  timer->set_last(1);

  const std::string counterBytes = StatRecord("frames", 2, 10000000000, 3, -1, 2147483647, 5);
  const std::string timerBytes = StatRecord("encode", 7, -9, 0, 5000000000, int64_t{1} << 62, 1);
  // A nested message is a length-delimited field whose payload is the inner record's bytes. So
  // String carries the encoded counter and timer, and the result is nested once more at field 2 of
  // the entry.
  const std::string stats = WireEncoder().String(1, counterBytes).String(2, timerBytes).Bytes();
  EXPECT_WIRE(entry, WireEncoder().String(1, "recorder").String(2, stats).Bytes());
  EXPECT_TRUE(entry.IsInitialized());

  // int32, not sint32: -1 takes the ten-byte varint.
  qn::st::CounterData negative;
  negative.set_min(-1);
  EXPECT_WIRE(negative, Bytes({0x28, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}));
}

TEST(CoreSchemaRecordsTest, RequiredFieldsOfStatistics) {
  const std::string counter = StatRecord("c", 1, 2, 3, 4, 5, 6);
  const std::string timer = StatRecord("t", 1, 2, 3, 4, 5, 6);
  for (const bool isTimer : {false, true}) {
    SCOPED_TRACE(isTimer ? "TimerData" : "CounterData");
    // Field 1 holds a name and fields 2 to 7 hold a varint equal to their own number (for example,
    // field 5 carries 5). All seven fields are marked required for both the counter and the timer.
    std::vector<WireField> fields = {{1, true, WireEncoder().String(1, "n").Bytes()}};
    for (uint32_t number = 2; number <= 7; ++number) {
      fields.push_back({number, true, WireEncoder().Varint(number, number).Bytes()});
    }
    if (isTimer) {
      ExpectRequiredFields<qn::st::TimerData>(fields);
    } else {
      ExpectRequiredFields<qn::st::CounterData>(fields);
    }
  }
  {
    SCOPED_TRACE("StatsCollection");
    // Both lists of a StatsCollection are repeated, so neither row is required, and an empty
    // collection is complete and writes nothing.
    ExpectRequiredFields<qn::st::StatsCollection>(
        {{1, false, WireEncoder().String(1, counter).Bytes()}, {2, false, WireEncoder().String(2, timer).Bytes()}});
    const qn::st::StatsCollection empty;
    EXPECT_TRUE(empty.IsInitialized());
    EXPECT_WIRE(empty, "");
  }
  {
    SCOPED_TRACE("DeviceStatEntry");
    // stats is required, but an empty StatsCollection satisfies it, so the row for field 2 has an
    // empty payload.
    ExpectRequiredFields<qn::zrp::DeviceStatEntry>(
        {{1, true, WireEncoder().String(1, "d").Bytes()}, {2, true, WireEncoder().String(2, "").Bytes()}});
  }
  // One record short of a field makes every holder incomplete.
  const std::string shortCounter = WireEncoder().String(1, "c").Varint(2, 1).Varint(3, 2).Varint(4, 3).Varint(5, 4).Varint(6, 5).Bytes();
  // shortCounter stops at field 6 and lacks last. That missing required field makes the counter
  // incomplete, and the failure reaches the collection holding it and then the entry holding that
  // collection.
  EXPECT_FALSE(ParsePartial<qn::st::CounterData>(shortCounter).IsInitialized());
  const std::string shortStats = WireEncoder().String(1, shortCounter).Bytes();
  EXPECT_FALSE(ParsePartial<qn::st::StatsCollection>(shortStats).IsInitialized());
  EXPECT_FALSE(ParsePartial<qn::zrp::DeviceStatEntry>(WireEncoder().String(1, "d").String(2, shortStats).Bytes())
                   .IsInitialized());
  EXPECT_EQ(qn::zrp::DeviceStatEntry::default_instance().stats().counters_size(), 0);
}

// MergeFrom appends the source's counters after the target's own, so the names read a, b, c in
// that order; nothing is replaced.
TEST(CoreSchemaRecordsTest, MergingCollectionsAppendsTheSourceRecords) {
  qn::st::StatsCollection target = ParsePartial<qn::st::StatsCollection>(
      WireEncoder().String(1, StatRecord("a", 1, 0, 0, 0, 0, 0)).Bytes());
  const qn::st::StatsCollection source = ParsePartial<qn::st::StatsCollection>(
      WireEncoder().String(1, StatRecord("b", 2, 0, 0, 0, 0, 0)).String(1, StatRecord("c", 3, 0, 0, 0, 0, 0)).Bytes());
  target.MergeFrom(source);
  ASSERT_EQ(target.counters_size(), 3);
  EXPECT_EQ(target.counters(0).name(), "a");
  EXPECT_EQ(target.counters(1).name(), "b");
  EXPECT_EQ(target.counters(2).name(), "c");
}

// Builds a DevicePropertyGroup with its name at 1 and the text "v2" at 2, then appends the
// caller's bytes unchanged. These two fields are enough for a complete group, as the struct type
// below shows. A group missing either one is incomplete, as RequiredFieldsOfDevicePropertyInfo
// shows.
std::string Group(std::string_view name, const std::string& entries) {
  return WireEncoder().String(1, name).String(2, "v2").Bytes() + entries;
}

// value_1 is 2^40, a 41-bit number written as a six-byte varint. The golden below mirrors each
// setter in field-number order, not in the order the setters run.
TEST(CoreSchemaRecordsTest, FullySetDevicePropertyInfoMatchesGoldenBytes) {
  qn::zrp::DevicePropertyInfo info;
  info.set_value_1(uint64_t{1} << 40);
  info.mutable_common_info()->add_constants()->set_name("N");
  info.mutable_common_info()->mutable_constants(0)->mutable_value()->set_integer_value(4);
  qn::cfg::DevicePropertyGroup* group = info.add_property_groups();
  group->set_name("camera");
  group->set_value_2("v2");
  group->set_value_3("v3");
  qn::cfg::DevicePropertyEntry* entry = group->add_entries();
  entry->set_name("fov");
  qn::cfg::DeviceProperty* property = entry->mutable_property();
  property->mutable_property()->set_name("fov");
  property->mutable_property()->set_type("float");
  // read_only and reset are string fields, so "true" and "never" are written as texts.
  property->set_read_only("true");
  property->set_reset("never");
  property->set_value_4("v4");
  // The channel mapping sets only value_1, value_2 and value_5, so its bytes jump from field 2 to
  // field 5.
  qn::cfg::ChannelMessageMapping* channelMapping = group->add_channel_mappings();
  channelMapping->set_value_1("a");
  channelMapping->set_value_2("b");
  channelMapping->add_value_5("c");
  group->set_value_6("v6");
  qn::cfg::MessagePropertyMapping* messageMapping = info.add_message_mappings();
  messageMapping->set_value_1("qn.ch.Vec3ChannelDataEvent");
  qn::cfg::PropertyFieldMapping* fieldMapping = messageMapping->add_field_mappings();
  fieldMapping->set_mapping_kind("linear");
  fieldMapping->set_value_2("x");
  fieldMapping->set_value_3("fov");
  qn::cfg::DevicePropertyGroup* structType = info.add_struct_types();
  structType->set_name("Vec");
  structType->set_value_2("v2");

  // The DeviceProperty nests its CommonProperty (name and type) at field 1, followed by the three
  // texts at 2, 3 and 4.
  const std::string deviceProperty = WireEncoder()
                                         .Message(1, WireEncoder().String(1, "fov").String(2, "float"))
                                         .String(2, "true")
                                         .String(3, "never")
                                         .String(4, "v4")
                                         .Bytes();
  const std::string groupBytes =
      WireEncoder()
          .String(1, "camera")
          .String(2, "v2")
          .String(3, "v3")
          .Message(4, WireEncoder().String(1, "fov").String(2, deviceProperty))
          .Message(5, WireEncoder().String(1, "a").String(2, "b").String(5, "c"))
          .String(6, "v6")
          .Bytes();
  // The constant sits three levels deep: the catalogue at 2, the constant at 2 inside it, and its
  // value at 2 inside the constant, with integer_value as varint field 2.
  const std::string golden =
      WireEncoder()
          .Varint(1, uint64_t{1} << 40)
          .Message(2, WireEncoder().Message(2, WireEncoder().String(1, "N").Message(2, WireEncoder().Varint(2, 4))))
          .String(3, groupBytes)
          .Message(4, WireEncoder()
                          .String(1, "qn.ch.Vec3ChannelDataEvent")
                          .Message(2, WireEncoder().String(1, "linear").String(2, "x").String(3, "fov")))
          .String(5, Group("Vec", ""))
          .Bytes();
  EXPECT_WIRE(info, golden);
  EXPECT_TRUE(info.IsInitialized());
}

// value_1 and common_info are required, and an empty catalogue satisfies common_info. The three
// repeated lists are not required.
TEST(CoreSchemaRecordsTest, RequiredFieldsOfDevicePropertyInfo) {
  const std::string group = Group("g", "");
  ExpectRequiredFields<qn::zrp::DevicePropertyInfo>(
      {{1, true, WireEncoder().Varint(1, 1).Bytes()},
       {2, true, WireEncoder().String(2, "").Bytes()},
       {3, false, WireEncoder().String(3, group).Bytes()},
       {4, false, WireEncoder().Message(4, WireEncoder().String(1, "m")).Bytes()},
       {5, false, WireEncoder().String(5, group).Bytes()}});
  // head supplies both required top-level fields, so in each case only the single nested element
  // in the tail can make the message incomplete.
  const std::string head = WireEncoder().Varint(1, 1).String(2, "").Bytes();
  struct Case {
    const char* name;
    std::string tail;
  };
  // Each tail adds one element that lacks a required field: a constant with a name but no value, a
  // group without value_2, a message mapping without value_1, and a struct type without its name.
  const Case incomplete[] = {
      {"catalogue element", WireEncoder().Message(2, WireEncoder().Message(2, WireEncoder().String(1, "N"))).Bytes()},
      {"property group", WireEncoder().Message(3, WireEncoder().String(1, "g")).Bytes()},
      {"message mapping", WireEncoder().Message(4, WireEncoder()).Bytes()},
      {"struct type", WireEncoder().Message(5, WireEncoder().String(2, "v2")).Bytes()},
  };
  for (const Case& c : incomplete) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParsePartial<qn::zrp::DevicePropertyInfo>(head + c.tail).IsInitialized());
  }
}

// common_info is required. The const common_info() getter only reads the default and sets nothing.
// mutable_common_info sets an empty catalogue, which makes the message complete and is written as
// an empty field 1.
TEST(CoreSchemaRecordsTest, SparseDeviceCatalogueNeedsItsTypeCatalogue) {
  qn::sd::ConfigurationPropertyInfo info;
  EXPECT_FALSE(info.IsInitialized());
  EXPECT_EQ(info.common_info().constants_size(), 0);
  info.mutable_common_info();
  EXPECT_TRUE(info.IsInitialized());
  EXPECT_WIRE(info, Bytes({0x0a, 0x00}));

  // A property's CommonProperty needs both name and type. With only the name the whole catalogue
  // is incomplete again; setting type restores it.
  qn::cfg::CommonProperty* property = info.add_properties()->mutable_property();
  property->set_name("gain");
  EXPECT_FALSE(info.IsInitialized());
  property->set_type("float");
  EXPECT_TRUE(info.IsInitialized());
  EXPECT_WIRE(info, WireEncoder()
                        .Message(1, WireEncoder())
                        .Message(2, WireEncoder().Message(1, WireEncoder().String(1, "gain").String(2, "float")))
                        .Bytes());

  ExpectRequiredFields<qn::sd::ConfigurationPropertyInfo>(
      {{1, true, WireEncoder().Message(1, WireEncoder().Message(4, WireEncoder().String(1, "Mode"))).Bytes()},
       {2, false, WireEncoder().Message(2, WireEncoder().Message(1, WireEncoder().String(1, "p").String(2, "t"))).Bytes()}});
}

// Setting the four int32 fields to 0 makes them present, so they are written as zero varints. The
// message stays incomplete until the required dpi_scale is set, which is then written as a fixed
// 32-bit field.
TEST(CoreSchemaRecordsTest, MonitorInfoWritesItsScaleAsAFixedFloat) {
  qn::sd::MonitorInfo monitor;
  monitor.set_x(0);
  monitor.set_y(0);
  monitor.set_width(0);
  monitor.set_height(0);
  EXPECT_FALSE(monitor.IsInitialized());
  monitor.set_dpi_scale(1.5f);
  EXPECT_TRUE(monitor.IsInitialized());
  EXPECT_WIRE(monitor, Bytes({0x08, 0x00, 0x10, 0x00, 0x18, 0x00, 0x20, 0x00, 0x2d, 0x00, 0x00, 0xc0, 0x3f}));
  // Row 1 passes -1920 through Signed, giving the ten-byte varint that an int32 writes for a
  // negative value.
  ExpectRequiredFields<qn::sd::MonitorInfo>({{1, true, WireEncoder().Varint(1, Signed(-1920)).Bytes()},
                                             {2, true, WireEncoder().Varint(2, 0).Bytes()},
                                             {3, true, WireEncoder().Varint(3, 1920).Bytes()},
                                             {4, true, WireEncoder().Varint(4, 1080).Bytes()},
                                             {5, true, WireEncoder().Float(5, 1.25f).Bytes()}});
}

TEST(CoreSchemaRecordsTest, TransmissionSettingsMatchTheByteExamples) {
  // flat declares nothing, but mutable_flat selects it as the oneof member, so it is still written
  // as an empty length-delimited field 10.
  qn::zrp::TransmissionSettings flat;
  flat.set_value_1(1);
  flat.set_value_2(true);
  flat.mutable_flat();
  EXPECT_WIRE(flat, Bytes({0x08, 0x01, 0x10, 0x01, 0x52, 0x00}));
  EXPECT_TRUE(flat.IsInitialized());

  qn::zrp::TransmissionSettings delta;
  delta.set_value_1(1);
  delta.set_value_2(true);
  delta.mutable_delta()->set_method(qn::zrp::TransmissionMethodDelta::DELTA_METHOD_2);
  EXPECT_WIRE(delta, Bytes({0x08, 0x01, 0x10, 0x01, 0x5a, 0x02, 0x08, 0x02}));

  qn::zrp::PortableSharedMemoryConfiguration configuration;
  configuration.set_value_1(7);
  *configuration.mutable_transmission() = flat;
  // The copied settings are nested as the configuration's field 2, after value_1.
  EXPECT_WIRE(configuration, Bytes({0x08, 0x07, 0x12, 0x06, 0x08, 0x01, 0x10, 0x01, 0x52, 0x00}));
  EXPECT_TRUE(configuration.IsInitialized());
  // Nothing in the default transmission selects a member, so method_case is METHOD_NOT_SET.
  EXPECT_EQ(qn::zrp::PortableSharedMemoryConfiguration::default_instance().transmission().method_case(),
            qn::zrp::TransmissionSettings::METHOD_NOT_SET);
}

// method() reads DELTA_METHOD_1 while has_method is false. Because method is required, the fresh
// message is incomplete and writes no bytes.
TEST(CoreSchemaRecordsTest, DeltaMethodHasNoZeroAndDefaultsToOne) {
  qn::zrp::TransmissionMethodDelta fresh;
  EXPECT_EQ(fresh.method(), qn::zrp::TransmissionMethodDelta::DELTA_METHOD_1);
  EXPECT_FALSE(fresh.has_method());
  EXPECT_FALSE(fresh.IsInitialized());
  EXPECT_WIRE(fresh, "");

  for (const uint64_t value : {1, 2, 3}) {
    SCOPED_TRACE(value);
    const auto parsed = ParsePartial<qn::zrp::TransmissionMethodDelta>(WireEncoder().Varint(1, value).Bytes());
    EXPECT_TRUE(parsed.has_method());
    EXPECT_EQ(static_cast<uint64_t>(parsed.method()), value);
  }
  // 0, 4 and 100 are outside the enumeration, so the parser keeps them as an unknown field instead
  // of storing them in method. The getter stays at DELTA_METHOD_1, the message stays incomplete,
  // and the bytes are written back unchanged.
  for (const uint64_t value : {0, 4, 100}) {
    SCOPED_TRACE(value);
    const std::string refused = WireEncoder().Varint(1, value).Bytes();
    const auto parsed = ParsePartial<qn::zrp::TransmissionMethodDelta>(refused);
    EXPECT_FALSE(parsed.has_method());
    EXPECT_EQ(parsed.method(), qn::zrp::TransmissionMethodDelta::DELTA_METHOD_1);
    EXPECT_FALSE(parsed.IsInitialized());
    EXPECT_WIRE(parsed, refused);
  }
  EXPECT_FALSE(qn::zrp::TransmissionMethodDelta_Method_IsValid(0));
  EXPECT_FALSE(qn::zrp::TransmissionMethodDelta_Method_IsValid(4));

  // Clear drops the set value, so method() falls back to DELTA_METHOD_1 rather than keeping 3.
  qn::zrp::TransmissionMethodDelta set;
  set.set_method(qn::zrp::TransmissionMethodDelta::DELTA_METHOD_3);
  set.Clear();
  EXPECT_EQ(set.method(), qn::zrp::TransmissionMethodDelta::DELTA_METHOD_1);
}

TEST(CoreSchemaRecordsTest, TransmissionMethodOneofLastMemberWinsAndMerges) {
  const std::string head = WireEncoder().Varint(1, 1).Varint(2, 1).Bytes();
  const std::string flat = WireEncoder().Message(10, WireEncoder()).Bytes();
  const std::string delta2 = WireEncoder().Message(11, WireEncoder().Varint(1, 2)).Bytes();
  struct Case {
    const char* name;
    std::string wire;
    qn::zrp::TransmissionSettings::MethodCase methodCase;
    bool initialised;
  };
  // When both members appear, the last one on the wire decides method_case. A delta member with no
  // method still selects delta, but its required method is missing, so the settings are incomplete
  // even after a complete flat.
  const Case cases[] = {
      {"none", head, qn::zrp::TransmissionSettings::METHOD_NOT_SET, true},
      {"delta then flat", head + delta2 + flat, qn::zrp::TransmissionSettings::kFlat, true},
      {"flat then delta", head + flat + delta2, qn::zrp::TransmissionSettings::kDelta, true},
      {"delta without method", head + WireEncoder().Message(11, WireEncoder()).Bytes(),
       qn::zrp::TransmissionSettings::kDelta, false},
      {"flat then delta without method", head + flat + WireEncoder().Message(11, WireEncoder()).Bytes(),
       qn::zrp::TransmissionSettings::kDelta, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParsePartial<qn::zrp::TransmissionSettings>(c.wire);
    EXPECT_EQ(parsed.method_case(), c.methodCase);
    EXPECT_EQ(parsed.IsInitialized(), c.initialised);
  }

  // Two delta members merge into one: a later empty delta keeps the method read before.
  const auto merged = ParsePartial<qn::zrp::TransmissionSettings>(head + delta2 + WireEncoder().Message(11, WireEncoder()).Bytes());
  EXPECT_EQ(merged.delta().method(), qn::zrp::TransmissionMethodDelta::DELTA_METHOD_2);
  EXPECT_TRUE(merged.IsInitialized());

  // The source only selects delta, so merging switches the target's oneof from flat to delta.
  // value_1 and value_2 are kept because the source leaves them unset, and the flat bytes
  // disappear from the output.
  qn::zrp::TransmissionSettings target = ParsePartial<qn::zrp::TransmissionSettings>(head + flat);
  target.MergeFrom(ParsePartial<qn::zrp::TransmissionSettings>(delta2));
  EXPECT_EQ(target.method_case(), qn::zrp::TransmissionSettings::kDelta);
  EXPECT_WIRE(target, head + delta2);

  // Clear also unselects the oneof, so nothing at all is written.
  target.Clear();
  EXPECT_EQ(target.method_case(), qn::zrp::TransmissionSettings::METHOD_NOT_SET);
  EXPECT_WIRE(target, "");

  // value_1 and value_2 are required, and the oneof member is not. The configuration needs value_1
  // and a transmission, and head alone makes that transmission complete.
  ExpectRequiredFields<qn::zrp::TransmissionSettings>({{1, true, WireEncoder().Varint(1, 1).Bytes()},
                                                       {2, true, WireEncoder().Varint(2, 0).Bytes()},
                                                       {11, false, delta2}});
  ExpectRequiredFields<qn::zrp::PortableSharedMemoryConfiguration>(
      {{1, true, WireEncoder().Varint(1, 7).Bytes()}, {2, true, WireEncoder().String(2, head).Bytes()}});
}

}  // namespace
