// Conversions between the device API records and their messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "logrecorder.h"
#include "protoutils.h"

namespace {

uint64_t SteadyMilliseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

ApiInputControllerState SampleControllerState() {
  ApiInputControllerState state;
  state.pose.position = {1.0f, 2.0f, 3.0f};
  state.pose.rotation = {0.0f, 0.0f, 1.0f, 0.0f};
  state.touch_pos_and_force[0] = {0.1f, 0.2f, 0.0f};
  state.touch_pos_and_force[1] = {0.3f, 0.4f, 0.5f};
  state.trigger_normalized = 0.75f;
  state.button_state_move = true;
  state.button_state_bumper = true;
  // The record sets this flag to true on touch 0, but touch 0's force (z) is 0, and the first test
  // expects the message flag to be false; touch 1, with force 0.5, reads true.
  state.is_touch_active[0] = true;  // not trusted: the force decides
  state.is_connected = true;
  // The braces fill the gesture's position and force, then type 11 and direction 9, then five
  // floats. The tests read the fourth float back as radius 4.0 and the fifth as angle 5.0.
  state.touchpad_gesture = {{0.5f, 0.6f, 0.7f}, 11, 9, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  state.touchpad_gesture_state = 2;
  state.type = 2;
  state.dof = 1;
  state.hardware_index = 200;
  return state;
}

// One record is split across two messages. The pose goes to the transform event. The rest goes to
// the controller state, together with the given controller id and a timestamp.
TEST(ProtoUtilsDeviceTest, ControllerStateIntoItsEvents) {
  qn::ch::InputControllerDataEvent input;
  // One touch is seeded before the conversion. The count of 3 expected below is this touch plus
  // the record's two, which shows the conversion appends to the list rather than replacing it.
  ProtoUtils::ConvertTo(ApiVec3f{9.0f, 0.0f, 0.0f},
                        *input.mutable_state()->mutable_controller()->add_touch_pos_and_force());  // appended to
  qn::ch::TransformChannelDataEvent transform;
  transform.set_absolute_position(false);
  // The timestamp is only bounded by two readings of the steady clock, so this passes only if the
  // conversion stamps from a clock that agrees with SteadyMilliseconds.
  const uint64_t before = SteadyMilliseconds();
  ProtoUtils::ConvertTo(SampleControllerState(), 3, &input, transform);
  const uint64_t after = SteadyMilliseconds();

  const qn::sd::QNInputControllerState& state = input.state();
  EXPECT_EQ(state.controller_id(), 3u);
  EXPECT_GE(state.timestamp_ms(), before);
  EXPECT_LE(state.timestamp_ms(), after);
  const auto& controller = state.controller();
  // Index 0 is the seeded touch (x 9), and index 2 is the record's second touch, whose force z is
  // 0.5.
  ASSERT_EQ(controller.touch_pos_and_force_size(), 3);
  EXPECT_EQ(controller.touch_pos_and_force(0).x(), 9.0f);
  EXPECT_EQ(controller.touch_pos_and_force(2).z(), 0.5f);
  // There are two active flags but three touches: the flags come from the record's two touches
  // only, not from the seeded one.
  ASSERT_EQ(controller.is_touch_active_size(), 2);
  EXPECT_FALSE(controller.is_touch_active(0));
  EXPECT_TRUE(controller.is_touch_active(1));
  EXPECT_EQ(controller.trigger_normalized(), 0.75f);
  EXPECT_TRUE(controller.button_state_move());
  // The app and home-tap buttons were never set in the record, yet their has_ bits are true: the
  // conversion writes every button field, including false ones.
  EXPECT_TRUE(controller.has_button_state_app());
  EXPECT_FALSE(controller.button_state_app());
  EXPECT_TRUE(controller.button_state_bumper());
  EXPECT_TRUE(controller.has_button_state_home_tap());
  EXPECT_TRUE(controller.is_connected());
  EXPECT_EQ(controller.touchpad_gesture().type(), 11);
  EXPECT_EQ(controller.touchpad_gesture().direction(), 9);
  EXPECT_EQ(controller.touchpad_gesture().angle(), 5.0f);
  EXPECT_EQ(controller.touchpad_gesture().pos_and_force().z(), 0.7f);
  EXPECT_EQ(controller.touchpad_gesture_state(), 2);
  EXPECT_EQ(controller.type(), 2);
  EXPECT_EQ(controller.dof(), 1);
  EXPECT_EQ(controller.hardware_index(), 200u);
  // The pose goes only to the transform event, so the controller's own position and orientation
  // stay unset.
  EXPECT_FALSE(controller.has_position());
  EXPECT_FALSE(controller.has_orientation());
  // IsInitialized checks that every required field of the state message was filled by this one
  // conversion.
  EXPECT_TRUE(state.IsInitialized());

  EXPECT_EQ(transform.transform().position().y(), 2.0f);
  // The record's rotation {0, 0, 1, 0} arrives as z 1 and w 0, so the record's four components map
  // to x, y, z, w in that order.
  EXPECT_EQ(transform.transform().rotation().z(), 1.0f);
  EXPECT_EQ(transform.transform().rotation().w(), 0.0f);
  EXPECT_FALSE(transform.absolute_position());  // flags keep their values
  EXPECT_FALSE(transform.has_absolute_orientation());
}

// This is the reverse direction. The message is built by the forward conversion and then given
// extra list entries and a wider hardware index, to see what the record can hold.
TEST(ProtoUtilsDeviceTest, ControllerEventIntoTheRecordLeavesPoseAndButtonByte) {
  qn::ch::InputControllerDataEvent input;
  qn::ch::TransformChannelDataEvent unused;
  ProtoUtils::ConvertTo(SampleControllerState(), 1, &input, unused);
  auto* controller = input.mutable_state()->mutable_controller();
  controller->add_touch_pos_and_force()->set_x(99.0f);  // a third touch has no place
  controller->add_is_touch_active(true);
  controller->set_hardware_index(300);

  ApiInputControllerState record;
  // The pose and the reserved button are preset to show that the message-to-record conversion
  // leaves them as they were.
  record.pose.position.x = -5.0f;
  record.button_state_reserved = true;
  ProtoUtils::ConvertTo(input, record);
  EXPECT_EQ(record.pose.position.x, -5.0f);
  EXPECT_TRUE(record.button_state_reserved);
  EXPECT_EQ(record.touch_pos_and_force[1].z, 0.5f);
  // The message now holds active flags false, true, true. The record takes the first two; the
  // appended third has no slot.
  EXPECT_FALSE(record.is_touch_active[0]);
  EXPECT_TRUE(record.is_touch_active[1]);
  EXPECT_EQ(record.trigger_normalized, 0.75f);
  EXPECT_TRUE(record.button_state_move);
  EXPECT_TRUE(record.button_state_bumper);
  EXPECT_TRUE(record.is_connected);
  EXPECT_EQ(record.touchpad_gesture.type, 11);
  EXPECT_EQ(record.touchpad_gesture.radius, 4.0f);
  EXPECT_EQ(record.touchpad_gesture_state, 2);
  EXPECT_EQ(record.type, 2);
  EXPECT_EQ(record.dof, 1);
  EXPECT_EQ(record.hardware_index, 44);  // narrowed to 8 bits

  // A message with fewer touches fills only what it has.
  qn::ch::InputControllerDataEvent sparse;
  ApiInputControllerState kept;
  kept.touch_pos_and_force[0].x = 8.0f;
  kept.is_touch_active[1] = true;
  // An empty message leaves every slot alone, unlike hand states, where slots past the message's
  // lists are cleared to zero.
  ProtoUtils::ConvertTo(sparse, kept);
  EXPECT_EQ(kept.touch_pos_and_force[0].x, 8.0f);
  EXPECT_TRUE(kept.is_touch_active[1]);
}

// The system state goes record to message and back. The message's lists are sized from the
// record's fixed arrays, not from which entries were set.
TEST(ProtoUtilsDeviceTest, ControllerSystemStateBothWays) {
  ApiControllerSystemState record;
  record.calibration_accuracy = 3;
  record.controller_states[0].controller_id = 7;
  record.controller_states[0].accuracy = 2;
  // The braces give stream 1 a zeroed leading pair, is_active true and mode 3.
  record.controller_states[0].streams[1] = {{0, 0}, true, 3};
  record.controller_states[1].controller_id = 255;
  qn::sd::QNControllerSystemState message;
  ProtoUtils::ConvertTo(record, message);
  EXPECT_EQ(message.calibration_accuracy(), 3);
  // There are two controller states and three streams each. The second state was never filled
  // beyond its id, yet it is still emitted.
  ASSERT_EQ(message.controller_states_size(), 2);
  EXPECT_EQ(message.controller_states(0).controller_id(), 7u);
  EXPECT_EQ(message.controller_states(0).accuracy(), 2);
  ASSERT_EQ(message.controller_states(0).streams_size(), 3);
  EXPECT_TRUE(message.controller_states(0).streams(1).is_active());
  EXPECT_EQ(message.controller_states(0).streams(1).mode(), 3);
  EXPECT_EQ(message.controller_states(1).controller_id(), 255u);
  EXPECT_TRUE(message.IsInitialized());

  // Three controller states and four streams: the record holds two and three.
  message.add_controller_states()->set_controller_id(9);
  message.mutable_controller_states(0)->add_streams()->set_mode(qn::sd::QN_CONTROLLER_MODE_1);
  message.mutable_controller_states(1)->set_controller_id(260);
  ApiControllerSystemState back;
  ProtoUtils::ConvertTo(message, back);
  EXPECT_EQ(back.calibration_accuracy, 3);
  EXPECT_EQ(back.controller_states[0].controller_id, 7);
  EXPECT_EQ(back.controller_states[0].accuracy, 2);
  EXPECT_TRUE(back.controller_states[0].streams[1].is_active);
  EXPECT_EQ(back.controller_states[0].streams[1].mode, 3);
  EXPECT_EQ(back.controller_states[1].controller_id, 4);  // 260 narrowed to 8 bits
}

// Each field derives from the id, so any copied camera can be told apart: projection value i is id
// * 100 + i, so camera 4 gives 415 at index 15 and camera 1 gives 100 at index 0.
ApiClipExtentsInfo SampleExtents(uint32_t id) {
  ApiClipExtentsInfo extents;
  extents.virtual_camera_id = id;
  for (int i = 0; i < 16; ++i) extents.projection[i] = static_cast<float>(id * 100 + i);
  extents.transform.position = {static_cast<float>(id), 0.0f, 0.0f};
  return extents;
}

TEST(ProtoUtilsDeviceTest, ClipExtentsBothWays) {
  qn::sd::ClipExtentsInfo message;
  ProtoUtils::ConvertTo(SampleExtents(4), message);
  EXPECT_EQ(message.virtual_camera_id(), 4u);
  ASSERT_EQ(message.projection().values_size(), 16);
  EXPECT_EQ(message.projection().values(15), 415.0f);
  EXPECT_EQ(message.transform().position().x(), 4.0f);
  // The record's rotation is left at its default, yet the message carries w 1.0.
  EXPECT_EQ(message.transform().rotation().w(), 1.0f);

  ApiClipExtentsInfo back;
  ProtoUtils::ConvertTo(message, back);
  EXPECT_EQ(back.virtual_camera_id, 4u);
  EXPECT_EQ(back.projection[15], 415.0f);
  EXPECT_EQ(back.transform.position.x, 4.0f);
}

// In each case the cameras copied, and the record's count, are the smallest of the message's
// count, its list length and the array size. For example, {5, 1, 1} claims five cameras but lists
// one, so one is copied, and {10, 10} is cut to kApiMaxVirtualCameras.
TEST(ProtoUtilsDeviceTest, CameraCountIsClampedToTheArrayAndTheList) {
  struct CountCase {
    uint32_t count;     // num_virtual_cameras of the message
    int listed;         // elements in its list
    uint32_t expected;  // cameras copied into the record, and its count
  };
  const CountCase cases[] = {
      {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 1, 1}, {1, 3, 1}, {10, 10, kApiMaxVirtualCameras}, {UINT32_MAX, 0, 0},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " of " << c.listed);
    qn::sd::ClipExtentsInfoArray message;
    message.set_num_virtual_cameras(c.count);
    ProtoUtils::ConvertTo(SampleExtents(9), *message.mutable_full_extents());
    for (int i = 0; i < c.listed; ++i)
      ProtoUtils::ConvertTo(SampleExtents(i + 1), *message.add_virtual_camera_extents());
    ApiClipExtentsInfoArray record;
    // These markers show what the conversion must not touch: the reserved field keeps 0xabcd, and
    // camera slots past the copied ones keep id 77.
    record.reserved = 0xabcd;
    for (auto& camera : record.virtual_camera_extents) camera.virtual_camera_id = 77;
    ProtoUtils::ConvertTo(message, record);
    EXPECT_EQ(record.reserved, 0xabcdu);
    EXPECT_EQ(record.num_virtual_cameras, c.expected);
    EXPECT_EQ(record.full_extents.virtual_camera_id, 9u);
    for (uint32_t i = 0; i < kApiMaxVirtualCameras; ++i) {
      // Copied slots hold cameras 1, 2, … in list order; the rest still hold the marker 77.
      EXPECT_EQ(record.virtual_camera_extents[i].virtual_camera_id, i < c.expected ? i + 1 : 77u) << i;
    }
  }
}

// Going from record to message, a count past the array is cut to the array size. The message then
// lists exactly that many cameras, so UINT32_MAX gives kApiMaxVirtualCameras entries.
TEST(ProtoUtilsDeviceTest, RecordCameraCountPastItsArrayIsClamped) {
  const uint32_t counts[] = {0, 1, kApiMaxVirtualCameras, kApiMaxVirtualCameras + 1, UINT32_MAX};
  for (const uint32_t count : counts) {
    SCOPED_TRACE(count);
    ApiClipExtentsInfoArray record;
    record.num_virtual_cameras = count;
    record.full_extents = SampleExtents(9);
    for (uint32_t i = 0; i < kApiMaxVirtualCameras; ++i) record.virtual_camera_extents[i] = SampleExtents(i + 1);
    qn::sd::ClipExtentsInfoArray message;
    ProtoUtils::ConvertTo(record, message);
    const uint32_t expected = std::min(count, kApiMaxVirtualCameras);
    EXPECT_EQ(message.num_virtual_cameras(), expected);
    EXPECT_EQ(message.full_extents().virtual_camera_id(), 9u);
    ASSERT_EQ(message.virtual_camera_extents_size(), static_cast<int>(expected));
    if (expected > 0) {
      // Entry 0 is camera 1, whose projection value 0 is 1 * 100 + 0 = 100.
      EXPECT_EQ(message.virtual_camera_extents(0).projection().values(0), 100.0f);
    }
  }
}

TEST(ProtoUtilsDeviceTest, FrameParamsBothWays) {
  // Every field gets a distinct value, so two fields swapped in either conversion would fail a
  // check. The two booleans are the exception, since both are true.
  const ApiFrameParams record{7, 1.5f, 2.5f, 3.5f, 8.5f, 5.5f, true, true, -4};
  qn::sd::FrameParams message;
  ProtoUtils::ConvertTo(record, message);
  EXPECT_TRUE(message.IsInitialized());
  // The has_ bits of fields 7, 8 and 9 show the conversion sets these optional fields explicitly.
  EXPECT_TRUE(message.has_value_7() && message.has_value_8() && message.has_value_9());
  EXPECT_EQ(message.value_1(), 1.5f);
  EXPECT_EQ(message.value_4(), -4);
  EXPECT_EQ(message.value_7(), 7);
  EXPECT_EQ(message.value_8(), 8.5f);
  EXPECT_TRUE(message.value_6());
  EXPECT_TRUE(message.value_9());

  ApiFrameParams back;
  ProtoUtils::ConvertTo(message, back);
  EXPECT_EQ(back.value_7, 7);
  EXPECT_EQ(back.value_1, 1.5f);
  EXPECT_EQ(back.value_2, 2.5f);
  EXPECT_EQ(back.value_3, 3.5f);
  EXPECT_EQ(back.value_8, 8.5f);
  EXPECT_EQ(back.value_5, 5.5f);
  EXPECT_TRUE(back.value_9);
  EXPECT_TRUE(back.value_6);
  EXPECT_EQ(back.value_4, -4);
}

// The message is seeded with one element in each list. The sizes 24, 10 and 10 that follow, with
// mask 0 now false, show the conversion clears each list before writing the record's arrays into
// it.
TEST(ProtoUtilsDeviceTest, HandStateIntoAMessageReplacesItsLists) {
  ApiHandTrackingHandState record;
  record.keypose = 4;
  record.hand_confidence = 0.5f;
  record.keypose_confidence[9] = 0.9f;
  record.secondary_keypose_confidence[0] = 0.1f;
  record.keypoints_mask[23] = true;
  record.hand_center_normalized = {0.1f, 0.2f, 0.3f};
  qn::sd::QNHandTrackingHandState message;
  message.add_keypoints_mask(true);
  message.add_keypose_confidence(5.0f);
  message.add_secondary_keypose_confidence(5.0f);
  ProtoUtils::ConvertTo(record, message);
  EXPECT_EQ(message.keypose(), 4);
  EXPECT_EQ(message.hand_confidence(), 0.5f);
  ASSERT_EQ(message.keypoints_mask_size(), 24);
  EXPECT_FALSE(message.keypoints_mask(0));
  EXPECT_TRUE(message.keypoints_mask(23));
  ASSERT_EQ(message.keypose_confidence_size(), 10);
  EXPECT_EQ(message.keypose_confidence(9), 0.9f);
  ASSERT_EQ(message.secondary_keypose_confidence_size(), 10);
  EXPECT_EQ(message.secondary_keypose_confidence(0), 0.1f);
  EXPECT_EQ(message.hand_center_normalized().z(), 0.3f);
}

// The record's arrays are prefilled with true and 7.0, so any slot the message does not supply
// must come back cleared. For example, {3, 2} gives masks true, false, true, then false up to 23,
// and confidences 1, 2, then zeros; {30, 12} drops six masks and two confidences of each kind.
TEST(ProtoUtilsDeviceTest, HandStateIntoARecordFillsAtMostItsArrays) {
  struct ListCase {
    int masks;
    int confidences;
  };
  const ListCase cases[] = {{30, 12}, {24, 10}, {3, 2}, {0, 0}};
  for (const ListCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.masks << " masks, " << c.confidences << " confidences");
    qn::sd::QNHandTrackingData message;
    qn::sd::QNHandTrackingHandState& left = *message.mutable_left_hand_state();
    left.set_keypose(qn::sd::QN_HAND_TRACKING_KEY_POSE_3);
    // Masks alternate true and false, so a mask copied to the wrong index would fail the check.
    for (int i = 0; i < c.masks; ++i) left.add_keypoints_mask(i % 2 == 0);
    for (int i = 0; i < c.confidences; ++i) left.add_keypose_confidence(static_cast<float>(i + 1));
    for (int i = 0; i < c.confidences; ++i) left.add_secondary_keypose_confidence(static_cast<float>(-i - 1));
    ApiHandTrackingData record;
    std::fill(std::begin(record.left_hand_state.keypoints_mask), std::end(record.left_hand_state.keypoints_mask), true);
    std::fill(std::begin(record.left_hand_state.keypose_confidence),
              std::end(record.left_hand_state.keypose_confidence), 7.0f);
    // Only the left hand is set in the message; the right hand comes from an unset submessage.
    ProtoUtils::ConvertTo(message, record);
    const ApiHandTrackingHandState& hand = record.left_hand_state;
    EXPECT_EQ(hand.keypose, 3);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(hand.keypoints_mask[i], i < c.masks && i % 2 == 0) << i;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(hand.keypose_confidence[i], i < c.confidences ? static_cast<float>(i + 1) : 0.0f) << i;
      EXPECT_EQ(hand.secondary_keypose_confidence[i], i < c.confidences ? static_cast<float>(-i - 1) : 0.0f) << i;
    }
    // The absent right hand reads as the message defaults.
    EXPECT_EQ(record.right_hand_state.keypose, qn::sd::QN_HAND_TRACKING_KEY_POSE_9);
    EXPECT_EQ(record.right_hand_state.hand_confidence, 1.0f);
  }
}

