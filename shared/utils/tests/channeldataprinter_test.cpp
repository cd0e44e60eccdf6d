// The channel-data printer: exact texts of samples of every known type, samples that lack
// fields or carry odd numbers, broken bytes and unknown types.
#include "channeldataprinter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Wraps a message the way the printer receives it, keyed by its full type name;
// SerializePartialAsString also takes messages with fields left unset.
qn::ch::NamedChannelData Sample(const google::protobuf::MessageLite& message) {
  qn::ch::NamedChannelData sample;
  sample.set_channel_name("channel");
  sample.set_message_type(message.GetTypeName());
  sample.set_message_data(message.SerializePartialAsString());
  return sample;
}

void SetVector(qn::math::QNVec3f& v, float x, float y, float z) {
  v.set_x(x);
  v.set_y(y);
  v.set_z(z);
}

void SetQuaternion(qn::math::QNQuaternionf& q, float w, float x, float y, float z) {
  q.set_w(w);
  q.set_x(x);
  q.set_y(y);
  q.set_z(z);
}

// Each sample is a function, so every case builds its message inside its own lambda.
struct PrintCase {
  const char* name;
  std::function<qn::ch::NamedChannelData()> sample;
  const char* text;
};

// All cases share one EXPECT_EQ, so SCOPED_TRACE names the case that failed.
void ExpectTexts(const std::vector<PrintCase>& cases) {
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FormatNamedChannelData(c.sample()), c.text);
  }
}

// The text of a rotation: the components w, x, y, z, then three angles in degrees. Even the
// identity prints its middle angle as -0.
constexpr char kIdentity[] = "[1, 0, 0, 0]=(0, -0, 0)";

