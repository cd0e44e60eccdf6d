/*
 * Pins the wire format and proto2 rules of the input schema: controller state, touchpad and hand
 * gestures, controller feedback calls, and controller calibration. Each Full* builder fills every
 * field of one message and the matching *Bytes function lists the bytes it must encode to in
 * field-number order, so the two must change together. FullControllerState nests FullController,
 * which nests FullGesture, and FullSystemState repeats FullControllerCalibration, so the byte
 * expectations are composed the same way. The tests reuse these baselines to check type names,
 * encodings, required fields, defaults after clearing, enum ranges, and what parsing does with
 * undeclared fields or out-of-range enum values.
 */
#include <gtest/gtest.h>

#include "input.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using namespace qn::sd;

// Both nested types are reached through a member alias and through the generated Outer_Inner
// class; the asserts fail the build if the two diverge.
static_assert(std::is_same_v<QNInputControllerState::Controller, QNInputControllerState_Controller>);
static_assert(std::is_same_v<QNInputStartControllerFeedbackPatternVibe::Reply,
                             QNInputStartControllerFeedbackPatternVibe_Reply>);

// Every gesture float gets a distinct value, so a field written under the wrong number would
// change the expected bytes.
QNInputControllerTouchpadGesture FullGesture() {
  QNInputControllerTouchpadGesture gesture;
  *gesture.mutable_pos_and_force() = FullVec3();
  gesture.set_type(QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_TYPE_11);
  gesture.set_direction(QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_DIRECTION_9);
  gesture.set_speed(1.0f);
  gesture.set_distance(2.0f);
  gesture.set_finger_gap(3.0f);
  gesture.set_radius(4.0f);
  gesture.set_angle(5.0f);
  return gesture;
}

// 11 and 9 are the enum numbers of the type and direction set in FullGesture; the five floats
// follow in fields 4 to 8 in the same order as their setters.
WireEncoder GestureBytes() {
  return WireEncoder()
      .Message(1, Vec3Bytes())
      .Varint(2, 11)
      .Varint(3, 9)
      .Float(4, 1.0f)
      .Float(5, 2.0f)
      .Float(6, 3.0f)
      .Float(7, 4.0f)
      .Float(8, 5.0f);
}

// Packs one touch into a vector, with the force carried in the z component.
qn::math::QNVec3f Touch(float x, float y, float force) {
  qn::math::QNVec3f touch;
  touch.set_x(x);
  touch.set_y(y);
  touch.set_z(force);
  return touch;
}

WireEncoder TouchBytes(float x, float y, float force) {
  return WireEncoder().Float(1, x).Float(2, y).Float(3, force);
}

// Two touches and two touch flags are added so each repeated field holds more than one element;
// the RequiredFields and touch-flag tests address element 1 directly.
QNInputControllerState_Controller FullController() {
  QNInputControllerState_Controller controller;
  *controller.mutable_position() = FullVec3();
  *controller.mutable_orientation() = FullQuaternion();
  *controller.add_touch_pos_and_force() = Touch(0.5f, 0.25f, 1.0f);
  *controller.add_touch_pos_and_force() = Touch(-0.5f, 0.0f, 0.0f);
  controller.set_trigger_normalized(0.75f);
  // False bools are still set explicitly, so they count as present and serialize as 0.
  controller.set_button_state_move(true);
  controller.set_button_state_app(false);
  controller.set_button_state_bumper(true);
  controller.set_button_state_home_tap(false);
  controller.add_is_touch_active(true);
  controller.add_is_touch_active(false);
  controller.set_is_connected(true);
  *controller.mutable_touchpad_gesture() = FullGesture();
  controller.set_touchpad_gesture_state(QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_STATE_2);
  // TYPE_0 is set explicitly because a cleared type reads TYPE_1, not zero, so leaving it unset
  // would not produce the value 0 in field 14.
  controller.set_type(QN_INPUT_CONTROLLER_TYPE_0);
  controller.set_dof(QN_INPUT_CONTROLLER_DOF_1);
  controller.set_hardware_index(5);
  return controller;
}

// Field 5 is not declared; hardware_index (16) takes a two-byte key.
WireEncoder ControllerBytes() {
  // Each repeated touch becomes its own field-3 entry, while the two touch flags are packed into a
  // single field-10 entry holding 1 then 0.
  return WireEncoder()
      .Message(1, Vec3Bytes())
      .Message(2, QuaternionBytes())
      .Message(3, TouchBytes(0.5f, 0.25f, 1.0f))
      .Message(3, TouchBytes(-0.5f, 0.0f, 0.0f))
      .Float(4, 0.75f)
      .Varint(6, 1)
      .Varint(7, 0)
      .Varint(8, 1)
      .Varint(9, 0)
      .PackedVarints(10, {1, 0})
      .Varint(11, 1)
      .Message(12, GestureBytes())
      .Varint(13, 2)
      .Varint(14, 0)
      .Varint(15, 1)
      .Varint(16, 5);
}

