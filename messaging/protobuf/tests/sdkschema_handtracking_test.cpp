/*
 * Checks the generated hand-tracking protobuf classes against the expected schema: type names,
 * exact serialized bytes, required fields, defaults after clearing and enum ranges. Builder
 * functions fill every field of each message. Paired WireEncoder functions spell out, field by
 * field, the bytes those filled messages must serialize to, and ExpectWireBytes compares the two.
 * The filled messages are also the starting point for the required-field cases. Each case removes
 * one piece and states whether the message should still count as initialized.
 */
#include <gtest/gtest.h>

#include "handtracking.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// The nested Reply names must be aliases of the flat generated names, so both spellings used below
// refer to one type.
static_assert(std::is_same_v<QNHandTrackingCreate::Reply, QNHandTrackingCreate_Reply>);
static_assert(std::is_same_v<QNHandTrackingGetConfiguration::Reply, QNHandTrackingGetConfiguration_Reply>);

// Sets every field of a hand state, including the optional lists and flag, so its serialized form
// uses each field number. HandStateBytes must list the same values in field-number order.
QNHandTrackingHandState FullHandState(QNHandTrackingKeyPose keypose) {
  QNHandTrackingHandState state;
  state.set_keypose(keypose);
  state.set_hand_confidence(0.5f);
  state.add_keypose_confidence(0.25f);
  state.add_keypose_confidence(0.75f);
  state.add_secondary_keypose_confidence(1.0f);
  state.add_keypoints_mask(true);
  state.add_keypoints_mask(false);
  state.add_keypoints_mask(true);
  *state.mutable_hand_center_normalized() = FullVec3();
  state.set_auxiliary_flag(true);
  return state;
}

// The float lists go one tagged element at a time, the mask as one packed run.
WireEncoder HandStateBytes(int keypose) {
  // Field numbers 1 to 7 follow keypose, hand confidence, keypose confidences, secondary
  // confidences, mask, centre and auxiliary flag. Changing a value in FullHandState without
  // changing it here breaks WireBytes.
  return WireEncoder()
      .Varint(1, keypose)
      .Float(2, 0.5f)
      .Float(3, 0.25f)
      .Float(3, 0.75f)
      .Float(4, 1.0f)
      .PackedVarints(5, {1, 0, 1})
      .Message(6, Vec3Bytes())
      .Varint(7, 1);
}

// The left and right hands carry the lowest and highest keypose values, 0 and 10, so both ends of
// the enum range are serialized.
QNHandTrackingData FullData() {
  QNHandTrackingData data;
  *data.mutable_left_hand_state() = FullHandState(QN_HAND_TRACKING_KEY_POSE_0);
  *data.mutable_right_hand_state() = FullHandState(QN_HAND_TRACKING_KEY_POSE_10);
  return data;
}

// The keypose numbers 0 and 10 must match the enum values FullData passes for the left and right
// hands.
WireEncoder DataBytes() { return WireEncoder().Message(1, HandStateBytes(0)).Message(2, HandStateBytes(10)); }

QNKeyPointState KeyPoint(bool valid) {
  QNKeyPointState point;
  *point.mutable_cfuid() = FrameId({1, 2});
  point.set_is_valid(valid);
  return point;
}

// One left point and two right points, the first right one invalid, so the repeated fields hold
// both true and false is_valid and more than one element.
QNHandTrackingStaticData FullStaticData() {
  QNHandTrackingStaticData data;
  *data.add_left_keypoints() = KeyPoint(true);
  *data.add_right_keypoints() = KeyPoint(false);
  *data.add_right_keypoints() = KeyPoint(true);
  return data;
}

// keypose_enabled holds true then false, which the wire tests expect as the packed run {1, 0}.
QNHandTrackingConfiguration FullConfiguration() {
  QNHandTrackingConfiguration configuration;
  configuration.add_keypose_enabled(true);
  configuration.add_keypose_enabled(false);
  configuration.set_handtracking_enabled(true);
  configuration.set_keypoint_filter_level(QN_KEYPOINT_FILTER_LEVEL_2);
  configuration.set_pose_filter_level(QN_POSE_FILTER_LEVEL_1);
  return configuration;
}

