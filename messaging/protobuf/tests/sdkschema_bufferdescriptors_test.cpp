/*
 * Pins the buffer-descriptor schema. BufferDescriptor holds a required size in field 6 beside a
 * oneof whose members are fields 1 to 5 and 100. Builders such as Stream, FullPlanes and
 * FullSharedMemory make fully set sub-messages. The matching *Bytes functions encode the same
 * values with WireEncoder, so each test compares runtime output against bytes built independently.
 * The tests cover type names, where each member lands relative to the size, oneof switching,
 * last-wins parsing, nested required fields, defaults, and an out-of-range stream type on the
 * wire.
 */
#include <gtest/gtest.h>

#include "bufferdescriptors.pb.h"
#include "schematest.h"

namespace {

using namespace schematest;
using namespace qn::bd;

// The nested DataArrayType name and the flat enum class must be one type.
static_assert(std::is_same_v<DataArrayStream::DataArrayType, DataArrayStream_DataArrayType>);

// Every stream gets 2, 3 and 4 in its other fields, so only the type varies between streams.
// StreamBytes encodes the same four varints in field order.
DataArrayStream Stream(DataArrayStream::DataArrayType type) {
  DataArrayStream stream;
  stream.set_type(type);
  stream.set_value_2(2);
  stream.set_value_3(3);
  stream.set_value_4(4);
  return stream;
}

// Takes an int rather than the enum, so a value outside the enumeration, such as 6, can be put on
// the wire.
WireEncoder StreamBytes(int type) { return WireEncoder().Varint(1, type).Varint(2, 2).Varint(3, 3).Varint(4, 4); }

// One array with two streams of types 5 and 0. Type 0 is still written, because a set field is
// serialised even at its default.
DataArrayDescriptor FullDataArrays() {
  DataArrayDescriptor descriptor;
  DataArray* array = descriptor.add_arrays();
  array->set_value_1(1);
  array->set_value_2(2);
  *array->add_streams() = Stream(DataArrayStream::DATA_ARRAY_TYPE_5);
  *array->add_streams() = Stream(DataArrayStream::DATA_ARRAY_TYPE_0);
  return descriptor;
}

// The array is field 1 of DataArrayDescriptor, and its streams are repeated field 3, encoded in
// the order they were added.
WireEncoder DataArraysBytes() {
  return WireEncoder().Message(
      1, WireEncoder().Varint(1, 1).Varint(2, 2).Message(3, StreamBytes(5)).Message(3, StreamBytes(0)));
}

// value_9 is set before value_7 and value_8, yet the bytes come out in field-number order 1 to 9,
// as the planes case expects.
PlanesBufferDescriptor FullPlanes() {
  PlanesBufferDescriptor planes;
  planes.set_value_1(1);
  planes.set_value_2(2);
  planes.set_value_3(3);
  planes.set_value_4(4);
  planes.set_value_5(5);
  planes.set_value_6(6);
  planes.set_value_9(9);
  planes.set_value_7(7);
  planes.set_value_8(8);
  return planes;
}

// The flag true appears in SharedMemoryBytes as varint 1 in field 6.
ManualSharedMemorySyncBufferDescriptor FullSharedMemory() {
  ManualSharedMemorySyncBufferDescriptor memory;
  memory.set_name("frames");
  memory.set_value_2(2);
  memory.set_value_3(3);
  memory.set_value_4(4);
  memory.set_value_5(5);
  memory.set_flag(true);
  return memory;
}

WireEncoder SharedMemoryBytes() {
  return WireEncoder().String(1, "frames").Varint(2, 2).Varint(3, 3).Varint(4, 4).Varint(5, 5).Varint(6, 1);
}

// Sets both the descriptor's value and its package's value; these are the two things the
// frame-buffer required-field rows remove.
FrameBufferDescriptor FullFrameBuffer() {
  FrameBufferDescriptor frame;
  frame.set_value(3);
  frame.mutable_resource_package()->set_value(4);
  return frame;
}

// Only the required size is set; the oneof stays KIND_NOT_SET.
BufferDescriptor Descriptor(uint64_t size) {
  BufferDescriptor descriptor;
  descriptor.set_buffersize(size);
  return descriptor;
}

TEST(SdkSchemaBufferDescriptorsTest, TypeNames) {
  ExpectTypeNames({
      {FrameBufferDescriptor::default_instance(), "qn.bd.FrameBufferDescriptor"},
      {DataArrayStream::default_instance(), "qn.bd.DataArrayStream"},
      {DataArray::default_instance(), "qn.bd.DataArray"},
      {DataArrayDescriptor::default_instance(), "qn.bd.DataArrayDescriptor"},
      {PlanesBufferDescriptor::default_instance(), "qn.bd.PlanesBufferDescriptor"},
      {ImageTrackerTargetDescriptor::default_instance(), "qn.bd.ImageTrackerTargetDescriptor"},
      {ManualSharedMemorySyncBufferDescriptor::default_instance(), "qn.bd.ManualSharedMemorySyncBufferDescriptor"},
      {RawBufferDescriptor::default_instance(), "qn.bd.RawBufferDescriptor"},
      {BufferDescriptor::default_instance(), "qn.bd.BufferDescriptor"},
  });
}

// The runtime writes fields in number order. Members 1 to 5 therefore precede the size (field 6),
// and member 100 follows it. The raw buffer is an empty message, so it encodes as key 1a and
// length 0, the same bytes as an empty string in field 3.
TEST(SdkSchemaBufferDescriptorsTest, EachMemberBeforeOrAfterTheSize) {
  struct Case {
    const char* what;
    std::function<void(BufferDescriptor&)> setMember;
    WireEncoder expected;
  };
  const Case cases[] = {
      {"size only", [](BufferDescriptor&) {}, WireEncoder().Varint(6, 4096)},
      {"frame buffer",
       [](BufferDescriptor& d) { *d.mutable_frame_buffer() = FullFrameBuffer(); },
       WireEncoder().Message(1, WireEncoder().Varint(1, 3).Message(2, WireEncoder().Varint(1, 4))).Varint(6, 4096)},
      {"data arrays", [](BufferDescriptor& d) { *d.mutable_data_array() = FullDataArrays(); },
       WireEncoder().Message(2, DataArraysBytes()).Varint(6, 4096)},
      {"raw buffer: 1a 00 ahead of the size", [](BufferDescriptor& d) { d.mutable_raw_buffer(); },
       WireEncoder().String(3, "").Varint(6, 4096)},
      {"planes, 1 to 9 in number order", [](BufferDescriptor& d) { *d.mutable_planes_buffer() = FullPlanes(); },
       WireEncoder()
           .Message(4, WireEncoder()
                           .Varint(1, 1)
                           .Varint(2, 2)
                           .Varint(3, 3)
                           .Varint(4, 4)
                           .Varint(5, 5)
                           .Varint(6, 6)
                           .Varint(7, 7)
                           .Varint(8, 8)
                           .Varint(9, 9))
           .Varint(6, 4096)},
      {"image tracker target", [](BufferDescriptor& d) { d.mutable_image_tracker_target()->set_value(8); },
       WireEncoder().Message(5, WireEncoder().Varint(1, 8)).Varint(6, 4096)},
      {"shared memory: after the size, two-byte key",
       [](BufferDescriptor& d) { *d.mutable_manual_shared_memory_sync() = FullSharedMemory(); },
       WireEncoder().Varint(6, 4096).Message(100, SharedMemoryBytes())},
  };
  // Each row starts from a fresh 4096-byte descriptor, so no member carries over from the previous
  // row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BufferDescriptor descriptor = Descriptor(4096);
    c.setMember(descriptor);
    EXPECT_TRUE(descriptor.IsInitialized());
    ExpectWireBytes(descriptor, c.expected.Bytes());
  }
  // Field 100 needs a two-byte key: 100 << 3 | 2 = 802, which is varint a2 06, followed by length
  // 00.
  EXPECT_EQ(testsupport::HexBytes(WireEncoder().Message(100, WireEncoder()).Bytes()), "a2 06 00");
}