// Only the keyposes are set, yet both hands are written and the whole message is initialized, so
// the conversion fills every required field from the record.
TEST(ProtoUtilsDeviceTest, HandDataIntoAMessageFillsBothHands) {
  ApiHandTrackingData record;
  record.left_hand_state.keypose = 1;
  record.right_hand_state.keypose = 2;
  qn::sd::QNHandTrackingData message;
  ProtoUtils::ConvertTo(record, message);
  EXPECT_EQ(message.left_hand_state().keypose(), 1);
  EXPECT_EQ(message.right_hand_state().keypose(), 2);
  EXPECT_TRUE(message.IsInitialized());
}

// The record holds nine keypose flags and is prefilled with true. With 12 flags the extra three
// are dropped; with 4 or 0, the flags from the message's count up to 8 come back false.
TEST(ProtoUtilsDeviceTest, HandConfigurationBothWays) {
  for (const int flags : {12, 9, 4, 0}) {
    SCOPED_TRACE(flags);
    qn::sd::QNHandTrackingConfiguration message;
    for (int i = 0; i < flags; ++i) message.add_keypose_enabled(true);
    message.set_handtracking_enabled(true);
    message.set_keypoint_filter_level(qn::sd::QN_KEYPOINT_FILTER_LEVEL_2);
    message.set_pose_filter_level(qn::sd::QN_POSE_FILTER_LEVEL_1);
    ApiHandTrackingConfiguration record;
    std::fill(std::begin(record.keypose_enabled), std::end(record.keypose_enabled), true);
    ProtoUtils::ConvertTo(message, record);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(record.keypose_enabled[i], i < flags) << i;
    EXPECT_TRUE(record.handtracking_enabled);
    EXPECT_EQ(record.keypoint_filter_level, 2);
    EXPECT_EQ(record.pose_filter_level, 1);
  }

  // The message is seeded with one true flag. The nine-entry list that follows, with entry 0
  // false, shows the record's array replaces the list rather than being appended.
  ApiHandTrackingConfiguration record;
  record.keypose_enabled[8] = true;
  record.keypoint_filter_level = 1;
  record.pose_filter_level = 2;
  qn::sd::QNHandTrackingConfiguration message;
  message.add_keypose_enabled(true);
  ProtoUtils::ConvertTo(record, message);
  ASSERT_EQ(message.keypose_enabled_size(), 9);
  EXPECT_FALSE(message.keypose_enabled(0));
  EXPECT_TRUE(message.keypose_enabled(8));
  EXPECT_EQ(message.keypoint_filter_level(), 1);
  EXPECT_EQ(message.pose_filter_level(), 2);
  EXPECT_TRUE(message.IsInitialized());
}