// The timestamp is larger than 2^32, so the expected bytes show the field keeps its full width.
QNInputControllerState FullControllerState() {
  QNInputControllerState state;
  state.set_controller_id(2);
  *state.mutable_controller() = FullController();
  state.set_timestamp_ms(1234567890123u);
  return state;
}

// Helper so each stream in the calibration fixture can differ in both flag and mode.
QNControllerStream Stream(bool active, QNControllerMode mode) {
  QNControllerStream stream;
  stream.set_is_active(active);
  stream.set_mode(mode);
  return stream;
}

// Two streams with opposite settings let the required-field cases edit streams(1) separately from
// streams(0).
QNControllerState FullControllerCalibration() {
  QNControllerState state;
  state.set_controller_id(1);
  *state.add_streams() = Stream(true, QN_CONTROLLER_MODE_3);
  *state.add_streams() = Stream(false, QN_CONTROLLER_MODE_0);
  state.set_accuracy(QN_CONTROLLER_CALIB_ACCURACY_2);
  return state;
}

// Mirrors FullControllerCalibration: modes 3 and 0 and accuracy 2 are the enum numbers set there,
// and each stream is its own field-2 entry.
WireEncoder ControllerCalibrationBytes() {
  return WireEncoder()
      .Varint(1, 1)
      .Message(2, WireEncoder().Varint(1, 1).Varint(2, 3))
      .Message(2, WireEncoder().Varint(1, 0).Varint(2, 0))
      .Varint(3, 2);
}

// The same calibration is added twice, so controller_states has an entry 0 and an entry 1 for the
// cases below to edit.
QNControllerSystemState FullSystemState() {
  QNControllerSystemState state;
  *state.add_controller_states() = FullControllerCalibration();
  *state.add_controller_states() = FullControllerCalibration();
  state.set_calibration_accuracy(QN_CONTROLLER_CALIB_ACCURACY_3);
  return state;
}

// Nested Controller and Reply types appear with a dot in their schema names.
TEST(SdkSchemaInputTest, TypeNames) {
  ExpectTypeNames({
      {QNInputControllerTouchpadGesture::default_instance(), "qn.sd.QNInputControllerTouchpadGesture"},
      {QNInputHandGesture::default_instance(), "qn.sd.QNInputHandGesture"},
      {QNInputControllerState::default_instance(), "qn.sd.QNInputControllerState"},
      {QNInputControllerState_Controller::default_instance(), "qn.sd.QNInputControllerState.Controller"},
      {QNInputStartControllerFeedbackPatternLED::default_instance(), "qn.sd.QNInputStartControllerFeedbackPatternLED"},
      {QNInputStartControllerFeedbackPatternLED_Reply::default_instance(),
       "qn.sd.QNInputStartControllerFeedbackPatternLED.Reply"},
      {QNInputStartControllerFeedbackPatternEffectLED::default_instance(),
       "qn.sd.QNInputStartControllerFeedbackPatternEffectLED"},
      {QNInputStartControllerFeedbackPatternEffectLED_Reply::default_instance(),
       "qn.sd.QNInputStartControllerFeedbackPatternEffectLED.Reply"},
      {QNInputStartControllerFeedbackPatternVibe::default_instance(),
       "qn.sd.QNInputStartControllerFeedbackPatternVibe"},
      {QNInputStartControllerFeedbackPatternVibe_Reply::default_instance(),
       "qn.sd.QNInputStartControllerFeedbackPatternVibe.Reply"},
      {QNControllerStream::default_instance(), "qn.sd.QNControllerStream"},
      {QNControllerState::default_instance(), "qn.sd.QNControllerState"},
      {QNControllerSystemState::default_instance(), "qn.sd.QNControllerSystemState"},
  });
}