// Floats print with six significant digits: 1234567 becomes 1.23457e+06, while 0.5 stays 0.5. An
// event without fields prints the same text as the identity rotation.
TEST(ChannelDataPrinterTest, VectorsQuaternionsAndTransforms) {
  ExpectTexts({
      {"vector",
       [] {
         qn::ch::Vec3ChannelDataEvent e;
         e.set_x(1.0f);
         e.set_y(0.5f);
         e.set_z(1234567.0f);
         return Sample(e);
       },
       "(1, 0.5, 1.23457e+06)"},
      {"empty vector", [] { return Sample(qn::ch::Vec3ChannelDataEvent()); }, "(0, 0, 0)"},
      {"identity quaternion",
       [] {
         qn::ch::QuatChannelDataEvent e;
         e.set_w(1.0f);
         e.set_x(0.0f);
         e.set_y(0.0f);
         e.set_z(0.0f);
         return Sample(e);
       },
       kIdentity},
      {"empty quaternion", [] { return Sample(qn::ch::QuatChannelDataEvent()); }, kIdentity},
      {"quarter turn about x",
       [] {
         qn::ch::QuatChannelDataEvent e;
         // sqrt(0.5) is 0.707107 to six digits; with w and x both set to it, the first angle is
         // 90.
         e.set_w(std::sqrt(0.5f));
         e.set_x(std::sqrt(0.5f));
         return Sample(e);
       },
       "[0.707107, 0.707107, 0, 0]=(90, -0, 0)"},
      {"half turn about z",
       [] {
         // With w at 0 and z at 1, the turn shows only in the third angle, as 180.
         qn::ch::QuatChannelDataEvent e;
         e.set_w(0.0f);
         e.set_z(1.0f);
         return Sample(e);
       },
       "[0, 0, 0, 1]=(0, -0, 180)"},
      // No angle is 0 or a multiple of 90: every matrix entry counts, also in the third angle.
      {"general rotation",
       [] {
         qn::ch::QuatChannelDataEvent e;
         e.set_w(0.9238795f);
         e.set_x(0.1f);
         e.set_y(0.3f);
         e.set_z(-0.2f);
         return Sample(e);
       },
       "[0.92388, 0.1, 0.3, -0.2]=(4.62913, 36.5359, -22.7583)"},
      {"transform with absolute flags",
       [] {
         // Position and rotation are joined by a comma, and the rotation's angles follow "~"
         // instead of "=". Each flag that is set follows with 1 or 0 and a trailing space.
         qn::ch::TransformChannelDataEvent e;
         SetVector(*e.mutable_transform()->mutable_position(), 1, 2, 3);
         SetQuaternion(*e.mutable_transform()->mutable_rotation(), 1, 0, 0, 0);
         e.set_absolute_position(true);
         e.set_absolute_orientation(true);
         return Sample(e);
       },
       "pos=(1, 2, 3),rot=[1, 0, 0, 0]~(0, -0, 0) absolute_position=1 absolute_orientation=1 "},
      {"transform with relative flags and no rotation",
       [] {
         qn::ch::TransformChannelDataEvent e;
         SetVector(*e.mutable_transform()->mutable_position(), -1, 0.25f, 0);
         // A flag set to false still prints, as 0; a missing rotation prints "(no rot)".
         e.set_translate_relative(false);
         e.set_rotate_relative(true);
         return Sample(e);
       },
       "pos=(-1, 0.25, 0),(no rot) translate_relative=0 rotate_relative=1 "},
      {"empty transform", [] { return Sample(qn::ch::TransformChannelDataEvent()); }, "(no pos),(no rot) "},
      {"indexed transform",
       [] {
         // The indexed form prints the inner transform without its trailing space, then adds the
         // frame id as ", cfuid=[a, b]".
         qn::ch::IndexedTransformChannelDataEvent e;
         SetVector(*e.mutable_transform()->mutable_transform()->mutable_position(), 0.5f, 0, 0);
         e.mutable_transform()->set_absolute_position(true);  // the inner flags are not printed
         e.mutable_cfuid()->add_data(10);
         e.mutable_cfuid()->add_data(20);
         return Sample(e);
       },
       "pos=(0.5, 0, 0),(no rot), cfuid=[10, 20]"},
      {"indexed transform with a short frame id",
       [] {
         qn::ch::IndexedTransformChannelDataEvent e;
         // A frame id with only one entry prints its second entry as 0.
         e.mutable_cfuid()->add_data(7);
         return Sample(e);
       },
       ", cfuid=[7, 0]"},
      {"indexed transform with an empty inner event",
       [] {
         qn::ch::IndexedTransformChannelDataEvent e;
         // An inner event that exists but is empty still prints both "(no ...)" parts; only an
         // event with no inner event prints nothing.
         e.mutable_transform();
         return Sample(e);
       },
       "(no pos),(no rot)"},
      {"empty indexed transform", [] { return Sample(qn::ch::IndexedTransformChannelDataEvent()); }, ""},
  });
}

