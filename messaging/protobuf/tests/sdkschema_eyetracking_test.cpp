/*
 * Pins the eye-tracking schema: the type names of the create, destroy, static-data and get-state
 * calls and their replies, golden bytes, required fields, defaults, enum ranges, and out-of-range
 * enum values on the wire. FullState and FullStaticData build fully set messages, and StateBytes
 * and FrameIdBytes encode the same values independently. The reply tests wrap these in the
 * result-plus-payload layout, with result in field 1 and the payload in field 2.
 */
#include <gtest/gtest.h>

#include "eyetracking.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// The nested Reply name and the flat generated class must be one type.
static_assert(std::is_same_v<QNEyeTrackingGetState::Reply, QNEyeTrackingGetState_Reply>);

// Distinct confidences, plus error 1 and status 2, make each field recognisable in the bytes.
// Right blink false is still set, so it is still written.
QNEyeTrackingState FullState() {
  QNEyeTrackingState state;
  state.set_fixation_confidence(1.0f);
  state.set_left_center_confidence(0.5f);
  state.set_right_center_confidence(0.25f);
  state.set_left_blink(true);
  state.set_right_blink(false);
  state.set_error(QN_EYE_TRACKING_ERROR_1);
  state.set_calibration_status(QN_EYE_TRACKING_CALIBRATION_STATUS_2);
  return state;
}

// The parameters let tests put out-of-range error or status values on the wire; the defaults match
// FullState.
WireEncoder StateBytes(int error = 1, int calibrationStatus = 2) {
  return WireEncoder()
      .Float(1, 1.0f)
      .Float(2, 0.5f)
      .Float(3, 0.25f)
      .Varint(4, 1)
      .Varint(5, 0)
      .Varint(6, error)
      .Varint(7, calibrationStatus);
}

// Each id gets different entries, so swapping fixation, left centre or right centre would change
// the expected bytes.
QNEyeTrackingStaticData FullStaticData() {
  QNEyeTrackingStaticData data;
  *data.mutable_fixation() = FrameId({1, 2});
  *data.mutable_left_center() = FrameId({3, 4});
  *data.mutable_right_center() = FrameId({5, 6});
  return data;
}

TEST(SdkSchemaEyeTrackingTest, TypeNames) {
  ExpectTypeNames({
      {QNEyeTrackingCreate::default_instance(), "qn.sd.QNEyeTrackingCreate"},
      {QNEyeTrackingCreate_Reply::default_instance(), "qn.sd.QNEyeTrackingCreate.Reply"},
      {QNEyeTrackingDestroy::default_instance(), "qn.sd.QNEyeTrackingDestroy"},
      {QNEyeTrackingDestroy_Reply::default_instance(), "qn.sd.QNEyeTrackingDestroy.Reply"},
      {QNEyeTrackingStaticData::default_instance(), "qn.sd.QNEyeTrackingStaticData"},
      {QNEyeTrackingGetStaticData::default_instance(), "qn.sd.QNEyeTrackingGetStaticData"},
      {QNEyeTrackingGetStaticData_Reply::default_instance(), "qn.sd.QNEyeTrackingGetStaticData.Reply"},
      {QNEyeTrackingState::default_instance(), "qn.sd.QNEyeTrackingState"},
      {QNEyeTrackingGetState::default_instance(), "qn.sd.QNEyeTrackingGetState"},
      {QNEyeTrackingGetState_Reply::default_instance(), "qn.sd.QNEyeTrackingGetState.Reply"},
  });
}