TEST(SdkSchemaInputTest, WireBytesOfTheChannelPayloads) {
  {
    SCOPED_TRACE("input controller state");
    // The controller bytes are wrapped as length-delimited field 2, between the id in field 1 and
    // the timestamp in field 3.
    ExpectWireBytes(FullControllerState(), WireEncoder()
                                               .Varint(1, 2)
                                               .Message(2, ControllerBytes())
                                               .Varint(3, 1234567890123u)
                                               .Bytes());
  }
  {
    SCOPED_TRACE("controller system state");
    // Each repeated controller state is a separate field-1 entry in insertion order, followed by
    // accuracy 3 in field 2.
    ExpectWireBytes(FullSystemState(), WireEncoder()
                                           .Message(1, ControllerCalibrationBytes())
                                           .Message(1, ControllerCalibrationBytes())
                                           .Varint(2, 3)
                                           .Bytes());
  }
}

TEST(SdkSchemaInputTest, ControllerTouchFlagsAndHardwareIndexBytes) {
  QNInputControllerState_Controller controller = FullController();
  // Turning the second flag on makes the packed field read 0x52 (field 10, wire type 2), length 2,
  // then 01 01; find is used because its offset depends on every earlier field.
  controller.set_is_touch_active(1, true);
  const std::string bytes = controller.SerializePartialAsString();
  EXPECT_NE(bytes.find(std::string("\x52\x02\x01\x01", 4)), std::string::npos);
  // Stops the test before substr if the encoding is shorter than the three bytes read below.
  ASSERT_GE(bytes.size(), 3u);
  // Field 16 is the highest number, so hardware_index comes last: its key 16 shifted left 3 is
  // 128, the varint 80 01, followed by the value 5.
  EXPECT_EQ(testsupport::HexBytes(bytes.substr(bytes.size() - 3)), "80 01 05");
}

TEST(SdkSchemaInputTest, WireBytesOfTheFeedbackCalls) {
  {
    SCOPED_TRACE("LED pattern");
    QNInputStartControllerFeedbackPatternLED request;
    request.set_controller_id(1);
    request.set_pattern(QN_INPUT_CONTROLLER_FEEDBACK_PATTERN_LED_19);
    // 300 is above 127, so value_3 takes a two-byte varint and exercises multi-byte encoding.
    request.set_value_3(300);
    request.set_color(QN_INPUT_CONTROLLER_FEEDBACK_COLOR_LED_15);
    ExpectWireBytes(request, WireEncoder().Varint(1, 1).Varint(2, 19).Varint(3, 300).Varint(4, 15).Bytes());
  }
  {
    SCOPED_TRACE("LED effect");
    QNInputStartControllerFeedbackPatternEffectLED request;
    request.set_controller_id(1);
    request.set_effect(QN_INPUT_CONTROLLER_FEEDBACK_EFFECT_LED_5);
    request.set_speed(QN_INPUT_CONTROLLER_FEEDBACK_EFFECT_SPEED_LED_2);
    request.set_pattern(QN_INPUT_CONTROLLER_FEEDBACK_PATTERN_LED_3);
    request.set_color(QN_INPUT_CONTROLLER_FEEDBACK_COLOR_LED_4);
    request.set_value_6(6);
    // The six fields land in numbers 1 to 6; the enum numbers 5, 2, 3 and 4 follow the order
    // effect, speed, pattern, color.
    ExpectWireBytes(request,
                    WireEncoder().Varint(1, 1).Varint(2, 5).Varint(3, 2).Varint(4, 3).Varint(5, 4).Varint(6, 6).Bytes());
  }
  {
    SCOPED_TRACE("vibration");
    QNInputStartControllerFeedbackPatternVibe request;
    request.set_controller_id(7);
    request.set_pattern(QN_INPUT_CONTROLLER_FEEDBACK_PATTERN_VIBE_9);
    request.set_intensity(QN_INPUT_CONTROLLER_FEEDBACK_INTENSITY_2);
    ExpectWireBytes(request, WireEncoder().Varint(1, 7).Varint(2, 9).Varint(3, 2).Bytes());
  }
  {
    SCOPED_TRACE("hand gesture");
    QNInputHandGesture gesture;
    *gesture.mutable_position() = FullVec3();
    // 16 is the largest hand gesture number allowed by the EnumRanges test.
    gesture.set_type(QN_INPUT_HAND_GESTURE_TYPE_16);
    ExpectWireBytes(gesture, WireEncoder().Message(1, Vec3Bytes()).Varint(2, 16).Bytes());
  }
}