// Texts are copied into the message's strings. Null pointers are read as empty strings, and
// has_name is true even in that case.
TEST(ProtoUtilsDeviceTest, IdentityAttributeCopiesTheTexts) {
  const ApiIdentityAttribute record{5, "given_name", "Ada", true, false};
  qn::sd::QNIdentityAttribute message;
  ProtoUtils::ConvertTo(record, message);
  EXPECT_EQ(message.key(), 5);
  EXPECT_EQ(message.name(), "given_name");
  EXPECT_EQ(message.value(), "Ada");
  EXPECT_TRUE(message.value_4());
  // has_value_5 is true while the value is false, so the field is written even when false.
  EXPECT_TRUE(message.has_value_5());
  EXPECT_FALSE(message.value_5());

  const ApiIdentityAttribute missing{0, nullptr, nullptr, false, false};
  ProtoUtils::ConvertTo(missing, message);
  EXPECT_TRUE(message.has_name());
  EXPECT_EQ(message.name(), "");
  EXPECT_EQ(message.value(), "");
}

TEST(ProtoUtilsDeviceTest, ImageTrackingBothWays) {
  qn::sd::QNImageTrackerSettings settings;
  ProtoUtils::ConvertTo(ApiImageTrackerSettings{12, true}, settings);
  EXPECT_EQ(settings.value_1(), 12u);
  EXPECT_TRUE(settings.value_2());
  ApiImageTrackerSettings settingsBack;
  ProtoUtils::ConvertTo(settings, settingsBack);
  EXPECT_EQ(settingsBack.value_1, 12u);
  EXPECT_TRUE(settingsBack.value_2);

  // A plain integer status goes into the result message. Reading back a default message gives 1,
  // the message's default status, not 0.
  qn::sd::QNImageTrackerTargetResult result;
  ProtoUtils::ConvertTo(0, result);
  EXPECT_TRUE(result.has_status());
  EXPECT_EQ(result.status(), 0);
  int32_t status = -1;
  ProtoUtils::ConvertTo(result, status);
  EXPECT_EQ(status, 0);
  ProtoUtils::ConvertTo(qn::sd::QNImageTrackerTargetResult(), status);
  EXPECT_EQ(status, 1);  // the message default

  qn::sd::QNImageTrackerTargetSettings target;
  target.set_name("poster");
  target.set_value_2(0.25f);
  target.set_value_4(true);
  ApiImageTrackerTargetSettings targetRecord;
  ProtoUtils::ConvertTo(target, targetRecord);
  // The record's name is the message's own buffer, so it stays valid only while the message lives
  // and its name is unchanged.
  EXPECT_EQ(targetRecord.name, target.name().c_str());  // points into the message
  EXPECT_STREQ(targetRecord.name, "poster");
  EXPECT_EQ(targetRecord.value_2, 0.25f);
  // value_3 was never set in the message and reads as false.
  EXPECT_FALSE(targetRecord.value_3);
  EXPECT_TRUE(targetRecord.value_4);
}