TEST(SdkSchemaEyeTrackingTest, WireBytes) {
  {
    // Set fields are written even at their default or false.
    SCOPED_TRACE("state");
    const std::string expected = StateBytes().Bytes();
    ExpectWireBytes(FullState(), expected);
    // Keys 0d, 15 and 1d are fixed32 for fields 1 to 3, with 1.0f, 0.5f and 0.25f little-endian.
    // Keys 20 to 38 are varints for fields 4 to 7, and right blink false still appears as 28 00.
    EXPECT_EQ(testsupport::HexBytes(expected),
              "0d 00 00 80 3f 15 00 00 00 3f 1d 00 00 80 3e 20 01 28 00 30 01 38 02");
  }
  {
    SCOPED_TRACE("create reply");
    QNEyeTrackingCreate_Reply reply;
    reply.set_result(0);
    *reply.mutable_handle() = Handle(5);
    const std::string expected = WireEncoder().Varint(1, 0).Message(2, HandleBytes(5)).Bytes();
    ExpectWireBytes(reply, expected);
    // Result 0 is 08 00. Key 12 is field 2 length-delimited, and the two-byte handle message 08 05
    // follows.
    EXPECT_EQ(testsupport::HexBytes(expected), "08 00 12 02 08 05");
  }
  {
    SCOPED_TRACE("static data reply");
    QNEyeTrackingGetStaticData_Reply reply;
    // A non-zero result shows the field is written with its actual value.
    reply.set_result(4);
    *reply.mutable_static_data() = FullStaticData();
    ExpectWireBytes(reply, WireEncoder()
                               .Varint(1, 4)
                               .Message(2, WireEncoder()
                                               .Message(1, FrameIdBytes({1, 2}))
                                               .Message(2, FrameIdBytes({3, 4}))
                                               .Message(3, FrameIdBytes({5, 6})))
                               .Bytes());
  }
  {
    SCOPED_TRACE("get-state reply");
    QNEyeTrackingGetState_Reply reply;
    reply.set_result(1);
    *reply.mutable_state() = FullState();
    ExpectWireBytes(reply, WireEncoder().Varint(1, 1).Message(2, StateBytes()).Bytes());
  }
  {
    SCOPED_TRACE("destroy request");
    QNEyeTrackingDestroy request;
    *request.mutable_handle() = Handle(9);
    ExpectWireBytes(request, WireEncoder().Message(1, HandleBytes(9)).Bytes());
  }
}

TEST(SdkSchemaEyeTrackingTest, RequiredFields) {
  // All seven state fields are required, so dropping any one fails.
  ExpectRequiredFields<QNEyeTrackingState>(FullState(), {
      {"fixation confidence dropped", [](QNEyeTrackingState& m) { m.clear_fixation_confidence(); }, false},
      {"left confidence dropped", [](QNEyeTrackingState& m) { m.clear_left_center_confidence(); }, false},
      {"right confidence dropped", [](QNEyeTrackingState& m) { m.clear_right_center_confidence(); }, false},
      {"left blink dropped", [](QNEyeTrackingState& m) { m.clear_left_blink(); }, false},
      {"right blink dropped", [](QNEyeTrackingState& m) { m.clear_right_blink(); }, false},
      {"error dropped", [](QNEyeTrackingState& m) { m.clear_error(); }, false},
      {"calibration status dropped", [](QNEyeTrackingState& m) { m.clear_calibration_status(); }, false},
  });
  ExpectRequiredFields<QNEyeTrackingStaticData>(FullStaticData(), {
      {"empty ids", [](QNEyeTrackingStaticData& m) { m.mutable_fixation()->clear_data(); }, true},
      {"fixation dropped", [](QNEyeTrackingStaticData& m) { m.clear_fixation(); }, false},
      {"left centre dropped", [](QNEyeTrackingStaticData& m) { m.clear_left_center(); }, false},
      {"right centre dropped", [](QNEyeTrackingStaticData& m) { m.clear_right_center(); }, false},
  });
  QNEyeTrackingCreate_Reply reply;
  reply.set_result(0);
  *reply.mutable_handle() = Handle(5);
  // A handle's value is required, so a handle present without it fails the enclosing reply.
  ExpectRequiredFields<QNEyeTrackingCreate_Reply>(reply, {
      {"result dropped", [](QNEyeTrackingCreate_Reply& m) { m.clear_result(); }, false},
      {"handle without value", [](QNEyeTrackingCreate_Reply& m) { m.mutable_handle()->clear_value(); }, false},
  });
  QNEyeTrackingGetStaticData_Reply staticReply;
  staticReply.set_result(0);
  *staticReply.mutable_static_data() = FullStaticData();
  // A required field missing inside the nested static data also fails the reply.
  ExpectRequiredFields<QNEyeTrackingGetStaticData_Reply>(staticReply, {
      {"static data lacks right centre",
       [](QNEyeTrackingGetStaticData_Reply& m) { m.mutable_static_data()->clear_right_center(); }, false},
  });
  QNEyeTrackingGetState_Reply stateReply;
  stateReply.set_result(0);
  *stateReply.mutable_state() = FullState();
  // The state is required, and so is each of its fields.
  ExpectRequiredFields<QNEyeTrackingGetState_Reply>(stateReply, {
      {"state dropped", [](QNEyeTrackingGetState_Reply& m) { m.clear_state(); }, false},
      {"state lacks error", [](QNEyeTrackingGetState_Reply& m) { m.mutable_state()->clear_error(); }, false},
  });
  // The create request has no required fields, so an empty one is initialised.
  EXPECT_TRUE(QNEyeTrackingCreate().IsInitialized());
}