// Missing fields mostly print nothing. An integer without a value gives empty text, but a
// timestamp without a value still prints 0.
TEST(ChannelDataPrinterTest, ScalarsAndStates) {
  ExpectTexts({
      {"integer",
       [] {
         qn::ch::IntegerChannelDataEvent e;
         e.set_value(-42);
         return Sample(e);
       },
       "-42"},
      {"integer without value", [] { return Sample(qn::ch::IntegerChannelDataEvent()); }, ""},
      {"timestamp",
       [] {
         qn::ch::TimestampChannelDataEvent e;
         // The largest uint64_t prints with all its digits, not in float form.
         e.mutable_timestamp()->set_value(std::numeric_limits<uint64_t>::max());
         return Sample(e);
       },
       "18446744073709551615"},
      {"timestamp without value", [] { return Sample(qn::ch::TimestampChannelDataEvent()); }, "0"},
      {"head tracking",
       [] {
         qn::ch::HeadTrackingStateDataEvent e;
         // Enumerations print as their numbers, and every field is followed by a space.
         e.set_mode(qn::sd::QN_HEAD_TRACKING_MODE_0);
         e.set_confidence(0.25f);
         e.set_error(qn::sd::QN_HEAD_TRACKING_ERROR_3);
         e.set_map_events(std::numeric_limits<uint64_t>::max());
         return Sample(e);
       },
       "mode=0 confidence=0.25 error=3 map_events=18446744073709551615 "},
      {"empty head tracking", [] { return Sample(qn::ch::HeadTrackingStateDataEvent()); }, ""},
      {"image target",
       [] {
         qn::ch::ImageTargetResultDataEvent e;
         e.mutable_result()->set_status(qn::sd::IMAGE_TRACKER_TARGET_STATUS_2);
         return Sample(e);
       },
       "status=2 "},
      {"image target without status", [] { return Sample(qn::ch::ImageTargetResultDataEvent()); }, ""},
      {"eye tracking",
       [] {
         qn::ch::EyeTrackingStateDataEvent e;
         qn::sd::QNEyeTrackingState& s = *e.mutable_state();
         s.set_fixation_confidence(0.5f);
         s.set_left_center_confidence(0.25f);
         s.set_right_center_confidence(1.0f);
         s.set_left_blink(true);
         s.set_right_blink(false);
         s.set_error(qn::sd::QN_EYE_TRACKING_ERROR_1);
         s.set_calibration_status(qn::sd::QN_EYE_TRACKING_CALIBRATION_STATUS_2);
         return Sample(e);
       },
       "fixation_confidence=0.5 left_center_confidence=0.25 right_center_confidence=1 left_blink=1 right_blink=0 "
       "error=1 calibration_status=2 "},
      {"empty eye tracking", [] { return Sample(qn::ch::EyeTrackingStateDataEvent()); }, ""},
      {"shared buffer",
       [] {
         qn::ch::SharedBufferChannelDataUpdatedEvent e;
         e.set_generation(3);
         e.set_server_memory_id("mem1");
         e.set_updated_offset(16);
         e.set_updated_size(32);
         // The descriptor prints its buffersize and then a case number that depends on which
         // member was filled: the raw buffer gives 3, the synchronised form 100, and none gives 0.
         e.mutable_descriptor()->set_buffersize(64);
         e.mutable_descriptor()->mutable_raw_buffer();
         return Sample(e);
       },
       "generation=3 server_memory_id=mem1 updated_offset=16 updated_size=32 descriptor={buffersize=64 case=3}"},
      {"shared buffer with a synchronised descriptor",
       [] {
         qn::ch::SharedBufferChannelDataUpdatedEvent e;
         e.mutable_descriptor()->mutable_manual_shared_memory_sync()->set_name("m");
         return Sample(e);
       },
       "descriptor={case=100}"},
      {"shared buffer with an empty descriptor",
       [] {
         qn::ch::SharedBufferChannelDataUpdatedEvent e;
         e.mutable_descriptor();
         return Sample(e);
       },
       "descriptor={case=0}"},
      {"empty shared buffer", [] { return Sample(qn::ch::SharedBufferChannelDataUpdatedEvent()); }, ""},
  });
}