// Extents, plane queries, raycast queries and raycast results each make a round trip. Each message
// is checked as initialized after one conversion from a record.
TEST(ProtoUtilsDeviceTest, MeshingPlanesAndRaycastsBothWays) {
  const ApiMeshingExtents extents{{1, 2, 3}, {0, 1, 0, 0}, {4, 5, 6}};
  qn::sd::QNMeshingExtents extentsMessage;
  ProtoUtils::ConvertTo(extents, extentsMessage);
  EXPECT_TRUE(extentsMessage.IsInitialized());
  ApiMeshingExtents extentsBack;
  ProtoUtils::ConvertTo(extentsMessage, extentsBack);
  EXPECT_EQ(extentsBack.center.y, 2.0f);
  EXPECT_EQ(extentsBack.rotation.y, 1.0f);
  EXPECT_EQ(extentsBack.extents.z, 6.0f);

  // The fields in order are value_1 3, the bounds center, rotation and extents, then value_5 5,
  // value_6 0.5 and value_7 0.75.
  const ApiPlanesQuery query{3, {1, 1, 1}, {0, 0, 0, 1}, {2, 2, 2}, 5, 0.5f, 0.75f};
  qn::sd::QNPlanesQueryBegin begin;
  ProtoUtils::ConvertTo(query, begin);
  EXPECT_TRUE(begin.IsInitialized());
  EXPECT_EQ(begin.query().value_1(), 3u);
  EXPECT_EQ(begin.query().bounds_extents().x(), 2.0f);
  ApiPlanesQuery queryBack;
  ProtoUtils::ConvertTo(begin, queryBack);
  EXPECT_EQ(queryBack.value_5, 5u);
  EXPECT_EQ(queryBack.value_6, 0.5f);
  EXPECT_EQ(queryBack.value_7, 0.75f);
  EXPECT_EQ(queryBack.bounds_center.x, 1.0f);

  // The fields in order are the origin, the direction (0, 0, -1), value_3 (0, 1, 0), value_4 4,
  // value_5 5, value_6 1.5 and value_7 true.
  const ApiRaycastQuery ray{{0, 0, 0}, {0, 0, -1}, {0, 1, 0}, 4, 5, 1.5f, true};
  qn::sd::QNRaycastQuery rayMessage;
  ProtoUtils::ConvertTo(ray, rayMessage);
  EXPECT_TRUE(rayMessage.IsInitialized());
  ApiRaycastQuery rayBack;
  ProtoUtils::ConvertTo(rayMessage, rayBack);
  EXPECT_EQ(rayBack.direction.z, -1.0f);
  EXPECT_EQ(rayBack.value_3.y, 1.0f);
  EXPECT_EQ(rayBack.value_4, 4u);
  EXPECT_EQ(rayBack.value_5, 5u);
  EXPECT_EQ(rayBack.value_6, 1.5f);
  EXPECT_TRUE(rayBack.value_7);

  // The last field, 2, is the hit state. The 0.9 is read back as value_3.
  const ApiRaycastResult hit{{1, 2, 3}, {0, 1, 0}, 0.9f, 2};
  qn::sd::QNRaycastResult hitMessage;
  ProtoUtils::ConvertTo(hit, hitMessage);
  EXPECT_TRUE(hitMessage.IsInitialized());
  EXPECT_EQ(hitMessage.state(), 2);
  ApiRaycastResult hitBack;
  ProtoUtils::ConvertTo(hitMessage, hitBack);
  EXPECT_EQ(hitBack.state, 2);
  EXPECT_EQ(hitBack.value_3, 0.9f);
  EXPECT_EQ(hitBack.hit_point.z, 3.0f);
  EXPECT_EQ(hitBack.hit_normal.y, 1.0f);
}