TEST(SdkSchemaHandTrackingTest, TypeNames) {
  // Each default instance must report its full protobuf name, with every Reply type nested under
  // its request type.
  ExpectTypeNames({
      {QNHandTrackingHandState::default_instance(), "qn.sd.QNHandTrackingHandState"},
      {QNHandTrackingData::default_instance(), "qn.sd.QNHandTrackingData"},
      {QNKeyPointState::default_instance(), "qn.sd.QNKeyPointState"},
      {QNHandTrackingStaticData::default_instance(), "qn.sd.QNHandTrackingStaticData"},
      {QNHandTrackingConfiguration::default_instance(), "qn.sd.QNHandTrackingConfiguration"},
      {QNHandTrackingCreate::default_instance(), "qn.sd.QNHandTrackingCreate"},
      {QNHandTrackingCreate_Reply::default_instance(), "qn.sd.QNHandTrackingCreate.Reply"},
      {QNHandTrackingDestroy::default_instance(), "qn.sd.QNHandTrackingDestroy"},
      {QNHandTrackingDestroy_Reply::default_instance(), "qn.sd.QNHandTrackingDestroy.Reply"},
      {QNHandTrackingGetData::default_instance(), "qn.sd.QNHandTrackingGetData"},
      {QNHandTrackingGetData_Reply::default_instance(), "qn.sd.QNHandTrackingGetData.Reply"},
      {QNHandTrackingGetStaticData::default_instance(), "qn.sd.QNHandTrackingGetStaticData"},
      {QNHandTrackingGetStaticData_Reply::default_instance(), "qn.sd.QNHandTrackingGetStaticData.Reply"},
      {QNHandTrackingSetConfiguration::default_instance(), "qn.sd.QNHandTrackingSetConfiguration"},
      {QNHandTrackingSetConfiguration_Reply::default_instance(), "qn.sd.QNHandTrackingSetConfiguration.Reply"},
      {QNHandTrackingGetConfiguration::default_instance(), "qn.sd.QNHandTrackingGetConfiguration"},
      {QNHandTrackingGetConfiguration_Reply::default_instance(), "qn.sd.QNHandTrackingGetConfiguration.Reply"},
  });
}

TEST(SdkSchemaHandTrackingTest, WireBytes) {
  {
    SCOPED_TRACE("hand tracking data");
    ExpectWireBytes(FullData(), DataBytes().Bytes());
  }
  {
    SCOPED_TRACE("static data");
    // point1 and point0 differ only in is_valid. The expected order is the left point, then the
    // two right points in the order FullStaticData adds them.
    const WireEncoder point1 = WireEncoder().Message(1, FrameIdBytes({1, 2})).Varint(2, 1);
    const WireEncoder point0 = WireEncoder().Message(1, FrameIdBytes({1, 2})).Varint(2, 0);
    ExpectWireBytes(FullStaticData(), WireEncoder().Message(1, point1).Message(2, point0).Message(2, point1).Bytes());
  }
  {
    SCOPED_TRACE("configuration");
    ExpectWireBytes(FullConfiguration(),
                    WireEncoder().PackedVarints(1, {1, 0}).Varint(2, 1).Varint(3, 2).Varint(4, 1).Bytes());
  }
  {
    SCOPED_TRACE("get-data reply");
    QNHandTrackingGetData_Reply reply;
    reply.set_result(-2);
    *reply.mutable_data() = FullData();
    // The negative result checks that the reply's result field encodes -2 the same way
    // WireEncoder::Varint does.
    ExpectWireBytes(reply, WireEncoder().Varint(1, -2).Message(2, DataBytes()).Bytes());
  }
  {
    SCOPED_TRACE("set-configuration request");
    QNHandTrackingSetConfiguration request;
    *request.mutable_handle() = Handle(42);
    *request.mutable_configuration() = FullConfiguration();
    ExpectWireBytes(request, WireEncoder()
                                 .Message(1, HandleBytes(42))
                                 .Message(2, WireEncoder().PackedVarints(1, {1, 0}).Varint(2, 1).Varint(3, 2).Varint(4, 1))
                                 .Bytes());
  }
  {
    SCOPED_TRACE("create request");
    // A create request with nothing set is already initialized and serializes to zero bytes, so it
    // has no required fields.
    EXPECT_TRUE(QNHandTrackingCreate().IsInitialized());
    ExpectWireBytes(QNHandTrackingCreate(), "");
  }
}