// The viewport prints as "(x, y x w, h)". Each camera shows its four half angles and then " ... ",
// and its id is left out.
TEST(ChannelDataPrinterTest, GraphicsContracts) {
  ExpectTexts({
      {"contract with cameras",
       [] {
         qn::ch::GraphicsContractChannelDataEvent e;
         e.set_contract_id(5);
         qn::sd::VirtualCameraInfoArray& info = *e.mutable_virtual_camera_info();
         info.set_num_virtual_cameras(2);
         info.mutable_viewport()->set_x(0);
         info.mutable_viewport()->set_y(0);
         info.mutable_viewport()->set_w(1920);
         info.mutable_viewport()->set_h(1080);
         qn::sd::VirtualCameraInfo& left = *info.add_virtual_cameras();
         left.set_virtual_camera_id(1);  // not printed
         left.set_left_half_angle(0.5f);
         left.set_right_half_angle(0.5f);
         left.set_top_half_angle(0.25f);
         left.set_bottom_half_angle(0.25f);
         // A camera with nothing set prints as "{ ... }".
         info.add_virtual_cameras();
         return Sample(e);
       },
       "contract_id=5 num_virtual_cameras=2 viewport=(0, 0 x 1920, 1080) virtual_cameras=[{left_half_angle=0.5 "
       "right_half_angle=0.5 top_half_angle=0.25 bottom_half_angle=0.25  ... }{ ... }]"},
      {"contract with an empty camera list",
       [] {
         qn::ch::GraphicsContractChannelDataEvent e;
         // Camera info that exists but is empty prints only the empty camera list.
         e.mutable_virtual_camera_info();
         return Sample(e);
       },
       "virtual_cameras=[]"},
      {"contract id only",
       [] {
         qn::ch::GraphicsContractChannelDataEvent e;
         e.set_contract_id(5);
         return Sample(e);
       },
       "contract_id=5 "},
  });
}

TEST(ChannelDataPrinterTest, HandsAndKeypoints) {
  ExpectTexts({
      {"hands: keypose confidences narrow the precision for the rest of the text",
       [] {
         // Keypose confidences print with three significant digits, and that narrower precision
         // stays for the rest of the text. The left hand's 0.98765, printed before the list, comes
         // out whole; 0.12345 in the list prints as 0.123; the right hand's 0.98765, printed after
         // it, comes out as 0.988. Both lists appear even when they are empty.
         qn::ch::HandTrackingDataEvent e;
         qn::sd::QNHandTrackingHandState& left = *e.mutable_data()->mutable_left_hand_state();
         left.set_keypose(qn::sd::QN_HAND_TRACKING_KEY_POSE_2);
         left.set_hand_confidence(0.98765f);
         SetVector(*left.mutable_hand_center_normalized(), 0.5f, 0.25f, 1);
         left.add_keypose_confidence(0.12345f);
         left.add_keypose_confidence(0.5f);
         // The mask prints its booleans as 1 and 0.
         left.add_keypoints_mask(true);
         left.add_keypoints_mask(false);
         e.mutable_data()->mutable_right_hand_state()->set_hand_confidence(0.98765f);
         return Sample(e);
       },
       "{ keypose=2 hand_confidence=0.98765 hand_center_normalized=(0.5, 0.25, 1) keypose_confidence=[0.123, 0.5] "
       "keypoints_mask=[1, 0] },{ hand_confidence=0.988 keypose_confidence=[] keypoints_mask=[] }"},
      {"empty hands", [] { return Sample(qn::ch::HandTrackingDataEvent()); },
       "{ keypose_confidence=[] keypoints_mask=[] },{ keypose_confidence=[] keypoints_mask=[] }"},
      {"keypoint",
       [] {
         // A keypoint without a rotation prints the identity rotation, and an empty one also
         // prints a zero position.
         qn::ch::HandTrackingKeypoint k;
         k.set_index(4);
         SetVector(*k.mutable_transform()->mutable_position(), 1, 2, 3);
         return Sample(k);
       },
       "(index=4, position=(1, 2, 3), rotation=[1, 0, 0, 0]=(0, -0, 0))"},
      {"empty keypoint", [] { return Sample(qn::ch::HandTrackingKeypoint()); },
       "(index=0, position=(0, 0, 0), rotation=[1, 0, 0, 0]=(0, -0, 0))"},
      {"keypoints",
       [] {
         qn::ch::HandTrackingKeypointDataEvent e;
         e.add_keypoints()->set_index(1);
         qn::ch::HandTrackingKeypoint& second = *e.add_keypoints();
         // The largest uint32_t index prints in full.
         second.set_index(4294967295u);
         SetQuaternion(*second.mutable_transform()->mutable_rotation(), 0, 0, 0, 1);
         return Sample(e);
       },
       "keypoints=[(index=1, position=(0, 0, 0), rotation=[1, 0, 0, 0]=(0, -0, 0)), (index=4294967295, "
       "position=(0, 0, 0), rotation=[0, 0, 0, 1]=(0, -0, 180))]"},
      {"no keypoints", [] { return Sample(qn::ch::HandTrackingKeypointDataEvent()); }, "keypoints=[]"},
  });
}