// A keyboard event maps to one branch of the message's oneof. FromValue selects value_1 and reads
// back as kind 1; FromKeyUpDown selects key_up_down and reads back as kind 2.
TEST(ProtoUtilsDetailTest, KeyboardEventsBothWays) {
  qn::ch::KeyboardDataEvent value;
  ProtoUtilsDetail::ConvertTo(ApiKeyboardEvent::FromValue(65), value);
  ASSERT_EQ(value.key_event_case(), qn::ch::KeyboardDataEvent::kValue1);
  EXPECT_EQ(value.value_1(), 65u);
  ApiKeyboardEvent valueBack;
  ProtoUtilsDetail::ConvertTo(value, valueBack);
  EXPECT_EQ(valueBack.kind(), 1);
  EXPECT_EQ(valueBack.value_1(), 65u);

  qn::ch::KeyboardDataEvent key;
  ProtoUtilsDetail::ConvertTo(ApiKeyboardEvent::FromKeyUpDown(280, true, 12), key);
  ASSERT_EQ(key.key_event_case(), qn::ch::KeyboardDataEvent::kKeyUpDown);
  EXPECT_EQ(key.key_up_down().key_code(), 280);
  EXPECT_TRUE(key.key_up_down().value_2());
  EXPECT_EQ(key.key_up_down().value_3(), 12u);
  ApiKeyboardEvent keyBack;
  ProtoUtilsDetail::ConvertTo(key, keyBack);
  EXPECT_EQ(keyBack.kind(), 2);
  EXPECT_EQ(keyBack.key_code(), 280);
  EXPECT_TRUE(keyBack.value_2());
  EXPECT_EQ(keyBack.value_3(), 12u);
}

