// Channel data events with their envelope, and the participant descriptions.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channels.pb.h"
#include "coreschema_testutil.h"
#include "descriptors.pb.h"

namespace {

using namespace coreschema;

// Reinterprets a signed number as the unsigned 64-bit pattern a varint carries. Signed(-7) is 2^64
// - 7 and Signed(-1) is all ones; protobuf writes a negative int32 or int64 field in this
// sign-extended ten-byte form.
uint64_t Signed(int64_t value) { return static_cast<uint64_t>(value); }

// Each Type row pairs a generated class with the full protobuf name it must report, in the order
// the schema declares them, so a message added to the schema needs its row added at the same
// place. Nested types take the outer name, a dot and their own name, as in
// qn.ch.MeshInfoDataEvent.BlockInfo.
TEST(CoreSchemaChannelsTest, DeclaresEveryMessageUnderItsFullNameInOrder) {
  {
    // The trace labels a failure with the schema list it came from, since both blocks call the
    // same checker.
    SCOPED_TRACE("channels");
    ExpectDeclaredInOrder({
        Type<qn::ch::NamedChannelData>("qn.ch.NamedChannelData"),
        Type<qn::ch::IntegerChannelDataEvent>("qn.ch.IntegerChannelDataEvent"),
        Type<qn::ch::TimestampChannelDataEvent>("qn.ch.TimestampChannelDataEvent"),
        Type<qn::ch::ContributorInfo>("qn.ch.ContributorInfo"),
        Type<qn::ch::Vec3ChannelDataEvent>("qn.ch.Vec3ChannelDataEvent"),
        Type<qn::ch::QuatChannelDataEvent>("qn.ch.QuatChannelDataEvent"),
        Type<qn::ch::TransformChannelDataEvent>("qn.ch.TransformChannelDataEvent"),
        Type<qn::ch::IndexedTransformChannelDataEvent>("qn.ch.IndexedTransformChannelDataEvent"),
        Type<qn::ch::AudioBufferChannelDataEvent>("qn.ch.AudioBufferChannelDataEvent"),
        Type<qn::ch::AudioOutputStatusChannelDataEvent>("qn.ch.AudioOutputStatusChannelDataEvent"),
        Type<qn::ch::GraphicsContractChannelDataEvent>("qn.ch.GraphicsContractChannelDataEvent"),
        Type<qn::ch::HeadTrackingStateDataEvent>("qn.ch.HeadTrackingStateDataEvent"),
        Type<qn::ch::EyeTrackingStateDataEvent>("qn.ch.EyeTrackingStateDataEvent"),
        Type<qn::ch::HandTrackingDataEvent>("qn.ch.HandTrackingDataEvent"),
        Type<qn::ch::HandTrackingKeypoint>("qn.ch.HandTrackingKeypoint"),
        Type<qn::ch::HandTrackingKeypointDataEvent>("qn.ch.HandTrackingKeypointDataEvent"),
        Type<qn::ch::PcfDataEvent>("qn.ch.PcfDataEvent"),
        Type<qn::ch::InputControllerDataEvent>("qn.ch.InputControllerDataEvent"),
        Type<qn::ch::FeatureChannelDataEvent>("qn.ch.FeatureChannelDataEvent"),
        Type<qn::ch::ImageTargetResultDataEvent>("qn.ch.ImageTargetResultDataEvent"),
        Type<qn::ch::RaycastResultsDataEvent>("qn.ch.RaycastResultsDataEvent"),
        Type<qn::ch::LifecycleDataEvent>("qn.ch.LifecycleDataEvent"),
        Type<qn::ch::MeshInfoDataEvent>("qn.ch.MeshInfoDataEvent"),
        Type<qn::ch::MeshInfoDataEvent_BlockInfo>("qn.ch.MeshInfoDataEvent.BlockInfo"),
        Type<qn::ch::MeshDataEvent>("qn.ch.MeshDataEvent"),
        Type<qn::ch::MeshDataEvent_Block>("qn.ch.MeshDataEvent.Block"),
        Type<qn::ch::PlaneDataEvent>("qn.ch.PlaneDataEvent"),
        Type<qn::ch::PlaneDataEvent_Polygon>("qn.ch.PlaneDataEvent.Polygon"),
        Type<qn::ch::PlaneDataEvent_PlaneBoundary>("qn.ch.PlaneDataEvent.PlaneBoundary"),
        Type<qn::ch::PlaneDataEvent_PlaneBoundaries>("qn.ch.PlaneDataEvent.PlaneBoundaries"),
        Type<qn::ch::PlaneDataEvent_Plane>("qn.ch.PlaneDataEvent.Plane"),
        Type<qn::ch::SharedBufferChannelDataUpdatedEvent>("qn.ch.SharedBufferChannelDataUpdatedEvent"),
        Type<qn::ch::HelloDataEvent>("qn.ch.HelloDataEvent"),
        Type<qn::ch::ControllerSystemStateDataEvent>("qn.ch.ControllerSystemStateDataEvent"),
        Type<qn::ch::KeyboardDataEvent>("qn.ch.KeyboardDataEvent"),
        Type<qn::ch::KeyboardDataEvent_KeyUpDownData>("qn.ch.KeyboardDataEvent.KeyUpDownData"),
    });
  }
  {
    SCOPED_TRACE("descriptors");
    // The descriptor messages get their own list because they live in the package
    // qn.descriptors.data, apart from the qn.ch events.
    ExpectDeclaredInOrder({
        Type<qn::descriptors::data::SparseDeviceDescription>("qn.descriptors.data.SparseDeviceDescription"),
        Type<qn::descriptors::data::ChannelDescription>("qn.descriptors.data.ChannelDescription"),
        Type<qn::descriptors::data::DeviceApplicationDescription>("qn.descriptors.data.DeviceApplicationDescription"),
        Type<qn::descriptors::data::QNSDKApplicationDescription>("qn.descriptors.data.QNSDKApplicationDescription"),
    });
  }
}

// Every field of the tables, in declaration order: see the CORE_ rows in coreschema_testutil.h.
TEST(CoreSchemaChannelsTest, EveryFieldHasItsTypeDefaultNumberAndEncoding) {
  {
    using namespace qn::ch;
    // Each row gives message, field, C++ type, number and default; CORE_MESSAGE and CORE_REPEATED
    // rows have no default, and CORE_ONEOF rows add the oneof's name after the message. Several
    // defaults are not zero: Vec3 and Quat absolute are true, Quat w and head-tracking confidence
    // are 1.0f, the mode is MODE_1. Numbers need not start at 1: AudioBufferChannelDataEvent's one
    // field is 2, PcfDataEvent's and HandTrackingKeypointDataEvent's is 3.
    ExpectFieldRows("channels.proto", {
        CORE_FIELD(NamedChannelData, channel_name, std::string, 1, ""),
        CORE_FIELD(NamedChannelData, message_type, std::string, 2, ""),
        CORE_FIELD(NamedChannelData, message_data, std::string, 3, ""),
        CORE_FIELD(IntegerChannelDataEvent, value, int32_t, 1, 0),
        CORE_MESSAGE(TimestampChannelDataEvent, timestamp, qn::time::timestamp, 1),
        CORE_FIELD(ContributorInfo, value_1, int32_t, 1, 0),
        CORE_FIELD(ContributorInfo, value_2, int32_t, 2, 0),
        CORE_FIELD(Vec3ChannelDataEvent, x, float, 1, 0.0f),
        CORE_FIELD(Vec3ChannelDataEvent, y, float, 2, 0.0f),
        CORE_FIELD(Vec3ChannelDataEvent, z, float, 3, 0.0f),
        CORE_FIELD(Vec3ChannelDataEvent, absolute, bool, 4, true),
        CORE_FIELD(QuatChannelDataEvent, x, float, 1, 0.0f),
        CORE_FIELD(QuatChannelDataEvent, y, float, 2, 0.0f),
        CORE_FIELD(QuatChannelDataEvent, z, float, 3, 0.0f),
        CORE_FIELD(QuatChannelDataEvent, w, float, 4, 1.0f),
        CORE_FIELD(QuatChannelDataEvent, absolute, bool, 5, true),
        CORE_MESSAGE(TransformChannelDataEvent, transform, qn::math::QNTransform, 1),
        CORE_FIELD(TransformChannelDataEvent, absolute_position, bool, 2, true),
        CORE_FIELD(TransformChannelDataEvent, absolute_orientation, bool, 3, true),
        CORE_FIELD(TransformChannelDataEvent, translate_relative, bool, 4, false),
        CORE_FIELD(TransformChannelDataEvent, rotate_relative, bool, 5, false),
        CORE_REPEATED_MESSAGE(TransformChannelDataEvent, contributors, ContributorInfo, 6),
        CORE_MESSAGE(IndexedTransformChannelDataEvent, transform, TransformChannelDataEvent, 1),
        CORE_MESSAGE(IndexedTransformChannelDataEvent, cfuid, qn::sd::QNCoordinateFrameUID, 2),
        CORE_FIELD(AudioBufferChannelDataEvent, value_2, std::string, 2, ""),
        CORE_ONEOF_FIELD(AudioOutputStatusChannelDataEvent,
            status, audio_event, qn::sd::QNAudioEvent, 1, static_cast<qn::sd::QNAudioEvent>(0)),
        CORE_ONEOF_FIELD(AudioOutputStatusChannelDataEvent, status, value_2, float, 2, 0.0f),
        CORE_ONEOF_FIELD(AudioOutputStatusChannelDataEvent,
            status, output_device, qn::sd::QNAudioOutputDevice, 3, static_cast<qn::sd::QNAudioOutputDevice>(0)),
        CORE_FIELD(GraphicsContractChannelDataEvent, contract_id, uint64_t, 1, 0),
        CORE_MESSAGE(GraphicsContractChannelDataEvent, virtual_camera_info, qn::sd::VirtualCameraInfoArray, 2),
        CORE_FIELD(GraphicsContractChannelDataEvent, value_3, bool, 3, false),
        CORE_MESSAGE(GraphicsContractChannelDataEvent, clip_extents_info, qn::sd::ClipExtentsInfoArray, 4),
        CORE_FIELD(HeadTrackingStateDataEvent, mode, qn::sd::QNHeadTrackingMode, 1, qn::sd::QN_HEAD_TRACKING_MODE_1),
        CORE_FIELD(HeadTrackingStateDataEvent, confidence, float, 2, 1.0f),
        CORE_FIELD(HeadTrackingStateDataEvent,
            error, qn::sd::QNHeadTrackingError, 3, static_cast<qn::sd::QNHeadTrackingError>(0)),
        CORE_FIELD(HeadTrackingStateDataEvent, map_events, uint64_t, 4, 0),
        CORE_MESSAGE(EyeTrackingStateDataEvent, state, qn::sd::QNEyeTrackingState, 1),
        CORE_MESSAGE(HandTrackingDataEvent, data, qn::sd::QNHandTrackingData, 1),
        CORE_FIELD(HandTrackingKeypoint, index, uint32_t, 1, 0),
        CORE_MESSAGE(HandTrackingKeypoint, transform, qn::math::QNTransform, 2),
        CORE_REPEATED_MESSAGE(HandTrackingKeypointDataEvent, keypoints, HandTrackingKeypoint, 3),
        CORE_MESSAGE(PcfDataEvent, pcf, qn::sd::Pcf, 3),
        CORE_MESSAGE(InputControllerDataEvent, state, qn::sd::QNInputControllerState, 1),
        CORE_MESSAGE(ImageTargetResultDataEvent, result, qn::sd::QNImageTrackerTargetResult, 1),
        CORE_MESSAGE(ImageTargetResultDataEvent, cfuid, qn::sd::QNCoordinateFrameUID, 2),
        CORE_MESSAGE(RaycastResultsDataEvent, handle, qn::sd::QNHandle, 1),
        CORE_MESSAGE(RaycastResultsDataEvent, result, qn::sd::QNRaycastResult, 2),
        CORE_FIELD(LifecycleDataEvent, type, LifecycleDataEvent_Type, 1, LifecycleDataEvent::LIFECYCLE_TYPE_1),
        CORE_FIELD(MeshInfoDataEvent, result, uint32_t, 1, 0),
        CORE_MESSAGE(MeshInfoDataEvent, handle, qn::sd::QNHandle, 2),
        CORE_FIELD(MeshInfoDataEvent, timestamp, uint64_t, 3, 0),
        CORE_REPEATED_MESSAGE(MeshInfoDataEvent, blocks, MeshInfoDataEvent_BlockInfo, 4),
        CORE_MESSAGE(MeshInfoDataEvent_BlockInfo, cfuid, qn::sd::QNCoordinateFrameUID, 1),
        CORE_MESSAGE(MeshInfoDataEvent_BlockInfo, extents, qn::sd::QNMeshingExtents, 2),
        CORE_FIELD(MeshInfoDataEvent_BlockInfo, timestamp, uint64_t, 3, 0),
        CORE_FIELD(MeshInfoDataEvent_BlockInfo,
            state, qn::sd::QNMeshingMeshState, 4, static_cast<qn::sd::QNMeshingMeshState>(0)),
        CORE_FIELD(MeshDataEvent, result, uint32_t, 1, 0),
        CORE_MESSAGE(MeshDataEvent, handle, qn::sd::QNHandle, 2),
        CORE_FIELD(MeshDataEvent, mesh_result, qn::sd::QNMeshingResult, 3, static_cast<qn::sd::QNMeshingResult>(0)),
        CORE_FIELD(MeshDataEvent, timestamp, uint64_t, 4, 0),
        CORE_REPEATED_MESSAGE(MeshDataEvent, blocks, MeshDataEvent_Block, 5),
        CORE_FIELD(MeshDataEvent_Block,
            mesh_result, qn::sd::QNMeshingResult, 1, static_cast<qn::sd::QNMeshingResult>(0)),
        CORE_MESSAGE(MeshDataEvent_Block, cfuid, qn::sd::QNCoordinateFrameUID, 2),
        CORE_FIELD(MeshDataEvent_Block, value_3, uint32_t, 3, 0),
        CORE_FIELD(MeshDataEvent_Block, value_4, uint32_t, 4, 0),
        CORE_REPEATED_MESSAGE(MeshDataEvent_Block, vertices, qn::math::QNVec3f, 5),
        CORE_REPEATED(MeshDataEvent_Block, value_6, uint32_t, 6),
        CORE_REPEATED_MESSAGE(MeshDataEvent_Block, value_7, qn::math::QNVec3f, 7),
        CORE_REPEATED(MeshDataEvent_Block, confidence, float, 8),
        CORE_FIELD(PlaneDataEvent, result, uint32_t, 1, 0),
        CORE_MESSAGE(PlaneDataEvent, handle, qn::sd::QNHandle, 2),
        CORE_REPEATED_MESSAGE(PlaneDataEvent, planes, PlaneDataEvent_Plane, 3),
        CORE_REPEATED_MESSAGE(PlaneDataEvent, boundaries, PlaneDataEvent_PlaneBoundaries, 4),
        CORE_REPEATED_MESSAGE(PlaneDataEvent_Polygon, vertices, qn::math::QNVec3f, 1),
        CORE_MESSAGE(PlaneDataEvent_PlaneBoundary, polygon, PlaneDataEvent_Polygon, 1),
        CORE_REPEATED_MESSAGE(PlaneDataEvent_PlaneBoundary, holes, PlaneDataEvent_Polygon, 2),
        CORE_MESSAGE(PlaneDataEvent_PlaneBoundaries, plane_id, qn::sd::QNHandle, 1),
        CORE_REPEATED_MESSAGE(PlaneDataEvent_PlaneBoundaries, boundaries, PlaneDataEvent_PlaneBoundary, 2),
        CORE_MESSAGE(PlaneDataEvent_Plane, id, qn::sd::QNHandle, 1),
        CORE_MESSAGE(PlaneDataEvent_Plane, position, qn::math::QNVec3f, 2),
        CORE_MESSAGE(PlaneDataEvent_Plane, rotation, qn::math::QNQuaternionf, 3),
        CORE_FIELD(PlaneDataEvent_Plane, width, float, 4, 0.0f),
        CORE_FIELD(PlaneDataEvent_Plane, height, float, 5, 0.0f),
        CORE_FIELD(PlaneDataEvent_Plane, value_6, uint32_t, 6, 0),
        CORE_FIELD(SharedBufferChannelDataUpdatedEvent, server_memory_id, std::string, 1, ""),
        CORE_MESSAGE(SharedBufferChannelDataUpdatedEvent, descriptor, qn::bd::BufferDescriptor, 2),
        CORE_FIELD(SharedBufferChannelDataUpdatedEvent, generation, uint64_t, 3, 0),
        CORE_FIELD(SharedBufferChannelDataUpdatedEvent, updated_offset, uint64_t, 4, 0),
        CORE_FIELD(SharedBufferChannelDataUpdatedEvent, updated_size, uint64_t, 5, 0),
        CORE_FIELD(HelloDataEvent, channel_name, std::string, 1, ""),
        CORE_FIELD(HelloDataEvent, value_2, int32_t, 2, 0),
        CORE_MESSAGE(ControllerSystemStateDataEvent, state, qn::sd::QNControllerSystemState, 1),
        CORE_ONEOF_FIELD(KeyboardDataEvent, key_event, value_1, uint32_t, 1, 0),
        CORE_ONEOF_MESSAGE(KeyboardDataEvent, key_event, key_up_down, KeyboardDataEvent_KeyUpDownData, 2),
        CORE_FIELD(KeyboardDataEvent_KeyUpDownData,
            key_code, qn::sd::QNKeyCode, 1, static_cast<qn::sd::QNKeyCode>(0)),
        CORE_FIELD(KeyboardDataEvent_KeyUpDownData, value_2, bool, 2, false),
        CORE_FIELD(KeyboardDataEvent_KeyUpDownData, value_3, uint32_t, 3, 0),
    });
  }
  {
    using namespace qn::descriptors::data;
    // SparseDeviceDescription jumps from field 3 to 9, leaving 4 to 8 undeclared, which
    // RequiredFieldsOfDescriptions uses for its unknown-field check. ChannelDescription's role is
    // an enumeration from the qn.ch package, defaulting to CHANNEL_ROLE_0.
    ExpectFieldRows("descriptors.proto", {
        CORE_FIELD(SparseDeviceDescription, name, std::string, 1, ""),
        CORE_FIELD(SparseDeviceDescription, label, std::string, 2, ""),
        CORE_FIELD(SparseDeviceDescription, type, std::string, 3, ""),
        CORE_FIELD(SparseDeviceDescription, device_application_id, uint32_t, 9, 0),
        CORE_FIELD(SparseDeviceDescription, qnsdk_application_id, uint32_t, 10, 0),
        CORE_FIELD(ChannelDescription, name, std::string, 1, ""),
        CORE_FIELD(ChannelDescription, label, std::string, 2, ""),
        CORE_FIELD(ChannelDescription, type, std::string, 3, ""),
        CORE_FIELD(ChannelDescription, value_4, bool, 4, false),
        CORE_FIELD(ChannelDescription, value_5, bool, 5, false),
        CORE_FIELD(ChannelDescription, role, qn::ch::ChannelRole, 6, qn::ch::CHANNEL_ROLE_0),
        CORE_FIELD(DeviceApplicationDescription, name, std::string, 1, ""),
        CORE_FIELD(DeviceApplicationDescription, label, std::string, 2, ""),
        CORE_REPEATED(DeviceApplicationDescription, value_3, std::string, 3),
        CORE_FIELD(DeviceApplicationDescription, value_4, bool, 4, false),
        CORE_FIELD(DeviceApplicationDescription, value_5, bool, 5, false),
        CORE_FIELD(DeviceApplicationDescription, value_6, bool, 6, false),
        CORE_FIELD(DeviceApplicationDescription, pid, int64_t, 7, 0),
        CORE_FIELD(DeviceApplicationDescription, value_8, bool, 8, false),
        CORE_FIELD(DeviceApplicationDescription, host, std::string, 9, ""),
        CORE_FIELD(QNSDKApplicationDescription, name, std::string, 1, ""),
        CORE_FIELD(QNSDKApplicationDescription, pid, int64_t, 2, 0),
    });
  }
}

// The values by name and number; the lifecycle type has no 0.
TEST(CoreSchemaChannelsTest, EnumerationsHaveExactlyTheirValues) {
  // static_assert pins each named value to its number while compiling, so a renumbered schema
  // breaks the build rather than a test. LIFECYCLE_TYPE_1 is 1: the lifecycle type has no member
  // at 0, and so its default is not 0.
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_1 == 1);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_2 == 2);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_3 == 3);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_4 == 4);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_5 == 5);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_6 == 6);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_7 == 7);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_8 == 8);
  static_assert(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_9 == 9);
  static_assert(qn::ch::CHANNEL_ROLE_0 == 0);
  static_assert(qn::ch::CHANNEL_ROLE_1 == 1);
  // The generated IsValid predicate is given the complete set of numbers, {0, 1} for ChannelRole,
  // which the test's name calls exactly the values the type accepts.
  ExpectEnumValues(qn::ch::ChannelRole_IsValid, {0, 1});
  // The lifecycle set runs from 1 to 9; the IsValid checks at the end of the out-of-range test
  // confirm that 0 and 10 are refused.
  ExpectEnumValues(qn::ch::LifecycleDataEvent_Type_IsValid, {1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// A three-float message built by hand under fields 1 to 3. It serves both as a
// Vec3ChannelDataEvent body and as the vector nested in poses, planes and extents, so the golden
// bytes do not come from the generated serializer under test.
WireEncoder Vec3(float x, float y, float z) { return WireEncoder().Float(1, x).Float(2, y).Float(3, z); }

// x, y, z and w as floats under fields 1 to 4; Quat(0, 0, 0, 1) is the identity rotation, which
// also matches the schema's w default of 1.0f.
WireEncoder Quat(float x, float y, float z, float w) {
  return WireEncoder().Float(1, x).Float(2, y).Float(3, z).Float(4, w);
}

// A pose: rotation first (field 1), then position (field 2).
WireEncoder Pose() { return WireEncoder().Message(1, Quat(0, 0.5f, 0, 0.75f)).Message(2, Vec3(1, 2, 3)); }

// Sets through the generated API exactly the values that Pose() encodes by hand; the two must
// change together, or every golden case that embeds a pose fails. x and z are set to 0 on purpose:
// with field presence a set zero is still written, as Pose() writes it.
void SetPose(qn::math::QNTransform* pose) {
  pose->mutable_rotation()->set_x(0);
  pose->mutable_rotation()->set_y(0.5f);
  pose->mutable_rotation()->set_z(0);
  pose->mutable_rotation()->set_w(0.75f);
  pose->mutable_position()->set_x(1);
  pose->mutable_position()->set_y(2);
  pose->mutable_position()->set_z(3);
}

// One golden comparison. build serializes a message through the generated code when the test runs,
// golden holds the bytes encoded by hand, and name labels the trace.
struct GoldenCase {
  const char* name;
  std::function<std::string()> build;
  std::string golden;
};

// The events the front end decodes and the envelope that carries them, each fully set.
TEST(CoreSchemaChannelsTest, FullySetDecodedEventsMatchGoldenBytes) {
  // A TransformChannelDataEvent encoded by hand, fields in number order. The four booleans are
  // varints 0 and 1, and the two contributors are two separate field-6 entries, a repeated message
  // taking one tag per element. The first contributor's -2 goes through Signed, so it takes ten
  // bytes. Kept as a string so that the indexed event can embed the same bytes.
  const std::string transformEvent = WireEncoder()
                                         .Message(1, Pose())
                                         .Varint(2, 0)
                                         .Varint(3, 1)
                                         .Varint(4, 1)
                                         .Varint(5, 0)
                                         .Message(6, WireEncoder().Varint(1, 1).Varint(2, Signed(-2)))
                                         .Message(6, WireEncoder().Varint(1, 3).Varint(2, 4))
                                         .Bytes();
  // The generated-API twin of transformEvent. absolute_position false and translate_relative true
  // both differ from their defaults, so the golden proves that the values are written and not only
  // their presence.
  auto fillTransform = [](qn::ch::TransformChannelDataEvent* event) {
    SetPose(event->mutable_transform());
    event->set_absolute_position(false);
    event->set_absolute_orientation(true);
    event->set_translate_relative(true);
    event->set_rotate_relative(false);
    qn::ch::ContributorInfo* first = event->add_contributors();
    first->set_value_1(1);
    first->set_value_2(-2);
    qn::ch::ContributorInfo* second = event->add_contributors();
    second->set_value_1(3);
    second->set_value_2(4);
  };
  // Every case sets all fields of one event kind. The hand encodings list fields in ascending
  // number order, the order in which the generated serializer writes the fields it knows.
  const GoldenCase cases[] = {
      {"NamedChannelData",
       [] {
         qn::ch::NamedChannelData m;
         m.set_channel_name("head");
         m.set_message_type("qn.ch.IntegerChannelDataEvent");
         // The two bytes are the wire form of an IntegerChannelDataEvent with value 5: tag 0x08
         // (field 1, varint) then 5, matching the message_type set just above.
         m.set_message_data(std::string("\x08\x05", 2));
         return Wire(m);
       },
       WireEncoder()
           .String(1, "head")
           .String(2, "qn.ch.IntegerChannelDataEvent")
           .String(3, std::string("\x08\x05", 2))
           .Bytes()},
      {"IntegerChannelDataEvent",
       [] {
         qn::ch::IntegerChannelDataEvent m;
         // A negative int32 is sign-extended to 64 bits on the wire, hence Signed(-7) in the
         // golden: ten bytes instead of five.
         m.set_value(-7);
         return Wire(m);
       },
       WireEncoder().Varint(1, Signed(-7)).Bytes()},
      {"TimestampChannelDataEvent",
       [] {
         qn::ch::TimestampChannelDataEvent m;
         // A value above 2^32 checks that the nested timestamp keeps all 64 bits through the
         // varint.
         m.mutable_timestamp()->set_value(1700000000123456789ull);
         return Wire(m);
       },
       WireEncoder().Message(1, WireEncoder().Varint(1, 1700000000123456789ull)).Bytes()},
      {"Vec3ChannelDataEvent",
       [] {
         qn::ch::Vec3ChannelDataEvent m;
         m.set_x(1.5f);
         // Floats are fixed 4-byte fields on the wire, so -2 and 0 cost no more than any other
         // value. z is set to 0 and is still written, and absolute false departs from its default
         // true.
         m.set_y(-2);
         m.set_z(0);
         m.set_absolute(false);
         return Wire(m);
       },
       WireEncoder().Float(1, 1.5f).Float(2, -2).Float(3, 0).Varint(4, 0).Bytes()},
      {"QuatChannelDataEvent",
       [] {
         qn::ch::QuatChannelDataEvent m;
         m.set_x(0.25f);
         m.set_y(0);
         m.set_z(-0.25f);
         m.set_w(0.5f);
         // absolute is set to its default, true, and is still written as Varint(5, 1): what
         // decides is whether it is set, not its value.
         m.set_absolute(true);
         return Wire(m);
       },
       WireEncoder().Float(1, 0.25f).Float(2, 0).Float(3, -0.25f).Float(4, 0.5f).Varint(5, 1).Bytes()},
      {"TransformChannelDataEvent",
       [&] {
         qn::ch::TransformChannelDataEvent m;
         fillTransform(&m);
         return Wire(m);
       },
       transformEvent},
      {"IndexedTransformChannelDataEvent",
       [&] {
         qn::ch::IndexedTransformChannelDataEvent m;
         // fillTransform is reused on the nested transform, so the golden embeds transformEvent
         // whole with String(1, ...); a length-delimited string and a nested message look the same
         // on the wire.
         fillTransform(m.mutable_transform());
         // The two cfuid values travel packed in one length-delimited field 1, as the golden's
         // PackedVarints shows, unlike MeshDataEvent_Block's repeated scalars, which are written
         // one tag per value.
         m.mutable_cfuid()->add_data(0x1122334455667788ull);
         m.mutable_cfuid()->add_data(9);
         return Wire(m);
       },
       WireEncoder()
           .String(1, transformEvent)
           .Message(2, WireEncoder().PackedVarints(1, {0x1122334455667788ull, 9}))
           .Bytes()},
      {"SharedBufferChannelDataUpdatedEvent",
       [] {
         qn::ch::SharedBufferChannelDataUpdatedEvent m;
         m.set_server_memory_id("mem-1");
         // Only buffersize is set in the descriptor; the golden puts it under field 6 of the
         // nested message, so the descriptor's other fields stay absent.
         m.mutable_descriptor()->set_buffersize(4096);
         m.set_generation(3);
         m.set_updated_offset(1024);
         m.set_updated_size(512);
         return Wire(m);
       },
       WireEncoder()
           .String(1, "mem-1")
           .Message(2, WireEncoder().Varint(6, 4096))
           .Varint(3, 3)
           .Varint(4, 1024)
           .Varint(5, 512)
           .Bytes()},
      {"HeadTrackingStateDataEvent",
       [] {
         qn::ch::HeadTrackingStateDataEvent m;
         m.set_mode(qn::sd::QN_HEAD_TRACKING_MODE_0);
         m.set_confidence(0.5f);
         // Mode 0 and error 3 are values their enumerations accept, since the golden expects both
         // written; error 9 is refused in the out-of-range test.
         m.set_error(qn::sd::QNHeadTrackingError(3));
         // 2^33 does not fit in 32 bits, so the varint shows that map_events is carried as a full
         // uint64.
         m.set_map_events(uint64_t{1} << 33);
         return Wire(m);
       },
       WireEncoder().Varint(1, 0).Float(2, 0.5f).Varint(3, 3).Varint(4, uint64_t{1} << 33).Bytes()},
      {"HandTrackingKeypointDataEvent",
       [] {
         qn::ch::HandTrackingKeypointDataEvent m;
         // The keypoint is a repeated message under field 3 of the event; its transform reuses the
         // hand-built Pose() as field 2.
         qn::ch::HandTrackingKeypoint* keypoint = m.add_keypoints();
         keypoint->set_index(4);
         SetPose(keypoint->mutable_transform());
         return Wire(m);
       },
       WireEncoder().Message(3, WireEncoder().Varint(1, 4).Message(2, Pose())).Bytes()},
      {"KeyboardDataEvent",
       [] {
         qn::ch::KeyboardDataEvent m;
         qn::ch::KeyboardDataEvent_KeyUpDownData* key = m.mutable_key_up_down();
         // Key code 280 is accepted and written, while 281 is refused on parsing in the
         // out-of-range test, so 280 is the highest code these two tests reach.
         key->set_key_code(qn::sd::QNKeyCode(280));
         key->set_value_2(true);
         key->set_value_3(7);
         return Wire(m);
       },
       WireEncoder().Message(2, WireEncoder().Varint(1, 280).Varint(2, 1).Varint(3, 7)).Bytes()},
  };
  // Both sides go through the same HexBytes conversion before comparing, and the trace names the
  // failing case.
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HexBytes(c.build()), HexBytes(c.golden));
  }
}