TEST(ChannelDataPrinterTest, ControllersAndFrames) {
  ExpectTexts({
      {"input controller",
       [] {
         // Only part of the controller state prints. The timestamp and position are skipped, both
         // lists always appear, and the touchpad gesture prints its fields inside braces.
         qn::ch::InputControllerDataEvent e;
         qn::sd::QNInputControllerState& s = *e.mutable_state();
         s.set_controller_id(3);
         s.set_timestamp_ms(99);  // not printed
         auto& c = *s.mutable_controller();
         SetVector(*c.mutable_position(), 9, 9, 9);  // not printed
         SetVector(*c.add_touch_pos_and_force(), 0.1f, 0.2f, 0);
         SetVector(*c.add_touch_pos_and_force(), 0.3f, 0.4f, 0.5f);
         c.set_trigger_normalized(0.75f);
         c.set_button_state_move(true);
         c.set_button_state_app(false);
         c.set_button_state_bumper(false);
         c.set_button_state_home_tap(true);
         c.add_is_touch_active(false);
         c.add_is_touch_active(true);
         c.set_is_connected(true);
         auto& g = *c.mutable_touchpad_gesture();
         SetVector(*g.mutable_pos_and_force(), 0.5f, 0.6f, 0.7f);
         g.set_type(qn::sd::QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_TYPE_11);
         g.set_direction(qn::sd::QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_DIRECTION_9);
         g.set_speed(1);
         g.set_distance(2);
         g.set_finger_gap(3);
         g.set_radius(4);
         g.set_angle(5);
         c.set_touchpad_gesture_state(qn::sd::QN_INPUT_CONTROLLER_TOUCHPAD_GESTURE_STATE_2);
         c.set_type(qn::sd::QN_INPUT_CONTROLLER_TYPE_1);
         c.set_dof(qn::sd::QN_INPUT_CONTROLLER_DOF_2);
         c.set_hardware_index(7);
         return Sample(e);
       },
       "controller_id=3 touch_pos_and_force=[(0.1, 0.2, 0), (0.3, 0.4, 0.5)] trigger_normalized=0.75 "
       "button_state_move=1 button_state_app=0 button_state_bumper=0 button_state_home_tap=1 is_touch_active=[0, 1] "
       "is_connected=1 touchpad_gesture={pos_and_force=(0.5, 0.6, 0.7) type=11 direction=9 speed=1 distance=2 "
       "finger_gap=3 radius=4 angle=5 } touchpad_gesture_state=2 type=1 dof=2 hardware_index=7 "},
      {"input controller with an empty gesture",
       [] {
         qn::ch::InputControllerDataEvent e;
         // An empty gesture prints as "{}"; without a gesture, that part is absent.
         e.mutable_state()->mutable_controller()->mutable_touchpad_gesture();
         return Sample(e);
       },
       "touch_pos_and_force=[] is_touch_active=[] touchpad_gesture={} "},
      {"empty input controller", [] { return Sample(qn::ch::InputControllerDataEvent()); },
       "touch_pos_and_force=[] is_touch_active=[] "},
      {"frames",
       [] {
         // Each frame prints its two-part frame id as "{a-b}", and its pose only when it has one;
         // an empty frame gives "cfuid={0-0} ".
         qn::ch::PcfDataEvent e;
         qn::sd::PcfData& first = *e.mutable_pcf()->add_frames();
         first.mutable_cfuid()->add_data(1);
         first.mutable_cfuid()->add_data(2);
         SetVector(*first.mutable_pose()->mutable_position(), 1, 2, 3);
         SetQuaternion(*first.mutable_pose()->mutable_rotation(), 1, 0, 0, 0);
         e.mutable_pcf()->add_frames();
         return Sample(e);
       },
       "cfuid={1-2} position=(1, 2, 3) rotation=[1, 0, 0, 0]=(0, -0, 0) cfuid={0-0} "},
      {"no frames", [] { return Sample(qn::ch::PcfDataEvent()); }, ""},
      {"controller system",
       [] {
         // Controller states and their streams are numbered from 0 in the text, and an empty state
         // or stream prints "{}".
         qn::ch::ControllerSystemStateDataEvent e;
         e.mutable_state()->set_calibration_accuracy(qn::sd::QN_CONTROLLER_CALIB_ACCURACY_3);  // not printed
         qn::sd::QNControllerState& first = *e.mutable_state()->add_controller_states();
         first.set_controller_id(1);
         first.set_accuracy(qn::sd::QN_CONTROLLER_CALIB_ACCURACY_2);
         first.add_streams()->set_mode(qn::sd::QN_CONTROLLER_MODE_1);
         first.mutable_streams(0)->set_is_active(true);
         first.add_streams();
         e.mutable_state()->add_controller_states();
         return Sample(e);
       },
       "Controller state 0: {controller_id=1 accuracy=2 Stream 0: {mode=1 is_active=1 }Stream 1: {}}"
       "Controller state 1: {}"},
      {"no controllers", [] { return Sample(qn::ch::ControllerSystemStateDataEvent()); }, ""},
  });
}