TEST(SdkSchemaEyeTrackingTest, DefaultsAndClear) {
  // The confidences default to 1.0, not 0. An unset state is uninitialised because all its fields
  // are required.
  ExpectDefaultsAndClear<QNEyeTrackingState>(FullState(), [](const QNEyeTrackingState& s) {
    EXPECT_EQ(s.fixation_confidence(), 1.0f);
    EXPECT_EQ(s.left_center_confidence(), 1.0f);
    EXPECT_EQ(s.right_center_confidence(), 1.0f);
    EXPECT_FALSE(s.left_blink());
    EXPECT_FALSE(s.right_blink());
    EXPECT_EQ(s.error(), QN_EYE_TRACKING_ERROR_0);
    EXPECT_EQ(s.calibration_status(), QN_EYE_TRACKING_CALIBRATION_STATUS_0);
    EXPECT_FALSE(s.has_fixation_confidence());
    EXPECT_FALSE(s.IsInitialized());
  });
  // Each reply's result reads 4 while unset. Because result is int32, ExpectResultField also
  // checks that -1 encodes as ten sign-extended bytes.
  ExpectResultField<QNEyeTrackingCreate_Reply>(4);
  ExpectResultField<QNEyeTrackingDestroy_Reply>(4);
  ExpectResultField<QNEyeTrackingGetStaticData_Reply>(4);
  ExpectResultField<QNEyeTrackingGetState_Reply>(4);
}

TEST(SdkSchemaEyeTrackingTest, EnumRanges) {
  ExpectEnumRanges({
      {"QNEyeTrackingError", QNEyeTrackingError_IsValid, Values(0, 1)},
      {"QNEyeTrackingCalibrationStatus", QNEyeTrackingCalibrationStatus_IsValid, Values(0, 2)},
  });
}

TEST(SdkSchemaEyeTrackingTest, OutOfRangeEnumsOnTheWireLeaveTheStateUninitialised) {
  // Error 2 is outside 0 to 1, so the parser does not set the error field. The state then fails
  // its required check, while the valid status is kept.
  const QNEyeTrackingState badError = ParsePartial<QNEyeTrackingState>(StateBytes(2, 2).Bytes());
  EXPECT_FALSE(badError.has_error());
  EXPECT_TRUE(badError.has_calibration_status());
  EXPECT_FALSE(badError.IsInitialized());

  // Status 3 is outside 0 to 2, so only the error is set.
  const QNEyeTrackingState badStatus = ParsePartial<QNEyeTrackingState>(StateBytes(1, 3).Bytes());
  EXPECT_TRUE(badStatus.has_error());
  EXPECT_FALSE(badStatus.has_calibration_status());
  EXPECT_FALSE(badStatus.IsInitialized());
}

}  // namespace