TEST(SdkSchemaHandTrackingTest, KeyPointMaskOfNFlagsTakesNPlusTwoBytes) {
  for (int n : {1, 5, 127}) {
    SCOPED_TRACE(n);
    QNHandTrackingHandState state;
    for (int i = 0; i < n; ++i) state.add_keypoints_mask(i % 2 == 0);
    const std::string bytes = state.SerializePartialAsString();
    ASSERT_EQ(bytes.size(), static_cast<size_t>(n) + 2);
    // 0x2a is field 5 with wire type 2, since (5 << 3) | 2 = 42, the tag that opens a packed run.
    EXPECT_EQ(bytes[0], '\x2a');
    // Each bool takes one byte, and the length varint fits in one byte while n is below 128, so
    // 127 is the largest n that keeps the total at n + 2.
    EXPECT_EQ(bytes[1], static_cast<char>(n));
  }
  QNHandTrackingConfiguration empty = FullConfiguration();
  // An empty packed list writes no tag at all. The remaining bytes are fields 2, 3 and 4 as
  // varints: tags 0x10, 0x18 and 0x20 carrying 1, 2 and 1.
  empty.clear_keypose_enabled();
  EXPECT_TRUE(empty.IsInitialized());
  EXPECT_EQ(testsupport::HexBytes(empty.SerializePartialAsString()), "10 01 18 02 20 01");
}

TEST(SdkSchemaHandTrackingTest, RequiredFields) {
  // Each case starts from a full message, applies its change and states whether IsInitialized
  // should still hold. Keypose, hand confidence and the centre with its z are required; the lists
  // and the auxiliary flag are not.
  ExpectRequiredFields<QNHandTrackingHandState>(FullHandState(QN_HAND_TRACKING_KEY_POSE_9), {
      {"keypose dropped", [](QNHandTrackingHandState& m) { m.clear_keypose(); }, false},
      {"hand confidence dropped", [](QNHandTrackingHandState& m) { m.clear_hand_confidence(); }, false},
      {"centre dropped", [](QNHandTrackingHandState& m) { m.clear_hand_center_normalized(); }, false},
      {"centre lacks z", [](QNHandTrackingHandState& m) { m.mutable_hand_center_normalized()->clear_z(); }, false},
      {"lists empty, no flag",
       [](QNHandTrackingHandState& m) {
         m.clear_keypose_confidence();
         m.clear_secondary_keypose_confidence();
         m.clear_keypoints_mask();
         m.clear_auxiliary_flag();
       },
       true},
  });
  // Both hands are required. A required field missing deep inside one hand's centre makes the
  // whole data message uninitialized.
  ExpectRequiredFields<QNHandTrackingData>(FullData(), {
      {"left dropped", [](QNHandTrackingData& m) { m.clear_left_hand_state(); }, false},
      {"right dropped", [](QNHandTrackingData& m) { m.clear_right_hand_state(); }, false},
      {"left centre lacks z",
       [](QNHandTrackingData& m) { m.mutable_left_hand_state()->mutable_hand_center_normalized()->clear_z(); }, false},
  });
  // The key point lists may be empty, but each key point present must carry both is_valid and
  // cfuid.
  ExpectRequiredFields<QNHandTrackingStaticData>(FullStaticData(), {
      {"no key points",
       [](QNHandTrackingStaticData& m) {
         m.clear_left_keypoints();
         m.clear_right_keypoints();
       },
       true},
      {"key point without is_valid", [](QNHandTrackingStaticData& m) { m.mutable_right_keypoints(1)->clear_is_valid(); },
       false},
      {"key point without frame", [](QNHandTrackingStaticData& m) { m.mutable_left_keypoints(0)->clear_cfuid(); },
       false},
  });
  // An empty keypose_enabled list is allowed; the enabled switch and both filter levels are
  // required.
  ExpectRequiredFields<QNHandTrackingConfiguration>(FullConfiguration(), {
      {"switches empty", [](QNHandTrackingConfiguration& m) { m.clear_keypose_enabled(); }, true},
      {"enabled dropped", [](QNHandTrackingConfiguration& m) { m.clear_handtracking_enabled(); }, false},
      {"key-point filter dropped", [](QNHandTrackingConfiguration& m) { m.clear_keypoint_filter_level(); }, false},
      {"pose filter dropped", [](QNHandTrackingConfiguration& m) { m.clear_pose_filter_level(); }, false},
  });
  QNHandTrackingCreate_Reply reply;
  reply.set_result(8);
  *reply.mutable_handle() = Handle(1);
  // The handle is required and must itself have its value set.
  ExpectRequiredFields<QNHandTrackingCreate_Reply>(reply, {
      {"result dropped", [](QNHandTrackingCreate_Reply& m) { m.clear_result(); }, false},
      {"handle dropped", [](QNHandTrackingCreate_Reply& m) { m.clear_handle(); }, false},
      {"handle without value", [](QNHandTrackingCreate_Reply& m) { m.mutable_handle()->clear_value(); }, false},
  });
  QNHandTrackingGetStaticData_Reply staticReply;
  staticReply.set_result(0);
  *staticReply.mutable_static_data() = FullStaticData();
  ExpectRequiredFields<QNHandTrackingGetStaticData_Reply>(staticReply, {
      {"static data dropped", [](QNHandTrackingGetStaticData_Reply& m) { m.clear_static_data(); }, false},
  });
  // Each of these requests has a required field that is unset in its default instance, so none is
  // initialized as constructed.
  for (const google::protobuf::MessageLite* request :
       std::initializer_list<const google::protobuf::MessageLite*>{
           &QNHandTrackingDestroy::default_instance(), &QNHandTrackingGetData::default_instance(),
           &QNHandTrackingGetStaticData::default_instance(), &QNHandTrackingGetConfiguration::default_instance(),
           &QNHandTrackingSetConfiguration::default_instance()}) {
    SCOPED_TRACE(request->GetTypeName());
    EXPECT_FALSE(request->IsInitialized());
  }
}