// Kinds other than 1 and 2 leave the oneof unset and log one error from
// ProtoUtilsDetail::ConvertTo. A message with no branch set leaves the record untouched and logs
// the same text.
TEST(ProtoUtilsDetailTest, KeyboardEventOfAnotherKindIsRefused) {
  for (const int32_t kind : {0, 3, -1}) {
    SCOPED_TRACE(kind);
    // A recorder is opened in each pass, so the count of one entry covers that pass's conversion
    // only.
    ScopedLogRecorder recorder;
    qn::ch::KeyboardDataEvent message;
    ProtoUtilsDetail::ConvertTo(ApiKeyboardEvent(kind, 1, 2, true, 3), message);
    EXPECT_EQ(message.key_event_case(), qn::ch::KeyboardDataEvent::KEY_EVENT_NOT_SET);
    const auto entries = recorder.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LOG_ERROR);
    EXPECT_EQ(entries[0].function, "ProtoUtilsDetail::ConvertTo");
    EXPECT_EQ(entries[0].message, "Encountered wrong event type");
  }

  ScopedLogRecorder recorder;
  ApiKeyboardEvent record = ApiKeyboardEvent::FromValue(9);
  ProtoUtilsDetail::ConvertTo(qn::ch::KeyboardDataEvent(), record);
  EXPECT_EQ(record.kind(), 1);
  EXPECT_EQ(record.value_1(), 9u);
  ASSERT_EQ(recorder.Entries().size(), 1u);
  EXPECT_EQ(recorder.Entries()[0].message, "Encountered wrong event type");
}