TEST(CoreSchemaChannelsTest, RequiredFieldsOfTheEnvelopeAndDecodedEvents) {
  {
    SCOPED_TRACE("NamedChannelData");
    // Each row holds a field number, whether the message must count as incomplete without it, and
    // bytes that set it; in the envelope only channel_name is required.
    ExpectRequiredFields<qn::ch::NamedChannelData>({{1, true, WireEncoder().String(1, "c").Bytes()},
                                                    {2, false, WireEncoder().String(2, "t").Bytes()},
                                                    {3, false, WireEncoder().String(3, "d").Bytes()}});
    // With only the channel name present, the optional type and data read back as empty strings
    // rather than making the parse fail.
    const qn::ch::NamedChannelData m = ParsePartial<qn::ch::NamedChannelData>(WireEncoder().String(1, "c").Bytes());
    EXPECT_EQ(m.message_type(), "");
    EXPECT_EQ(m.message_data(), "");
  }
  {
    SCOPED_TRACE("Vec3ChannelDataEvent");
    // The three coordinates are required and absolute is optional, so an event without it reads
    // the default true.
    ExpectRequiredFields<qn::ch::Vec3ChannelDataEvent>({{1, true, WireEncoder().Float(1, 1).Bytes()},
                                                        {2, true, WireEncoder().Float(2, 1).Bytes()},
                                                        {3, true, WireEncoder().Float(3, 1).Bytes()},
                                                        {4, false, WireEncoder().Varint(4, 1).Bytes()}});
  }
  {
    SCOPED_TRACE("QuatChannelDataEvent");
    // For the quaternion all four components, w included, are required, although w has a default
    // of 1.0f.
    ExpectRequiredFields<qn::ch::QuatChannelDataEvent>({{1, true, WireEncoder().Float(1, 1).Bytes()},
                                                        {2, true, WireEncoder().Float(2, 1).Bytes()},
                                                        {3, true, WireEncoder().Float(3, 1).Bytes()},
                                                        {4, true, WireEncoder().Float(4, 1).Bytes()},
                                                        {5, false, WireEncoder().Varint(5, 0).Bytes()}});
  }
  // contributor is a complete ContributorInfo with both fields set; transform is field 1 holding a
  // full pose, the only required field of TransformChannelDataEvent.
  const std::string contributor = WireEncoder().Varint(1, 1).Varint(2, 2).Bytes();
  const std::string transform = WireEncoder().Message(1, Pose()).Bytes();
  {
    SCOPED_TRACE("TransformChannelDataEvent");
    // The five flags and the contributor list are optional; the contributor row uses String, which
    // writes the same bytes as Message would.
    ExpectRequiredFields<qn::ch::TransformChannelDataEvent>({{1, true, transform},
                                                             {2, false, WireEncoder().Varint(2, 1).Bytes()},
                                                             {3, false, WireEncoder().Varint(3, 1).Bytes()},
                                                             {4, false, WireEncoder().Varint(4, 1).Bytes()},
                                                             {5, false, WireEncoder().Varint(5, 1).Bytes()},
                                                             {6, false, WireEncoder().String(6, contributor).Bytes()}});
    // A contributor without value_2, or a pose without its position, is incomplete.
    EXPECT_FALSE(ParsePartial<qn::ch::TransformChannelDataEvent>(
                     transform + WireEncoder().Message(6, WireEncoder().Varint(1, 1)).Bytes())
                     .IsInitialized());
    // Nested twice: the event's field 1 is a transform whose field 1 is the rotation. Required
    // fields are checked all the way down, so the absent position of the nested transform makes
    // the whole event incomplete.
    EXPECT_FALSE(ParsePartial<qn::ch::TransformChannelDataEvent>(
                     WireEncoder().Message(1, WireEncoder().Message(1, Quat(0, 0, 0, 1))).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("IndexedTransformChannelDataEvent");
    // An empty nested message is enough for the cfuid row, so the frame UID has no required field
    // of its own; the transform row puts the complete transform bytes under field 1.
    ExpectRequiredFields<qn::ch::IndexedTransformChannelDataEvent>(
        {{1, true, WireEncoder().String(1, transform).Bytes()}, {2, true, WireEncoder().Message(2, WireEncoder()).Bytes()}});
  }
  {
    SCOPED_TRACE("TimestampChannelDataEvent");
    ExpectRequiredFields<qn::ch::TimestampChannelDataEvent>(
        {{1, true, WireEncoder().Message(1, WireEncoder().Varint(1, 5)).Bytes()}});
    // The timestamp's own value is required: an empty nested message still parses, but leaves the
    // event incomplete.
    EXPECT_FALSE(
        ParsePartial<qn::ch::TimestampChannelDataEvent>(WireEncoder().Message(1, WireEncoder()).Bytes()).IsInitialized());
    // An unset timestamp reads through to the default instance, whose value is 0.
    EXPECT_EQ(qn::ch::TimestampChannelDataEvent().timestamp().value(), 0u);
  }
  {
    SCOPED_TRACE("SharedBufferChannelDataUpdatedEvent");
    // All five fields are required, the offset and size counters included; the descriptor row sets
    // field 6, the buffer size, and that alone makes it complete.
    ExpectRequiredFields<qn::ch::SharedBufferChannelDataUpdatedEvent>(
        {{1, true, WireEncoder().String(1, "m").Bytes()},
         {2, true, WireEncoder().Message(2, WireEncoder().Varint(6, 1)).Bytes()},
         {3, true, WireEncoder().Varint(3, 1).Bytes()},
         {4, true, WireEncoder().Varint(4, 1).Bytes()},
         {5, true, WireEncoder().Varint(5, 1).Bytes()}});
    // All five fields are present, yet the event is incomplete: the descriptor is empty, without
    // the field 6 that the row above supplies.
    EXPECT_FALSE(ParsePartial<qn::ch::SharedBufferChannelDataUpdatedEvent>(
                     WireEncoder().String(1, "m").Message(2, WireEncoder()).Varint(3, 1).Varint(4, 1).Varint(5, 1).Bytes())
                     .IsInitialized());
  }
  {
    SCOPED_TRACE("HeadTrackingStateDataEvent");
    // Mode, confidence and error are required although each has a default, and an explicit error 0
    // still counts as present; map_events alone is optional.
    ExpectRequiredFields<qn::ch::HeadTrackingStateDataEvent>({{1, true, WireEncoder().Varint(1, 1).Bytes()},
                                                              {2, true, WireEncoder().Float(2, 1).Bytes()},
                                                              {3, true, WireEncoder().Varint(3, 0).Bytes()},
                                                              {4, false, WireEncoder().Varint(4, 9).Bytes()}});
  }
  {
    SCOPED_TRACE("HelloDataEvent");
    // Only the channel name of the hello event is required.
    ExpectRequiredFields<qn::ch::HelloDataEvent>(
        {{1, true, WireEncoder().String(1, "c").Bytes()}, {2, false, WireEncoder().Varint(2, 2).Bytes()}});
  }
  {
    SCOPED_TRACE("KeyUpDownData");
    // All three fields of KeyUpDownData are required, even the value_2 flag, which the row sets to
    // 0.
    ExpectRequiredFields<qn::ch::KeyboardDataEvent_KeyUpDownData>({{1, true, WireEncoder().Varint(1, 4).Bytes()},
                                                                    {2, true, WireEncoder().Varint(2, 0).Bytes()},
                                                                    {3, true, WireEncoder().Varint(3, 0).Bytes()}});
    // A key message lacking field 3 makes the enclosing keyboard event incomplete: a set oneof
    // member has its own required fields checked.
    EXPECT_FALSE(ParsePartial<qn::ch::KeyboardDataEvent>(
                     WireEncoder().Message(2, WireEncoder().Varint(1, 4).Varint(2, 0)).Bytes())
                     .IsInitialized());
    // The scalar member value_1 alone satisfies the event, because the oneof itself is not
    // required.
    EXPECT_TRUE(ParsePartial<qn::ch::KeyboardDataEvent>(WireEncoder().Varint(1, 4).Bytes()).IsInitialized());
    // With no member set at all the event is complete too.
    EXPECT_TRUE(qn::ch::KeyboardDataEvent().IsInitialized());
  }
}

// Complete SDK records as the tracking and world events carry them, built field by field, so
// that leaving out one field of the event itself is all that can make the event incomplete.
WireEncoder Rect() { return WireEncoder().Float(1, 0).Float(2, 0).Float(3, 1).Float(4, 1); }

// Field 1 as 0 and field 2 holding Rect() form a complete camera array, the record the graphics
// contract requires as field 2.
WireEncoder CameraArray() { return WireEncoder().Varint(1, 0).Message(2, Rect()); }

// The clip-extents record carried by the optional field 4 of the graphics contract.
WireEncoder ClipExtentsArray() {
  // One extents entry: field 1 as 0, an empty field 2 and a full pose in field 3, wrapped as field
  // 1 of the array next to a zero field 3.
  const WireEncoder extents = WireEncoder().Varint(1, 0).Message(2, WireEncoder()).Message(3, Pose());
  return WireEncoder().Message(1, extents).Varint(3, 0);
}

// Three floats under fields 1 to 3 and zero varints under 4 to 7 make a complete eye-tracking
// state.
WireEncoder EyeState() {
  return WireEncoder().Float(1, 1).Float(2, 1).Float(3, 1).Varint(4, 0).Varint(5, 0).Varint(6, 0).Varint(7, 0);
}

// One hand record, fields 1, 2 and 6 set and 3 to 5 not written, used twice with identical bytes
// for fields 1 and 2 of the hand data.
WireEncoder HandData() {
  const WireEncoder hand = WireEncoder().Varint(1, 0).Float(2, 1).Message(6, Vec3(0, 0, 0));
  return WireEncoder().Message(1, hand).Message(2, hand);
}

// The gesture nested in the controller: a zero vector, two zero varints and five zero floats under
// fields 1 to 8.
WireEncoder ControllerState() {
  const WireEncoder gesture = WireEncoder()
                                  .Message(1, Vec3(0, 0, 0))
                                  .Varint(2, 0)
                                  .Varint(3, 0)
                                  .Float(4, 0)
                                  .Float(5, 0)
                                  .Float(6, 0)
                                  .Float(7, 0)
                                  .Float(8, 0);
  WireEncoder controller = WireEncoder().Float(4, 0);
  // Zero varints under numbers 6 to 9 and 11; 10 is not in the list, nor are 1 to 3 and 5 of the
  // controller.
  for (const uint32_t flag : {6, 7, 8, 9, 11}) controller.Varint(flag, 0);
  // The gesture goes in as field 12, followed by zero varints for 13 to 16.
  controller.Message(12, gesture).Varint(13, 0).Varint(14, 0).Varint(15, 0).Varint(16, 0);
  // The controller record sits in field 2 of the input-controller state, between zero varints
  // under fields 1 and 3.
  return WireEncoder().Varint(1, 0).Message(2, controller).Varint(3, 0);
}

// Two zero vectors, a float and a varint under fields 1 to 4 form a complete raycast result.
WireEncoder RaycastResult() { return WireEncoder().Message(1, Vec3(0, 0, 0)).Message(2, Vec3(0, 0, 0)).Float(3, 0).Varint(4, 0); }

// A zero vector, the identity rotation and a (1, 1, 1) vector under fields 1 to 3 form a complete
// meshing extents record.
WireEncoder Extents() { return WireEncoder().Message(1, Vec3(0, 0, 0)).Message(2, Quat(0, 0, 0, 1)).Message(3, Vec3(1, 1, 1)); }

// Shorthands for ExpectRequiredFields rows: true marks a field without which the message must be
// incomplete, false one it can do without.
WireField Required(uint32_t number, const WireEncoder& bytes) { return {number, true, bytes.Bytes()}; }
WireField Optional(uint32_t number, const WireEncoder& bytes) { return {number, false, bytes.Bytes()}; }

TEST(CoreSchemaChannelsTest, RequiredFieldsOfTheOtherEvents) {
  // handle is a QNHandle with value 7 under its field 1.
  const WireEncoder handle = WireEncoder().Varint(1, 7);
  // frame is a coordinate-frame UID holding the two values 1 and 2 packed, the form cfuid fields
  // take.
  const WireEncoder frame = WireEncoder().PackedVarints(1, {1, 2});
  {
    SCOPED_TRACE("IntegerChannelDataEvent");
    ExpectRequiredFields<qn::ch::IntegerChannelDataEvent>({Required(1, WireEncoder().Varint(1, 5))});
  }
  {
    SCOPED_TRACE("ContributorInfo");
    ExpectRequiredFields<qn::ch::ContributorInfo>(
        {Required(1, WireEncoder().Varint(1, 1)), Required(2, WireEncoder().Varint(2, 2))});
  }
  {
    SCOPED_TRACE("LifecycleDataEvent");
    ExpectRequiredFields<qn::ch::LifecycleDataEvent>({Required(1, WireEncoder().Varint(1, 3))});
  }
  {
    SCOPED_TRACE("GraphicsContractChannelDataEvent");
    // The contract needs its id and camera array; value_3 and the clip extents are optional,
    // although clip extents that are present must be complete themselves, as
    // WorldEventsAreCompleteOnlyWithCompleteParts shows.
    ExpectRequiredFields<qn::ch::GraphicsContractChannelDataEvent>(
        {Required(1, WireEncoder().Varint(1, 9)), Required(2, WireEncoder().Message(2, CameraArray())),
         Optional(3, WireEncoder().Varint(3, 1)), Optional(4, WireEncoder().Message(4, ClipExtentsArray()))});
  }
  {
    SCOPED_TRACE("single state events");
    ExpectRequiredFields<qn::ch::EyeTrackingStateDataEvent>({Required(1, WireEncoder().Message(1, EyeState()))});
    ExpectRequiredFields<qn::ch::HandTrackingDataEvent>({Required(1, WireEncoder().Message(1, HandData()))});
    ExpectRequiredFields<qn::ch::InputControllerDataEvent>({Required(1, WireEncoder().Message(1, ControllerState()))});
    // A system state that sets only field 2 is accepted as a complete nested record.
    ExpectRequiredFields<qn::ch::ControllerSystemStateDataEvent>(
        {Required(1, WireEncoder().Message(1, WireEncoder().Varint(2, 0)))});
    // PcfDataEvent's only field is number 3, and an empty nested Pcf already counts as set.
    ExpectRequiredFields<qn::ch::PcfDataEvent>({Required(3, WireEncoder().Message(3, WireEncoder()))});
  }
  {
    SCOPED_TRACE("HandTrackingKeypoint");
    // The keypoint needs both its index and a full pose.
    ExpectRequiredFields<qn::ch::HandTrackingKeypoint>(
        {Required(1, WireEncoder().Varint(1, 4)), Required(2, WireEncoder().Message(2, Pose()))});
  }
  {
    SCOPED_TRACE("ImageTargetResultDataEvent");
    // The image target result is complete with only its field 1 set to 2, and the cfuid takes the
    // packed frame.
    ExpectRequiredFields<qn::ch::ImageTargetResultDataEvent>(
        {Required(1, WireEncoder().Message(1, WireEncoder().Varint(1, 2))), Required(2, WireEncoder().Message(2, frame))});
  }
  {
    SCOPED_TRACE("RaycastResultsDataEvent");
    ExpectRequiredFields<qn::ch::RaycastResultsDataEvent>(
        {Required(1, WireEncoder().Message(1, handle)), Required(2, WireEncoder().Message(2, RaycastResult()))});
  }
  // blockInfo is a complete MeshInfoDataEvent_BlockInfo: frame, extents, timestamp 5 and state 1,
  // an accepted state value.
  const WireEncoder blockInfo =
      WireEncoder().Message(1, frame).Message(2, Extents()).Varint(3, 5).Varint(4, 1);
  {
    SCOPED_TRACE("MeshInfoDataEvent");
    // Result, handle and timestamp of the info event are required; its block list is optional.
    ExpectRequiredFields<qn::ch::MeshInfoDataEvent>(
        {Required(1, WireEncoder().Varint(1, 0)), Required(2, WireEncoder().Message(2, handle)),
         Required(3, WireEncoder().Varint(3, 8)), Optional(4, WireEncoder().Message(4, blockInfo))});
    // Every field of a block record is required, state included.
    ExpectRequiredFields<qn::ch::MeshInfoDataEvent_BlockInfo>(
        {Required(1, WireEncoder().Message(1, frame)), Required(2, WireEncoder().Message(2, Extents())),
         Required(3, WireEncoder().Varint(3, 5)), Required(4, WireEncoder().Varint(4, 1))});
  }
  // A mesh block with only its four required fields, mesh result 1, frame, 3 and 4.
  const WireEncoder block = WireEncoder().Varint(1, 1).Message(2, frame).Varint(3, 3).Varint(4, 4);
  {
    SCOPED_TRACE("MeshDataEvent");
    ExpectRequiredFields<qn::ch::MeshDataEvent>(
        {Required(1, WireEncoder().Varint(1, 0)), Required(2, WireEncoder().Message(2, handle)),
         Required(3, WireEncoder().Varint(3, 2)), Required(4, WireEncoder().Varint(4, 8)),
         Optional(5, WireEncoder().Message(5, block))});
    // The four repeated fields 5 to 8 are optional, so a block needs no vertices to be complete.
    ExpectRequiredFields<qn::ch::MeshDataEvent_Block>(
        {Required(1, WireEncoder().Varint(1, 1)), Required(2, WireEncoder().Message(2, frame)),
         Required(3, WireEncoder().Varint(3, 3)), Required(4, WireEncoder().Varint(4, 4)),
         Optional(5, WireEncoder().Message(5, Vec3(1, 2, 3))), Optional(6, WireEncoder().Varint(6, 6)),
         Optional(7, WireEncoder().Message(7, Vec3(4, 5, 6))), Optional(8, WireEncoder().Float(8, 0.5f))});
  }
  // A polygon of one vertex, and a boundary holding that polygon as field 1 without holes.
  const WireEncoder polygon = WireEncoder().Message(1, Vec3(0, 0, 0));
  const WireEncoder boundary = WireEncoder().Message(1, polygon);
  // A complete plane: handle, position, identity rotation, width 2, height 3 and value_6 6.
  const WireEncoder plane = WireEncoder()
                                .Message(1, handle)
                                .Message(2, Vec3(0, 0, 0))
                                .Message(3, Quat(0, 0, 0, 1))
                                .Float(4, 2)
                                .Float(5, 3)
                                .Varint(6, 6);
  {
    SCOPED_TRACE("PlaneDataEvent");
    // At the top only result and handle are required; the plane and boundary lists are optional,
    // the boundaries row nesting a handle and a boundary.
    ExpectRequiredFields<qn::ch::PlaneDataEvent>(
        {Required(1, WireEncoder().Varint(1, 0)), Required(2, WireEncoder().Message(2, handle)),
         Optional(3, WireEncoder().Message(3, plane)),
         Optional(4, WireEncoder().Message(4, WireEncoder().Message(1, handle).Message(2, boundary)))});
    // A boundary needs its outer polygon; holes are optional.
    ExpectRequiredFields<qn::ch::PlaneDataEvent_PlaneBoundary>(
        {Required(1, WireEncoder().Message(1, polygon)), Optional(2, WireEncoder().Message(2, polygon))});
    ExpectRequiredFields<qn::ch::PlaneDataEvent_PlaneBoundaries>(
        {Required(1, WireEncoder().Message(1, handle)), Optional(2, WireEncoder().Message(2, boundary))});
    // All six plane fields are required, including the value_6 count.
    ExpectRequiredFields<qn::ch::PlaneDataEvent_Plane>(
        {Required(1, WireEncoder().Message(1, handle)), Required(2, WireEncoder().Message(2, Vec3(0, 0, 0))),
         Required(3, WireEncoder().Message(3, Quat(0, 0, 0, 1))), Required(4, WireEncoder().Float(4, 2)),
         Required(5, WireEncoder().Float(5, 3)), Required(6, WireEncoder().Varint(6, 6))});
  }
}

TEST(CoreSchemaChannelsTest, WorldEventsAreCompleteOnlyWithCompleteParts) {
  // Already field 2 of the plane event: a handle whose value is 77.
  const std::string handle = WireEncoder().Message(2, WireEncoder().Varint(1, 77)).Bytes();
  // head is the smallest complete plane event, result 0 followed by the handle.
  const std::string head = WireEncoder().Varint(1, 0).Bytes() + handle;
  EXPECT_TRUE(ParsePartial<qn::ch::PlaneDataEvent>(head).IsInitialized());
  // An empty handle leaves the event incomplete, so the handle's value field is required.
  EXPECT_FALSE(ParsePartial<qn::ch::PlaneDataEvent>(WireEncoder().Varint(1, 0).Message(2, WireEncoder()).Bytes())
                   .IsInitialized());

  // A complete plane whose id is a handle of value 1, used as one entry of the optional field 3.
  const WireEncoder plane = WireEncoder()
                                .Message(1, WireEncoder().Varint(1, 1))
                                .Message(2, Vec3(0, 0, 0))
                                .Message(3, Quat(0, 0, 0, 1))
                                .Float(4, 2)
                                .Float(5, 3)
                                .Varint(6, 6);
  EXPECT_TRUE(ParsePartial<qn::ch::PlaneDataEvent>(head + WireEncoder().Message(3, plane).Bytes()).IsInitialized());
  // A plane with only its id fails the event, even though the event's own required fields are set
  // in head.
  EXPECT_FALSE(ParsePartial<qn::ch::PlaneDataEvent>(
                   head + WireEncoder().Message(3, WireEncoder().Message(1, WireEncoder().Varint(1, 1))).Bytes())
                   .IsInitialized());
  // Unset, the plane id reads as all ones rather than 0, and the rotation's w reads 1: the
  // defaults of the nested handle and quaternion types.
  EXPECT_EQ(qn::ch::PlaneDataEvent_Plane().id().value(), ~uint64_t{0});
  EXPECT_EQ(qn::ch::PlaneDataEvent_Plane().rotation().w(), 1.0f);

  // The contract is built from raw strings with String instead of Message; both give the same
  // length-delimited field, so the same bytes come out.
  const std::string viewport = WireEncoder().Float(1, 0).Float(2, 0).Float(3, 1).Float(4, 1).Bytes();
  const std::string cameras = WireEncoder().Varint(1, 0).String(2, viewport).Bytes();
  const std::string contract = WireEncoder().Varint(1, 9).String(2, cameras).Bytes();
  EXPECT_TRUE(ParsePartial<qn::ch::GraphicsContractChannelDataEvent>(contract).IsInitialized());
  // An empty clip-extents message in field 4 breaks a contract that is complete without it.
  EXPECT_FALSE(ParsePartial<qn::ch::GraphicsContractChannelDataEvent>(contract + WireEncoder().Message(4, WireEncoder()).Bytes())
                   .IsInitialized());
  // Without the camera array in field 2 the contract is incomplete, although its id is set.
  EXPECT_FALSE(ParsePartial<qn::ch::GraphicsContractChannelDataEvent>(WireEncoder().Varint(1, 9).Bytes()).IsInitialized());
}

// One out-of-range case: check runs on known followed by refused.
struct EnumCase {
  const char* name;
  // Bytes that parse into recognised fields of the message.
  std::string known;
  // Bytes carrying a value outside the field's enumeration.
  std::string refused;
  // Asserts what the parsed message holds.
  std::function<void(const std::string&)> check;
};

// A value outside the enum is not stored: the field keeps what it held and the tag with the
// value goes to the unknown fields, written back after the declared fields.
TEST(CoreSchemaChannelsTest, OutOfRangeEnumValuesAreKeptAsUnknownFields) {
  // A handle of value 1 under field 2; after result 0 it forms the mesh event's known part.
  const std::string handle = WireEncoder().Message(2, WireEncoder().Varint(1, 1)).Bytes();
  const EnumCase cases[] = {
      {"head-tracking mode 2", "", Bytes({0x08, 0x02}),
       [](const std::string& wire) {
         const auto m = ParsePartial<qn::ch::HeadTrackingStateDataEvent>(wire);
         EXPECT_FALSE(m.has_mode());
         // The refused 2 leaves mode unset, so it reads its default MODE_1, not 2.
         EXPECT_EQ(m.mode(), qn::sd::QN_HEAD_TRACKING_MODE_1);
       }},
      {"head-tracking error 9 after mode and confidence", WireEncoder().Varint(1, 0).Float(2, 0.5f).Bytes(),
       Bytes({0x18, 0x09}),
       [](const std::string& wire) {
         const auto m = ParsePartial<qn::ch::HeadTrackingStateDataEvent>(wire);
         EXPECT_TRUE(m.has_mode());
         EXPECT_TRUE(m.has_confidence());
         EXPECT_FALSE(m.has_error());
         // error is required, so refusing 9 leaves the event incomplete although mode and
         // confidence arrived.
         EXPECT_FALSE(m.IsInitialized());
       }},
      {"mesh event result 5", WireEncoder().Varint(1, 0).Bytes() + handle, Bytes({0x18, 0x05}),
       [](const std::string& wire) { EXPECT_FALSE(ParsePartial<qn::ch::MeshDataEvent>(wire).has_mesh_result()); }},
      {"mesh block result 4", "", Bytes({0x08, 0x04}),
       [](const std::string& wire) { EXPECT_FALSE(ParsePartial<qn::ch::MeshDataEvent_Block>(wire).has_mesh_result()); }},
      {"block information state 5", WireEncoder().Varint(3, 1).Bytes(), Bytes({0x20, 0x05}),
       [](const std::string& wire) { EXPECT_FALSE(ParsePartial<qn::ch::MeshInfoDataEvent_BlockInfo>(wire).has_state()); }},
      {"lifecycle type 0", "", WireEncoder().Varint(1, 0).Bytes(),
       [](const std::string& wire) {
         const auto m = ParsePartial<qn::ch::LifecycleDataEvent>(wire);
         EXPECT_FALSE(m.has_type());
         // 0 is no lifecycle type, so the field reads LIFECYCLE_TYPE_1, its first value, and the
         // required type counts as missing.
         EXPECT_EQ(m.type(), qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_1);
         EXPECT_FALSE(m.IsInitialized());
       }},
      {"lifecycle type 10", "", WireEncoder().Varint(1, 10).Bytes(),
       [](const std::string& wire) { EXPECT_FALSE(ParsePartial<qn::ch::LifecycleDataEvent>(wire).has_type()); }},
      {"key code 281", WireEncoder().Varint(2, 1).Varint(3, 2).Bytes(), WireEncoder().Varint(1, 281).Bytes(),
       [](const std::string& wire) {
         const auto m = ParsePartial<qn::ch::KeyboardDataEvent_KeyUpDownData>(wire);
         EXPECT_FALSE(m.has_key_code());
         EXPECT_FALSE(m.IsInitialized());
       }},
      {"audio event 7 in a fresh status", "", WireEncoder().Varint(1, 7).Bytes(),
       [](const std::string& wire) {
         // A refused value does not select its oneof member: the case stays STATUS_NOT_SET.
         EXPECT_EQ(ParsePartial<qn::ch::AudioOutputStatusChannelDataEvent>(wire).status_case(),
                   qn::ch::AudioOutputStatusChannelDataEvent::STATUS_NOT_SET);
       }},
      {"output device 5 after member 2", WireEncoder().Float(2, 0.5f).Bytes(), WireEncoder().Varint(3, 5).Bytes(),
       [](const std::string& wire) {
         const auto m = ParsePartial<qn::ch::AudioOutputStatusChannelDataEvent>(wire);
         // A refused value for a different member leaves the earlier member, value_2 at 0.5,
         // selected; the oneof switches only on an accepted value.
         EXPECT_EQ(m.status_case(), qn::ch::AudioOutputStatusChannelDataEvent::kValue2);
         EXPECT_EQ(m.value_2(), 0.5f);
       }},
  };
  for (const EnumCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Here known comes first; the write-back checks below also feed some cases refused-first, to
    // see where the value is moved.
    const std::string wire = c.known + c.refused;
    c.check(wire);
  }
  // Each message writes its recognised fields, then the refused value.
  EXPECT_WIRE(ParsePartial<qn::ch::HeadTrackingStateDataEvent>(cases[1].known + cases[1].refused),
              cases[1].known + cases[1].refused);
  // A worked order: input is the refused mode (field 1, value 2) then float field 2, and output is
  // field 2 first and the refused bytes after it.
  EXPECT_WIRE(ParsePartial<qn::ch::HeadTrackingStateDataEvent>(Bytes({0x08, 0x02}) + WireEncoder().Float(2, 0).Bytes()),
              WireEncoder().Float(2, 0).Bytes() + Bytes({0x08, 0x02}));
  // The indexes refer to the array above: 2 is the mesh event result 5, 4 the block state 5, 6
  // lifecycle type 10 and 9 the output device 5.
  EXPECT_WIRE(ParsePartial<qn::ch::MeshDataEvent>(cases[2].refused + cases[2].known), cases[2].known + cases[2].refused);
  EXPECT_WIRE(ParsePartial<qn::ch::MeshInfoDataEvent_BlockInfo>(cases[4].refused + cases[4].known),
              cases[4].known + cases[4].refused);
  // A message holding only a refused value writes exactly that value back.
  EXPECT_WIRE(ParsePartial<qn::ch::LifecycleDataEvent>(cases[6].refused), cases[6].refused);
  // In the oneof the refused output device 5 is written after value_2, still kept.
  EXPECT_WIRE(ParsePartial<qn::ch::AudioOutputStatusChannelDataEvent>(cases[9].known + cases[9].refused),
              cases[9].known + cases[9].refused);

  // A negative value is out of range too. Only that it is not stored is asserted: how it is
  // written back differs between runtime versions.
  const std::string negative = WireEncoder().Varint(1, Signed(-1)).Bytes();
  EXPECT_FALSE(ParsePartial<qn::ch::HeadTrackingStateDataEvent>(negative).has_mode());
  EXPECT_FALSE(ParsePartial<qn::ch::LifecycleDataEvent>(negative).has_type());
  EXPECT_FALSE(ParsePartial<qn::ch::KeyboardDataEvent_KeyUpDownData>(negative).has_key_code());
  EXPECT_FALSE(ParsePartial<qn::ch::MeshDataEvent_Block>(negative).has_mesh_result());
  // The role field is number 6 of ChannelDescription; an enumeration of the qn.ch package used
  // inside the descriptors package is refused the same way.
  EXPECT_FALSE(ParsePartial<qn::descriptors::data::ChannelDescription>(WireEncoder().Varint(6, Signed(-1)).Bytes())
                   .has_role());

  // The predicates pin the ends of each range: ChannelRole accepts 0 and 1 but not -1 or 2.
  EXPECT_FALSE(qn::ch::ChannelRole_IsValid(-1));
  EXPECT_FALSE(qn::ch::ChannelRole_IsValid(2));
  EXPECT_TRUE(qn::ch::ChannelRole_IsValid(1));
  // The lifecycle type accepts 1 to 9, so both 0 and 10 are refused.
  EXPECT_FALSE(qn::ch::LifecycleDataEvent_Type_IsValid(0));
  EXPECT_FALSE(qn::ch::LifecycleDataEvent_Type_IsValid(10));
  EXPECT_TRUE(qn::ch::LifecycleDataEvent_Type_IsValid(9));
}

TEST(CoreSchemaChannelsTest, NonZeroDefaultsReadUnsetAndComeBackOnClear) {
  qn::ch::HeadTrackingStateDataEvent head;
  // An empty event reads its non-zero defaults, yet it is incomplete because the required fields
  // are unset, and it writes nothing.
  EXPECT_EQ(head.mode(), qn::sd::QN_HEAD_TRACKING_MODE_1);
  EXPECT_EQ(head.confidence(), 1.0f);
  EXPECT_EQ(head.error(), 0);
  EXPECT_EQ(head.map_events(), 0u);
  EXPECT_FALSE(head.IsInitialized());
  EXPECT_WIRE(head, "");
  head.set_mode(qn::sd::QN_HEAD_TRACKING_MODE_0);
  head.set_confidence(0.25f);
  head.set_error(qn::sd::QNHeadTrackingError(2));
  // Setting mode, confidence and error, the three required fields, completes it; map_events is
  // optional.
  EXPECT_TRUE(head.IsInitialized());
  head.set_map_events(4);
  // Clear returns the schema defaults, not zeros: mode goes back to MODE_1 and confidence to 1.0.
  head.Clear();
  EXPECT_EQ(head.mode(), qn::sd::QN_HEAD_TRACKING_MODE_1);
  EXPECT_EQ(head.confidence(), 1.0f);

  qn::ch::QuatChannelDataEvent quat;
  // w and absolute read 1.0 and true unset, yet the quaternion is incomplete since its four
  // components are required.
  EXPECT_EQ(quat.w(), 1.0f);
  EXPECT_TRUE(quat.absolute());
  EXPECT_FALSE(quat.IsInitialized());
  EXPECT_WIRE(quat, "");
  quat.set_w(0.5f);
  quat.set_absolute(false);
  quat.Clear();
  EXPECT_EQ(quat.w(), 1.0f);
  EXPECT_TRUE(quat.absolute());

  qn::ch::Vec3ChannelDataEvent vec;
  EXPECT_TRUE(vec.absolute());
  // has_absolute stays false: the true read above is the default, not a stored value.
  EXPECT_FALSE(vec.has_absolute());

  qn::ch::TransformChannelDataEvent transform;
  EXPECT_TRUE(transform.absolute_position());
  EXPECT_TRUE(transform.absolute_orientation());
  EXPECT_FALSE(transform.translate_relative());
  EXPECT_FALSE(transform.rotate_relative());
  transform.set_absolute_position(false);
  transform.add_contributors();
  // Clear also empties repeated fields, and with nothing set the transform writes no bytes.
  transform.Clear();
  EXPECT_TRUE(transform.absolute_position());
  EXPECT_EQ(transform.contributors_size(), 0);
  EXPECT_WIRE(transform, "");

  qn::ch::LifecycleDataEvent lifecycle;
  EXPECT_EQ(lifecycle.type(), qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_1);
  lifecycle.set_type(qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_9);
  // Once set, type 9 is written as Varint(1, 9), even though reading it unset gives
  // LIFECYCLE_TYPE_1.
  EXPECT_WIRE(lifecycle, WireEncoder().Varint(1, 9).Bytes());
  lifecycle.Clear();
  EXPECT_EQ(lifecycle.type(), qn::ch::LifecycleDataEvent::LIFECYCLE_TYPE_1);
}

TEST(CoreSchemaChannelsTest, OneofMembersLastReadWinsAndKeyMessagesMerge) {
  const WireEncoder key = WireEncoder().Varint(1, 4).Varint(2, 1).Varint(3, 9);
  {
    SCOPED_TRACE("key message then value");
    // Field 2 then field 1 on the wire: the member read last wins, so the key message is dropped
    // and only Varint(1, 6) is written back.
    const auto m = ParsePartial<qn::ch::KeyboardDataEvent>(WireEncoder().Message(2, key).Varint(1, 6).Bytes());
    EXPECT_EQ(m.key_event_case(), qn::ch::KeyboardDataEvent::kValue1);
    EXPECT_EQ(m.value_1(), 6u);
    EXPECT_FALSE(m.has_key_up_down());
    EXPECT_WIRE(m, WireEncoder().Varint(1, 6).Bytes());
  }
  {
    SCOPED_TRACE("key message in two parts");
    // Two field-2 entries merge into one key message rather than the second replacing the first,
    // so fields from separate parts make it complete and it is written back as a single message.
    const auto m = ParsePartial<qn::ch::KeyboardDataEvent>(
        WireEncoder().Message(2, WireEncoder().Varint(1, 4)).Message(2, WireEncoder().Varint(2, 1).Varint(3, 9)).Bytes());
    EXPECT_EQ(m.key_event_case(), qn::ch::KeyboardDataEvent::kKeyUpDown);
    EXPECT_TRUE(m.IsInitialized());
    EXPECT_WIRE(m, WireEncoder().Message(2, key).Bytes());
  }
  {
    SCOPED_TRACE("merge and clear");
    qn::ch::KeyboardDataEvent target;
    target.set_value_1(3);
    // MergeFrom with the key member set switches the target away from its value_1 of 3: the oneof
    // takes the source's member.
    target.MergeFrom(ParsePartial<qn::ch::KeyboardDataEvent>(WireEncoder().Message(2, key).Bytes()));
    EXPECT_EQ(target.key_event_case(), qn::ch::KeyboardDataEvent::kKeyUpDown);
    EXPECT_EQ(target.key_up_down().value_3(), 9u);
    // clear_key_event clears whichever member is set, leaving nothing to write.
    target.clear_key_event();
    EXPECT_EQ(target.key_event_case(), qn::ch::KeyboardDataEvent::KEY_EVENT_NOT_SET);
    EXPECT_WIRE(target, "");
  }
  {
    SCOPED_TRACE("audio status");
    const auto m = ParsePartial<qn::ch::AudioOutputStatusChannelDataEvent>(
        WireEncoder().Varint(1, 2).Varint(3, 1).Bytes());
    // audio_event 2 then output_device 1: the later member wins, so audio_event reads 0 and only
    // field 3 is written.
    EXPECT_EQ(m.status_case(), qn::ch::AudioOutputStatusChannelDataEvent::kOutputDevice);
    EXPECT_EQ(m.audio_event(), 0);
    EXPECT_WIRE(m, WireEncoder().Varint(3, 1).Bytes());
    // Every field of this event is in the oneof, so an empty status is complete.
    EXPECT_TRUE(qn::ch::AudioOutputStatusChannelDataEvent().IsInitialized());
  }
}

TEST(CoreSchemaChannelsTest, RepeatedScalarsAreWrittenOneTagPerValueAndReadPacked) {
  // 200 needs a two-byte varint, which the byte-for-byte comparison also checks.
  const std::string unpacked =
      WireEncoder().Varint(6, 1).Varint(6, 200).Float(8, 0.5f).Float(8, 1.0f).Bytes();
  // The same values packed: value_6's 1 and 200 in one length-delimited field 6, confidence's 0.5
  // and 1.0 in one field 8.
  const std::string packed = WireEncoder().PackedVarints(6, {1, 200}).PackedFloats(8, {0.5f, 1.0f}).Bytes();
  const auto fromPacked = ParsePartial<qn::ch::MeshDataEvent_Block>(packed);
  ASSERT_EQ(fromPacked.value_6_size(), 2);
  ASSERT_EQ(fromPacked.confidence_size(), 2);
  // Parsing accepts the packed form, but the block writes one tag per value, and the unpacked
  // input comes back unchanged.
  EXPECT_WIRE(fromPacked, unpacked);
  EXPECT_WIRE(ParsePartial<qn::ch::MeshDataEvent_Block>(unpacked), unpacked);
}

TEST(CoreSchemaChannelsTest, UnusedNumbersAreKeptAsUnknownFields) {
  const std::string keypoint = WireEncoder().Message(3, WireEncoder().Varint(1, 1)).Bytes();
  // Keypoint events declare only field 3, so a varint under 1 and a string under 2 are unknown and
  // must come back after the keypoint.
  ExpectUnknownKeptAfterKnown<qn::ch::HandTrackingKeypointDataEvent>(keypoint,
                                                                      WireEncoder().Varint(1, 5).String(2, "x").Bytes());
  // PcfDataEvent declares only field 3, so field 1 varint and field 2 fixed32 are unknown to it.
  ExpectUnknownKeptAfterKnown<qn::ch::PcfDataEvent>(WireEncoder().Message(3, WireEncoder()).Bytes(),
                                                    WireEncoder().Varint(1, 1).Fixed32(2, 2).Bytes());
  ExpectUnknownKeptAfterKnown<qn::ch::AudioBufferChannelDataEvent>(WireEncoder().String(2, "pcm").Bytes(),
                                                                   WireEncoder().String(1, "one").Bytes());
  // FeatureChannelDataEvent has no rows in the field table, so all three fields, fixed64 among
  // them, are unknown and there are no known bytes.
  ExpectUnknownKeptAfterKnown<qn::ch::FeatureChannelDataEvent>(
      "", WireEncoder().Varint(1, 1).String(2, "x").Fixed64(3, 3).Bytes());
}

// Partial decoding, as the channel-data printer does it, keeps what arrived.
TEST(CoreSchemaChannelsTest, EnvelopeCarriesAnIncompleteEventThatStillDecodesPartially) {
  qn::ch::NamedChannelData envelope;
  envelope.set_channel_name("gaze");
  // The type name is taken from the generated class, the same name the receiver's check compares
  // against.
  envelope.set_message_type(qn::ch::Vec3ChannelDataEvent::default_instance().GetTypeName());
  envelope.set_message_data(WireEncoder().Float(1, 2.0f).Bytes());
  const auto received = ParsePartial<qn::ch::NamedChannelData>(Wire(envelope));
  EXPECT_EQ(received.message_type(), "qn.ch.Vec3ChannelDataEvent");
  qn::ch::Vec3ChannelDataEvent event;
  // A partial parse accepts the event without y and z, which a full parse would refuse for the
  // required fields; has_x shows the one field that arrived.
  ASSERT_TRUE(event.ParsePartialFromString(received.message_data()));
  EXPECT_FALSE(event.IsInitialized());
  EXPECT_TRUE(event.has_x());
  EXPECT_FALSE(event.has_y());
  EXPECT_EQ(event.x(), 2.0f);
}

// The same rows serve the golden bytes, joined, and the required-field check. value_3 is repeated
// with two entries, the second empty, and is the only optional field.
std::vector<WireField> DeviceApplicationFields() {
  return {{1, true, WireEncoder().String(1, "simapp").Bytes()},
          {2, true, WireEncoder().String(2, "Simulator").Bytes()},
          {3, false, WireEncoder().String(3, "--fast").String(3, "").Bytes()},
          {4, true, WireEncoder().Varint(4, 1).Bytes()},
          {5, true, WireEncoder().Varint(5, 0).Bytes()},
          {6, true, WireEncoder().Varint(6, 1).Bytes()},
          {7, true, WireEncoder().Varint(7, 4321).Bytes()},
          {8, true, WireEncoder().Varint(8, 0).Bytes()},
          {9, true, WireEncoder().String(9, "localhost").Bytes()}};
}

TEST(CoreSchemaChannelsTest, FullySetApplicationDescriptionsMatchGoldenBytes) {
  qn::descriptors::data::DeviceApplicationDescription device;
  device.set_name("simapp");
  device.set_label("Simulator");
  device.add_value_3("--fast");
  // An empty entry of the repeated value_3 is still written, as its own tag with length 0.
  device.add_value_3("");
  device.set_value_4(true);
  // value_5 and value_8 are set to false and still written: set fields go on the wire even when
  // they equal the default.
  device.set_value_5(false);
  device.set_value_6(true);
  device.set_pid(4321);
  device.set_value_8(false);
  device.set_host("localhost");
  EXPECT_WIRE(device, Join(DeviceApplicationFields()));

  qn::descriptors::data::QNSDKApplicationDescription sdk;
  sdk.set_name("viewer");
  // pid at 2^40 checks that the int64 field keeps bits past 32.
  sdk.set_pid(int64_t{1} << 40);
  EXPECT_WIRE(sdk, WireEncoder().String(1, "viewer").Varint(2, uint64_t{1} << 40).Bytes());

  // The default instance shows every field unset reading as empty, zero or false.
  const auto& absent = qn::descriptors::data::DeviceApplicationDescription::default_instance();
  EXPECT_EQ(absent.name(), "");
  EXPECT_EQ(absent.label(), "");
  EXPECT_EQ(absent.pid(), 0);
  EXPECT_FALSE(absent.value_4() || absent.value_5() || absent.value_6() || absent.value_8());
}

TEST(CoreSchemaChannelsTest, RequiredFieldsOfDescriptions) {
  {
    SCOPED_TRACE("DeviceApplicationDescription");
    ExpectRequiredFields<qn::descriptors::data::DeviceApplicationDescription>(DeviceApplicationFields());
  }
  {
    SCOPED_TRACE("QNSDKApplicationDescription");
    ExpectRequiredFields<qn::descriptors::data::QNSDKApplicationDescription>(
        {{1, true, WireEncoder().String(1, "v").Bytes()}, {2, true, WireEncoder().Varint(2, 1).Bytes()}});
  }
  // All five declared fields of the sparse description are required, the two ids under 9 and 10
  // included.
  const std::vector<WireField> sparseDevice = {{1, true, WireEncoder().String(1, "n").Bytes()},
                                               {2, true, WireEncoder().String(2, "l").Bytes()},
                                               {3, true, WireEncoder().String(3, "t").Bytes()},
                                               {9, true, WireEncoder().Varint(9, 1).Bytes()},
                                               {10, true, WireEncoder().Varint(10, 2).Bytes()}};
  {
    SCOPED_TRACE("SparseDeviceDescription");
    ExpectRequiredFields<qn::descriptors::data::SparseDeviceDescription>(sparseDevice);
    // Numbers 4 and 8, inside the gap between 3 and 9, are unknown and are kept after the known
    // fields.
    ExpectUnknownKeptAfterKnown<qn::descriptors::data::SparseDeviceDescription>(
        Join(sparseDevice), WireEncoder().Varint(4, 4).String(8, "eight").Bytes());
  }
  const std::vector<WireField> channel = {{1, true, WireEncoder().String(1, "n").Bytes()},
                                          {2, true, WireEncoder().String(2, "l").Bytes()},
                                          {3, true, WireEncoder().String(3, "t").Bytes()},
                                          {4, true, WireEncoder().Varint(4, 0).Bytes()},
                                          {5, true, WireEncoder().Varint(5, 1).Bytes()},
                                          {6, true, WireEncoder().Varint(6, 1).Bytes()}};
  {
    SCOPED_TRACE("ChannelDescription");
    ExpectRequiredFields<qn::descriptors::data::ChannelDescription>(channel);
    std::string withoutRole;
    // Every row but the last, the role, so withoutRole lacks field 6.
    for (size_t i = 0; i + 1 < channel.size(); ++i) withoutRole += channel[i].bytes;
    // Role 2 lies outside ChannelRole, which accepts only 0 and 1, so it is refused.
    const std::string refused = WireEncoder().Varint(6, 2).Bytes();
    // The refused value comes first; the role then reads CHANNEL_ROLE_0 and the required role
    // counts as missing.
    const auto parsed = ParsePartial<qn::descriptors::data::ChannelDescription>(refused + withoutRole);
    EXPECT_FALSE(parsed.has_role());
    EXPECT_EQ(parsed.role(), qn::ch::CHANNEL_ROLE_0);
    EXPECT_FALSE(parsed.IsInitialized());
    // The refused role is written back after the five recognised fields, the reverse of the input
    // order.
    EXPECT_WIRE(parsed, withoutRole + refused);
  }
}

}  // namespace