TEST(SdkSchemaInputTest, RequiredFields) {
  using Controller = QNInputControllerState_Controller;
  // Each case edits a copy of the full controller; true marks edits the message should survive as
  // initialized, such as emptying optional or repeated fields, while false marks loss of something
  // required.
  ExpectRequiredFields<Controller>(FullController(), {
      {"no position, no orientation",
       [](Controller& m) {
         m.clear_position();
         m.clear_orientation();
       },
       true},
      {"no touches", [](Controller& m) {
         m.clear_touch_pos_and_force();
         m.clear_is_touch_active();
       },
       true},
      {"orientation lacks w", [](Controller& m) { m.mutable_orientation()->clear_w(); }, false},
      {"touch lacks z", [](Controller& m) { m.mutable_touch_pos_and_force(1)->clear_z(); }, false},
      {"trigger dropped", [](Controller& m) { m.clear_trigger_normalized(); }, false},
      {"move dropped", [](Controller& m) { m.clear_button_state_move(); }, false},
      {"app dropped", [](Controller& m) { m.clear_button_state_app(); }, false},
      {"bumper dropped", [](Controller& m) { m.clear_button_state_bumper(); }, false},
      {"home tap dropped", [](Controller& m) { m.clear_button_state_home_tap(); }, false},
      {"connected dropped", [](Controller& m) { m.clear_is_connected(); }, false},
      {"gesture dropped", [](Controller& m) { m.clear_touchpad_gesture(); }, false},
      {"gesture lacks angle", [](Controller& m) { m.mutable_touchpad_gesture()->clear_angle(); }, false},
      {"gesture state dropped", [](Controller& m) { m.clear_touchpad_gesture_state(); }, false},
      {"type dropped", [](Controller& m) { m.clear_type(); }, false},
      {"dof dropped", [](Controller& m) { m.clear_dof(); }, false},
      {"hardware index dropped", [](Controller& m) { m.clear_hardware_index(); }, false},
  });
  // Angle is left out here because dropping it inside a controller is already checked above.
  ExpectRequiredFields<QNInputControllerTouchpadGesture>(FullGesture(), {
      {"position dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_pos_and_force(); }, false},
      {"type dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_type(); }, false},
      {"direction dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_direction(); }, false},
      {"speed dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_speed(); }, false},
      {"distance dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_distance(); }, false},
      {"finger gap dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_finger_gap(); }, false},
      {"radius dropped", [](QNInputControllerTouchpadGesture& m) { m.clear_radius(); }, false},
  });
  // The last case shows that a required field missing deep inside the nested controller also
  // invalidates the outer state.
  ExpectRequiredFields<QNInputControllerState>(FullControllerState(), {
      {"id dropped", [](QNInputControllerState& m) { m.clear_controller_id(); }, false},
      {"controller dropped", [](QNInputControllerState& m) { m.clear_controller(); }, false},
      {"time dropped", [](QNInputControllerState& m) { m.clear_timestamp_ms(); }, false},
      {"controller lacks dof", [](QNInputControllerState& m) { m.mutable_controller()->clear_dof(); }, false},
  });
  // An empty list of controller states, or a controller with no streams, stays valid; a missing
  // required field in any listed entry does not.
  ExpectRequiredFields<QNControllerSystemState>(FullSystemState(), {
      {"no controller states", [](QNControllerSystemState& m) { m.clear_controller_states(); }, true},
      {"accuracy dropped", [](QNControllerSystemState& m) { m.clear_calibration_accuracy(); }, false},
      {"a controller lacks accuracy",
       [](QNControllerSystemState& m) { m.mutable_controller_states(1)->clear_accuracy(); }, false},
      {"a controller lacks its id",
       [](QNControllerSystemState& m) { m.mutable_controller_states(0)->clear_controller_id(); }, false},
      {"a stream lacks its mode",
       [](QNControllerSystemState& m) { m.mutable_controller_states(0)->mutable_streams(1)->clear_mode(); }, false},
      {"a controller without streams",
       [](QNControllerSystemState& m) { m.mutable_controller_states(0)->clear_streams(); }, true},
  });
  // A freshly built reply lacks its required result until one is set.
  QNInputStartControllerFeedbackPatternVibe_Reply reply;
  EXPECT_FALSE(reply.IsInitialized());
  reply.set_result(0);
  EXPECT_TRUE(reply.IsInitialized());
}

TEST(SdkSchemaInputTest, DefaultsAndClear) {
  ExpectDefaultsAndClear<QNInputControllerState_Controller>(
      FullController(), [](const QNInputControllerState_Controller& c) {
        // Cleared type and dof read TYPE_1 and DOF_2, their declared defaults, while the has_
        // getters report them unset.
        EXPECT_EQ(c.type(), QN_INPUT_CONTROLLER_TYPE_1);
        EXPECT_EQ(c.dof(), QN_INPUT_CONTROLLER_DOF_2);
        EXPECT_FALSE(c.has_type());
        EXPECT_FALSE(c.has_dof());
        EXPECT_EQ(c.touchpad_gesture_state(), QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_STATE_0);
        EXPECT_EQ(c.hardware_index(), 0u);
        EXPECT_EQ(c.trigger_normalized(), 0.0f);
        EXPECT_FALSE(c.is_connected());
        // Clearing also empties the repeated touch fields and removes the gesture.
        EXPECT_EQ(c.touch_pos_and_force_size(), 0);
        EXPECT_EQ(c.is_touch_active_size(), 0);
        EXPECT_FALSE(c.has_touchpad_gesture());
      });
  ExpectDefaultsAndClear<QNControllerSystemState>(FullSystemState(), [](const QNControllerSystemState& s) {
    EXPECT_EQ(s.calibration_accuracy(), QN_CONTROLLER_CALIB_ACCURACY_0);
    EXPECT_EQ(s.controller_states_size(), 0);
  });
  // The three feedback replies share the result-field check with the same argument.
  ExpectResultField<QNInputStartControllerFeedbackPatternLED_Reply>(0);
  ExpectResultField<QNInputStartControllerFeedbackPatternEffectLED_Reply>(0);
  ExpectResultField<QNInputStartControllerFeedbackPatternVibe_Reply>(0);
}

TEST(SdkSchemaInputTest, EnumRanges) {
  // Each entry names an enum and the span of valid numbers; the parse test below relies on these
  // limits, such as 3 lying outside 0..2 for type and dof.
  ExpectEnumRanges({
      {"QNControllerCalibAccuracy", QNControllerCalibAccuracy_IsValid, Values(0, 3)},
      {"QNControllerMode", QNControllerMode_IsValid, Values(0, 3)},
      {"QNControllerStatus", QNControllerStatus_IsValid, Values(0, 4)},
      {"QNInputControllerDof", QNInputControllerDof_IsValid, Values(0, 2)},
      {"QNInputControllerFeedbackColorLED", QNInputControllerFeedbackColorLED_IsValid, Values(0, 15)},
      {"QNInputControllerFeedbackEffectLED", QNInputControllerFeedbackEffectLED_IsValid, Values(0, 5)},
      {"QNInputControllerFeedbackEffectSpeedLED", QNInputControllerFeedbackEffectSpeedLED_IsValid, Values(0, 2)},
      {"QNInputControllerFeedbackIntensity", QNInputControllerFeedbackIntensity_IsValid, Values(0, 2)},
      {"QNInputControllerFeedbackPatternLED", QNInputControllerFeedbackPatternLED_IsValid, Values(0, 19)},
      {"QNInputControllerFeedbackPatternVibe", QNInputControllerFeedbackPatternVibe_IsValid, Values(0, 9)},
      {"QNInputControllerTouchpadGestureDirection", QNInputControllerTouchpadGestureDirection_IsValid,
       Values(0, 9)},
      {"QNInputControllerTouchpadGestureState", QNInputControllerTouchpadGestureState_IsValid, Values(0, 2)},
      {"QNInputControllerTouchpadGestureType", QNInputControllerTouchpadGestureType_IsValid, Values(0, 11)},
      {"QNInputControllerType", QNInputControllerType_IsValid, Values(0, 2)},
      {"QNInputHandGestureType", QNInputHandGestureType_IsValid, Values(0, 16)},
  });
}

TEST(SdkSchemaInputTest, UndeclaredFieldFiveAndOutOfRangeTypeStayOutOfTheController) {
  // The schema declares no field 5, so appending it to the full controller bytes must land it in
  // the unknown fields instead of any declared field.
  const std::string field5 = WireEncoder().Varint(5, 1).Bytes();
  const QNInputControllerState_Controller withField5 =
      ParsePartial<QNInputControllerState_Controller>(ControllerBytes().Bytes() + field5);
  // The stored unknown bytes equal the appended input exactly, with nothing from the declared
  // fields mixed in.
  EXPECT_EQ(withField5.unknown_fields(), field5);

  // 3 is outside the valid range for both type and dof, so each value is kept out of its field and
  // the getters fall back to the declared defaults.
  const QNInputControllerState_Controller badType =
      ParsePartial<QNInputControllerState_Controller>(WireEncoder().Varint(14, 3).Varint(15, 3).Bytes());
  EXPECT_FALSE(badType.has_type());
  EXPECT_FALSE(badType.has_dof());
  EXPECT_EQ(badType.type(), QN_INPUT_CONTROLLER_TYPE_1);
  EXPECT_EQ(badType.dof(), QN_INPUT_CONTROLLER_DOF_2);
}

}  // namespace