using ProtoUtilsDeviceDeathTest = ::testing::Test;

// Each case feeds a value its enumeration's validity check rejects, or a null output. The process
// must abort with the check banner followed by the failing expression, with regex characters
// escaped.
TEST_F(ProtoUtilsDeviceDeathTest, ValuesOutsideTheirEnumerationEndTheProcess) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"::qn::sd::QNInputControllerTouchpadGestureType_IsValid\\(value\\)",
       [] {
         ApiInputControllerTouchpadGesture gesture;
         gesture.type = 12;
         qn::sd::QNInputControllerTouchpadGesture message;
         ProtoUtils::ConvertTo(gesture, message);
       }},
      {"::qn::sd::QNInputControllerTouchpadGestureDirection_IsValid\\(value\\)",
       [] {
         ApiInputControllerTouchpadGesture gesture;
         gesture.direction = -1;
         qn::sd::QNInputControllerTouchpadGesture message;
         ProtoUtils::ConvertTo(gesture, message);
       }},
      {"::qn::sd::QNInputControllerType_IsValid\\(value\\)",
       [] {
         ApiInputControllerState state;
         state.type = 3;
         qn::ch::InputControllerDataEvent input;
         qn::ch::TransformChannelDataEvent transform;
         ProtoUtils::ConvertTo(state, 0, &input, transform);
       }},
      {"::qn::sd::QNInputControllerDof_IsValid\\(value\\)",
       [] {
         ApiInputControllerState state;
         state.dof = 3;
         qn::ch::InputControllerDataEvent input;
         qn::ch::TransformChannelDataEvent transform;
         ProtoUtils::ConvertTo(state, 0, &input, transform);
       }},
      {"::qn::sd::QNControllerMode_IsValid\\(value\\)",
       [] {
         ApiControllerSystemState state;
         // The bad mode sits in the last stream of the last controller, so the check is seen to
         // reach every stream.
         state.controller_states[1].streams[2].mode = 4;
         qn::sd::QNControllerSystemState message;
         ProtoUtils::ConvertTo(state, message);
       }},
      {"::qn::sd::QNControllerCalibAccuracy_IsValid\\(value\\)",
       [] {
         ApiControllerSystemState state;
         state.calibration_accuracy = 4;
         qn::sd::QNControllerSystemState message;
         ProtoUtils::ConvertTo(state, message);
       }},
      {"::qn::sd::QNHandTrackingKeyPose_IsValid\\(value\\)",
       [] {
         ApiHandTrackingHandState hand;
         hand.keypose = 11;
         qn::sd::QNHandTrackingHandState message;
         ProtoUtils::ConvertTo(hand, message);
       }},
      {"::qn::sd::QNPoseFilterLevel_IsValid\\(value\\)",
       [] {
         ApiHandTrackingConfiguration configuration;
         configuration.pose_filter_level = 3;
         qn::sd::QNHandTrackingConfiguration message;
         ProtoUtils::ConvertTo(configuration, message);
       }},
      {"::qn::sd::QNIdentityAttributeKey_IsValid\\(value\\)",
       [] {
         qn::sd::QNIdentityAttribute message;
         ProtoUtils::ConvertTo(ApiIdentityAttribute{8, "a", "b", false, false}, message);
       }},
      {"::qn::sd::QNImageTrackerTargetStatus_IsValid\\(value\\)",
       [] {
         qn::sd::QNImageTrackerTargetResult message;
         // Status 3 is rejected, while 0 passed in the image tracking test.
         ProtoUtils::ConvertTo(3, message);
       }},
      {"::qn::sd::QNRaycastResult_QNRaycastResultState_IsValid\\(value\\)",
       [] {
         ApiRaycastResult result;
         result.state = -2;
         qn::sd::QNRaycastResult message;
         ProtoUtils::ConvertTo(result, message);
       }},
      {"::qn::sd::QNKeyCode_IsValid\\(value\\)",
       [] {
         qn::ch::KeyboardDataEvent message;
         // Key code 281 is rejected, while 280 was accepted in the keyboard test.
         ProtoUtilsDetail::ConvertTo(ApiKeyboardEvent::FromKeyUpDown(281, false, 0), message);
       }},
      {"output object missing",
       [] {
         qn::ch::TransformChannelDataEvent transform;
         // A null input event aborts with "output object missing" before anything is written to
         // the transform.
         ProtoUtils::ConvertTo(ApiInputControllerState(), 0, nullptr, transform);
       }},
  };
  for (const auto& [check, convert] : cases) {
    SCOPED_TRACE(check);
    // The banner's asterisks and parentheses are escaped because EXPECT_DEATH treats its second
    // argument as a regular expression.
    EXPECT_DEATH(convert(), std::string("\\*\\*\\*\\* CHECK FAILED \\(aborting\\) \\*\\*\\*\\* ") + check);
  }

  // The controller state's conversion names itself like the rest of the set.
  EXPECT_DEATH(
      {
        EchoRecordFunctions();
        qn::ch::TransformChannelDataEvent transform;
        ProtoUtils::ConvertTo(ApiInputControllerState(), 0, nullptr, transform);
      },
      "function=ProtoUtils::ConvertTo\n");
}

}  // namespace