TEST(SdkSchemaHandTrackingTest, DefaultsAndClear) {
  // After clearing, the getters fall back to non-zero schema defaults: keypose reads as KEY_POSE_9
  // and hand confidence as 1.0, while the has_ checks report false. Code must therefore test
  // presence rather than compare against zero.
  ExpectDefaultsAndClear<QNHandTrackingHandState>(
      FullHandState(QN_HAND_TRACKING_KEY_POSE_2), [](const QNHandTrackingHandState& s) {
        EXPECT_EQ(s.keypose(), QN_HAND_TRACKING_KEY_POSE_9);
        EXPECT_EQ(s.hand_confidence(), 1.0f);
        EXPECT_FALSE(s.has_keypose());
        EXPECT_FALSE(s.has_hand_confidence());
        EXPECT_FALSE(s.auxiliary_flag());
        EXPECT_EQ(s.keypoints_mask_size(), 0);
        EXPECT_FALSE(s.IsInitialized());
      });
  // Configuration defaults are the zero filter levels and false for the enabled switch.
  ExpectDefaultsAndClear<QNHandTrackingConfiguration>(FullConfiguration(), [](const QNHandTrackingConfiguration& c) {
    EXPECT_EQ(c.keypoint_filter_level(), QN_KEYPOINT_FILTER_LEVEL_0);
    EXPECT_EQ(c.pose_filter_level(), QN_POSE_FILTER_LEVEL_0);
    EXPECT_FALSE(c.handtracking_enabled());
  });
  ExpectResultField<QNHandTrackingCreate_Reply>(8);
  ExpectResultField<QNHandTrackingDestroy_Reply>(8);
  ExpectResultField<QNHandTrackingGetData_Reply>(8);
  ExpectResultField<QNHandTrackingGetStaticData_Reply>(8);
  ExpectResultField<QNHandTrackingSetConfiguration_Reply>(8);
  ExpectResultField<QNHandTrackingGetConfiguration_Reply>(8);
}

// Valid values form the ranges 0 to 10 for keyposes and 0 to 2 for both filter levels.
TEST(SdkSchemaHandTrackingTest, EnumRanges) {
  ExpectEnumRanges({
      {"QNHandTrackingKeyPose", QNHandTrackingKeyPose_IsValid, Values(0, 10)},
      {"QNKeypointFilterLevel", QNKeypointFilterLevel_IsValid, Values(0, 2)},
      {"QNPoseFilterLevel", QNPoseFilterLevel_IsValid, Values(0, 2)},
  });
}

TEST(SdkSchemaHandTrackingTest, OutOfRangeEnumsOnTheWireLeaveTheFieldUnset) {
  // 11 is one past the highest keypose, so parsing leaves the field unset: has_keypose stays false
  // and the getter returns the default KEY_POSE_9, not 11.
  const QNHandTrackingHandState state = ParsePartial<QNHandTrackingHandState>(WireEncoder().Varint(1, 11).Bytes());
  EXPECT_FALSE(state.has_keypose());
  EXPECT_EQ(state.keypose(), QN_HAND_TRACKING_KEY_POSE_9);

  const QNHandTrackingConfiguration configuration =
      ParsePartial<QNHandTrackingConfiguration>(WireEncoder().Varint(3, 3).Varint(4, 3).Bytes());
  EXPECT_FALSE(configuration.has_keypoint_filter_level());
  EXPECT_FALSE(configuration.has_pose_filter_level());
}

}  // namespace