// Setting members in turn replaces the previous one. kind_case reports the new member's field
// number, and the size outside the oneof stays set.
TEST(SdkSchemaBufferDescriptorsTest, OneofCases) {
  BufferDescriptor descriptor = Descriptor(1);
  EXPECT_EQ(descriptor.kind_case(), BufferDescriptor::KIND_NOT_SET);
  const std::pair<std::function<void(BufferDescriptor&)>, int> members[] = {
      {[](BufferDescriptor& d) { d.mutable_frame_buffer(); }, 1},
      {[](BufferDescriptor& d) { d.mutable_data_array(); }, 2},
      {[](BufferDescriptor& d) { d.mutable_raw_buffer(); }, 3},
      {[](BufferDescriptor& d) { d.mutable_planes_buffer(); }, 4},
      {[](BufferDescriptor& d) { d.mutable_image_tracker_target(); }, 5},
      {[](BufferDescriptor& d) { d.mutable_manual_shared_memory_sync(); }, 100},
  };
  for (const auto& [setMember, number] : members) {
    SCOPED_TRACE(number);
    setMember(descriptor);
    EXPECT_EQ(descriptor.kind_case(), number);
    EXPECT_TRUE(descriptor.has_buffersize());
  }
  descriptor.clear_kind();
  EXPECT_EQ(descriptor.kind_case(), BufferDescriptor::KIND_NOT_SET);

  // Member 1 then member 100: only the shared-memory member remains.
  const BufferDescriptor lastWins = ParsePartial<BufferDescriptor>(WireEncoder()
                                                                       .Message(1, WireEncoder().Varint(1, 3))
                                                                       .Varint(6, 10)
                                                                       .Message(100, WireEncoder().String(1, "m"))
                                                                       .Bytes());
  // On parse, a later oneof member replaces an earlier one. The frame buffer is dropped, while the
  // size written between them is kept.
  EXPECT_EQ(lastWins.kind_case(), 100);
  EXPECT_FALSE(lastWins.has_frame_buffer());
  EXPECT_EQ(lastWins.manual_shared_memory_sync().name(), "m");
  EXPECT_EQ(lastWins.buffersize(), 10u);
}