TEST(ChannelDataPrinterTest, NumbersOutsideTheUsualRange) {
  ExpectTexts({
      {"not a number and infinities",
       [] {
         qn::ch::Vec3ChannelDataEvent e;
         // Special floats print as nan, inf and -inf.
         e.set_x(std::numeric_limits<float>::quiet_NaN());
         e.set_y(std::numeric_limits<float>::infinity());
         e.set_z(-std::numeric_limits<float>::infinity());
         return Sample(e);
       },
       "(nan, inf, -inf)"},
      {"tiny and huge",
       [] {
         qn::ch::Vec3ChannelDataEvent e;
         // The smallest denormal and the largest float keep the six-digit form, and negative zero
         // keeps its sign.
         e.set_x(std::numeric_limits<float>::denorm_min());
         e.set_y(std::numeric_limits<float>::max());
         e.set_z(-0.0f);
         return Sample(e);
       },
       "(1.4013e-45, 3.40282e+38, -0)"},
      {"extreme integer",
       [] {
         qn::ch::IntegerChannelDataEvent e;
         // The smallest int32_t prints in full.
         e.set_value(std::numeric_limits<int32_t>::min());
         return Sample(e);
       },
       "-2147483648"},
  });

  // A rotation of undefined numbers still prints its components and some angles.
  qn::ch::QuatChannelDataEvent e;
  // The angles of this rotation are not pinned down, so only the components and the closing
  // parenthesis are checked; rfind(part, 0) == 0 tests that the text begins with part.
  e.set_w(std::numeric_limits<float>::quiet_NaN());
  e.set_x(std::numeric_limits<float>::infinity());
  const std::string text = FormatNamedChannelData(Sample(e));
  EXPECT_EQ(text.rfind("[nan, inf, 0, 0]=(", 0), 0u) << text;
  EXPECT_EQ(text.back(), ')') << text;
}

TEST(ChannelDataPrinterTest, HugeListsPrintWhole) {
  qn::ch::HandTrackingKeypointDataEvent e;
  constexpr int kKeypoints = 20000;
  // Indexes 0 to 19999 in order, each keypoint without a transform.
  for (int i = 0; i < kKeypoints; ++i) e.add_keypoints()->set_index(static_cast<uint32_t>(i));
  const std::string text = FormatNamedChannelData(Sample(e));
  EXPECT_EQ(text.rfind("keypoints=[(index=0, ", 0), 0u);
  EXPECT_NE(text.find("(index=19999, position=(0, 0, 0), rotation=[1, 0, 0, 0]=(0, -0, 0))]"), std::string::npos);
  size_t count = 0;
  // Counting "(index=" proves that every keypoint was printed and none was cut from the middle.
  for (size_t at = text.find("(index="); at != std::string::npos; at = text.find("(index=", at + 1)) ++count;
  EXPECT_EQ(count, static_cast<size_t>(kKeypoints));
}