// Repeated fields may be empty, but any element present must carry its own required fields. The
// rows below check this down to the streams inside the first array.
TEST(SdkSchemaBufferDescriptorsTest, RequiredFields) {
  BufferDescriptor full = Descriptor(64);
  *full.mutable_data_array() = FullDataArrays();
  ExpectRequiredFields<BufferDescriptor>(full, {
      {"size dropped", [](BufferDescriptor& m) { m.clear_buffersize(); }, false},
      {"no arrays", [](BufferDescriptor& m) { m.mutable_data_array()->clear_arrays(); }, true},
      {"an array without streams",
       [](BufferDescriptor& m) { m.mutable_data_array()->mutable_arrays(0)->clear_streams(); }, true},
      {"an array lacks value 2",
       [](BufferDescriptor& m) { m.mutable_data_array()->mutable_arrays(0)->clear_value_2(); }, false},
      {"a stream lacks its type",
       [](BufferDescriptor& m) { m.mutable_data_array()->mutable_arrays(0)->mutable_streams(1)->clear_type(); },
       false},
      {"a stream lacks value 4",
       [](BufferDescriptor& m) { m.mutable_data_array()->mutable_arrays(0)->mutable_streams(0)->clear_value_4(); },
       false},
      {"raw member", [](BufferDescriptor& m) { m.mutable_raw_buffer(); }, true},
      {"frame buffer whose package lacks value",
       [](BufferDescriptor& m) {
         *m.mutable_frame_buffer() = FullFrameBuffer();
         // The package's value is required, so the frame buffer, and with it the descriptor,
         // fails.
         m.mutable_frame_buffer()->mutable_resource_package()->clear_value();
       },
       false},
      {"frame buffer without package",
       [](BufferDescriptor& m) {
         *m.mutable_frame_buffer() = FullFrameBuffer();
         // The package itself is required in a frame buffer.
         m.mutable_frame_buffer()->clear_resource_package();
       },
       false},
      {"frame buffer lacks value",
       [](BufferDescriptor& m) {
         *m.mutable_frame_buffer() = FullFrameBuffer();
         // The frame buffer's own value is required as well.
         m.mutable_frame_buffer()->clear_value();
       },
       false},
      {"empty image tracker target", [](BufferDescriptor& m) { m.mutable_image_tracker_target(); }, false},
      {"empty planes", [](BufferDescriptor& m) { m.mutable_planes_buffer(); }, false},
  });
  // Planes from encoder bytes, each missing one of its nine numbers.
  for (int missing = 0; missing <= 9; ++missing) {
    SCOPED_TRACE(missing);
    WireEncoder bytes;
    for (int n = 1; n <= 9; ++n) {
      if (n != missing) bytes.Varint(n, n);
    }
    // When missing is 0, all nine numbers are present, so only that pass is initialised. Passes 1
    // to 9 each omit one required field.
    EXPECT_EQ(ParsePartial<PlanesBufferDescriptor>(bytes.Bytes()).IsInitialized(), missing == 0);
  }
  // Presence counts, not content: an empty name is still set, while a cleared one fails.
  ExpectRequiredFields<ManualSharedMemorySyncBufferDescriptor>(FullSharedMemory(), {
      {"empty name counts as set",
       [](ManualSharedMemorySyncBufferDescriptor& m) { m.set_name(""); }, true},
      {"name dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_name(); }, false},
      {"value 2 dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_value_2(); }, false},
      {"value 3 dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_value_3(); }, false},
      {"value 4 dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_value_4(); }, false},
      {"value 5 dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_value_5(); }, false},
      {"flag dropped", [](ManualSharedMemorySyncBufferDescriptor& m) { m.clear_flag(); }, false},
  });
  // Neither message has a required field of its own, so empty instances are initialised.
  EXPECT_TRUE(DataArrayDescriptor().IsInitialized());
  EXPECT_TRUE(RawBufferDescriptor().IsInitialized());
}

TEST(SdkSchemaBufferDescriptorsTest, DefaultsAndClear) {
  BufferDescriptor full = Descriptor(64);
  *full.mutable_manual_shared_memory_sync() = FullSharedMemory();
  // Clear also resets the oneof, so the cleared shared-memory member leaves KIND_NOT_SET.
  ExpectDefaultsAndClear<BufferDescriptor>(full, [](const BufferDescriptor& d) {
    EXPECT_EQ(d.buffersize(), 0u);
    EXPECT_FALSE(d.has_buffersize());
    EXPECT_EQ(d.kind_case(), BufferDescriptor::KIND_NOT_SET);
  });
  // The stream type defaults to DATA_ARRAY_TYPE_0, so the full stream uses type 3 to make the
  // effect of Clear visible.
  ExpectDefaultsAndClear<DataArrayStream>(Stream(DataArrayStream::DATA_ARRAY_TYPE_3), [](const DataArrayStream& s) {
    EXPECT_EQ(s.type(), DataArrayStream::DATA_ARRAY_TYPE_0);
    EXPECT_EQ(s.value_2(), 0u);
  });
}

TEST(SdkSchemaBufferDescriptorsTest, StreamTypeRangeAndOutOfRangeOnTheWire) {
  ExpectEnumRanges({{"DataArrayStream.DataArrayType", DataArrayStream_DataArrayType_IsValid, Values(0, 5)}});
  // Type 6 is one past the valid range 0 to 5. The parser keeps it as unknown field bytes instead
  // of setting the field. The stream then lacks its required type, and the whole descriptor is
  // uninitialised.
  const BufferDescriptor descriptor = ParsePartial<BufferDescriptor>(
      WireEncoder()
          .Message(2, WireEncoder().Message(1, WireEncoder().Varint(1, 1).Varint(2, 2).Message(3, StreamBytes(6))))
          .Varint(6, 1)
          .Bytes());
  const DataArrayStream& stream = descriptor.data_array().arrays(0).streams(0);
  EXPECT_FALSE(stream.has_type());
  // The unknown field keeps its original key and value, 08 06.
  EXPECT_EQ(stream.unknown_fields(), WireEncoder().Varint(1, 6).Bytes());
  EXPECT_FALSE(descriptor.IsInitialized());
}

}  // namespace