TEST(ChannelDataPrinterTest, BrokenBytesPrintWhatWasRead) {
  qn::ch::Vec3ChannelDataEvent vector;
  vector.set_x(1.0f);
  vector.set_y(2.0f);
  vector.set_z(3.0f);
  std::string bytes = vector.SerializeAsString();
  bytes.resize(bytes.size() - 2);  // z breaks off

  std::string text = "untouched";
  // The printer still succeeds and overwrites text with what it managed to read: x and y, with z
  // as 0.
  EXPECT_TRUE(FormatChannelData("qn.ch.Vec3ChannelDataEvent", bytes, text));
  EXPECT_EQ(text, "(1, 2, 0)");

  // Bytes that stop parsing before any field is read, so each known type prints its empty form.
  const std::pair<const char*, std::string> garbage[] = {
      {"end-group tag", std::string("\x0c", 1)},
      {"overlong varint", std::string(12, '\xff')},
      {"length past the end", std::string("\x0a\x7f\x01", 3)},
      {"zero tag", std::string("\x00\x00", 2)},
  };
  for (const auto& [name, data] : garbage) {
    SCOPED_TRACE(name);
    // A known type returns true even for bytes it cannot read.
    EXPECT_TRUE(FormatChannelData("qn.ch.TransformChannelDataEvent", data, text));
    EXPECT_EQ(text, "(no pos),(no rot) ");
    EXPECT_TRUE(FormatChannelData("qn.ch.HandTrackingKeypointDataEvent", data, text));
    EXPECT_EQ(text, "keypoints=[]");
  }
}

TEST(ChannelDataPrinterTest, UnknownTypesPrintAHexDump) {
  struct UnknownCase {
    const char* type;
    std::string data;
    const char* text;
  };
  // Only exact type names are known: a lower-case name, or one with a trailing space, falls
  // through to the dump. The dump is the type, ": <", the hex bytes, a line feed and tab, the
  // bytes as text, then " >". Type and payload are copied as they are, so a "%" in them prints
  // literally.
  const UnknownCase cases[] = {
      {"qn.ch.AudioBufferChannelDataEvent",
       std::string("\x12\x02"
                   "A\x80",
                   4),
       "qn.ch.AudioBufferChannelDataEvent: < 12 02 41 80\n\t..A. >"},
      {"qn.ch.vec3channeldataevent", std::string("\x0d", 1), "qn.ch.vec3channeldataevent: < 0d\n\t. >"},
      {"qn.ch.Vec3ChannelDataEvent ", "", "qn.ch.Vec3ChannelDataEvent : <\n\t >"},
      {"%s%n", "%n", "%s%n: < 25 6e\n\t%n >"},
      {"", "", ": <\n\t >"},
  };
  for (const UnknownCase& c : cases) {
    SCOPED_TRACE(c.type);
    qn::ch::NamedChannelData sample;
    sample.set_channel_name("c");
    sample.set_message_type(c.type);
    sample.set_message_data(c.data);
    EXPECT_EQ(FormatNamedChannelData(sample), c.text);
    std::string text = "untouched";
    // An unknown type makes FormatChannelData return false and leave text as it was.
    EXPECT_FALSE(FormatChannelData(c.type, c.data, text));
    EXPECT_EQ(text, "untouched");
  }

  // A sample without type or data at all.
  qn::ch::NamedChannelData bare;
  // A sample with no type and no data prints the dump of nothing.
  EXPECT_EQ(FormatNamedChannelData(bare), ": <\n\t >");
}

}  // namespace
