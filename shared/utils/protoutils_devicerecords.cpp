// Conversions between the device API records (controllers, hands, graphics, identity, image
// tracking, meshing, planes, raycasts, keyboard) and their messages.
#include <algorithm>
#include <chrono>
#include <iterator>

#include "logger.h"
#include "logstream.h"
#include "protoutils.h"

// The generated setters assert the enumeration's range only in builds without NDEBUG; the
// value comes from the caller, so the contract is checked here in every build, naming the
// check as the generated assertion does.
#define PROTOUTILS_SET_ENUM(message, field, EnumType, value)                    \
  do {                                                                          \
    const int enumValue = static_cast<int>(value);                              \
    QNCHECK(EnumType##_IsValid(enumValue)) << "::" #EnumType "_IsValid(value)"; \
    (message).set_##field(static_cast<EnumType>(enumValue));                    \
  } while (0)

namespace {

// How many elements of a message list fit a record array.
template <typename List, size_t N, typename Element>
int FittingCount(const List& list, const Element (&)[N]) {
  // Takes the smaller of the list's length and the array's length. A list of 7 into an array of 5
  // gives 5, and an empty list gives 0, so the copy loops below never index past either side.
  // Array slots past the count are left to the caller's handling.
  return std::min(list.size(), static_cast<int>(N));
}

}  // namespace

namespace ProtoUtils {

// Fills the input event's state and the transform event's transform. The repeated controller
// fields are appended with add_, so an event that already holds touches keeps them and gains the
// new ones after them. A fresh or cleared event gives lists that match the record.
void ConvertTo(const ApiInputControllerState& source, int32_t controllerIndex,
               qn::ch::InputControllerDataEvent* inputEvent, qn::ch::TransformChannelDataEvent& transformEvent) {
  // QNCHECK ends the process when the pointer is null, so the dereferences below never see a null
  // event.
  QNCHECK(inputEvent != nullptr) << "output object missing";
  qn::sd::QNInputControllerState& state = *inputEvent->mutable_state();
  qn::sd::QNInputControllerState::Controller& controller = *state.mutable_controller();
  // steady_clock counts from an unspecified start, so this timestamp is comparable only with other
  // steady_clock readings. It does not give a wall-clock time.
  const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
  // Integer division truncates toward zero. For example, 2,999,999 ns since the clock's start
  // becomes 2 ms.
  state.set_timestamp_ms(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count() / 1000000));

  // Only the transform is written; the transform event's other fields, its flags among them, keep
  // whatever they held.
  ConvertTo(source.pose, *transformEvent.mutable_transform());

  // One vector is appended per element of the record's array. Every slot is sent, whether or not
  // the controller reports that many touches.
  for (const ApiVec3f& touch : source.touch_pos_and_force) ConvertTo(touch, *controller.add_touch_pos_and_force());
  controller.set_trigger_normalized(source.trigger_normalized);
  controller.set_button_state_move(source.button_state_move);
  controller.set_button_state_app(source.button_state_app);
  controller.set_button_state_bumper(source.button_state_bumper);
  controller.set_button_state_home_tap(source.button_state_home_tap);
  // A touch is active while it presses; the record's own touch flags are not trusted.
  for (const ApiVec3f& touch : source.touch_pos_and_force) controller.add_is_touch_active(touch.z > 0.0f);
  controller.set_is_connected(source.is_connected);
  ConvertTo(source.touchpad_gesture, *controller.mutable_touchpad_gesture());
  // Each PROTOUTILS_SET_ENUM checks the raw value against the generated _IsValid before setting.
  // An out-of-range type, dof or gesture state from the record ends the process instead of
  // reaching the message.
  PROTOUTILS_SET_ENUM(controller, touchpad_gesture_state, qn::sd::QNInputControllerTouchpadGestureState,
                      source.touchpad_gesture_state);
  PROTOUTILS_SET_ENUM(controller, type, qn::sd::QNInputControllerType, source.type);
  PROTOUTILS_SET_ENUM(controller, dof, qn::sd::QNInputControllerDof, source.dof);
  controller.set_hardware_index(source.hardware_index);

  // The signed index is reinterpreted as unsigned. A negative index such as -1 is sent as
  // 4294967295.
  state.set_controller_id(static_cast<uint32_t>(controllerIndex));
}

// This reads everything but the pose, the timestamp and the controller id; the transform event's
// conversion supplies the pose. Slots past the message's list lengths are not cleared here, so
// they keep their earlier values.
void ConvertTo(const qn::ch::InputControllerDataEvent& source, ApiInputControllerState& target) {
  const qn::sd::QNInputControllerState::Controller& controller = source.state().controller();
  // The touch count and the flag count are computed separately, because the two lists in the
  // message can have different lengths.
  const int touches = FittingCount(controller.touch_pos_and_force(), target.touch_pos_and_force);
  for (int i = 0; i < touches; ++i) ConvertTo(controller.touch_pos_and_force(i), target.touch_pos_and_force[i]);
  target.trigger_normalized = controller.trigger_normalized();
  target.button_state_move = controller.button_state_move();
  target.button_state_app = controller.button_state_app();
  target.button_state_bumper = controller.button_state_bumper();
  target.button_state_home_tap = controller.button_state_home_tap();
  const int flags = FittingCount(controller.is_touch_active(), target.is_touch_active);
  for (int i = 0; i < flags; ++i) target.is_touch_active[i] = controller.is_touch_active(i);
  target.is_connected = controller.is_connected();
  ConvertTo(controller.touchpad_gesture(), target.touchpad_gesture);
  // The enumerated fields come straight from the message, which only holds values its parser
  // accepted, so no range check is repeated in this direction.
  target.touchpad_gesture_state = controller.touchpad_gesture_state();
  target.type = controller.type();
  target.dof = controller.dof();
  // The wider message value is narrowed to uint8_t by taking it modulo 256. For example, 300
  // becomes 44.
  target.hardware_index = static_cast<uint8_t>(controller.hardware_index());
}

// Both enumerations are checked before being set, so an unknown gesture type or direction ends the
// process.
void ConvertTo(const ApiInputControllerTouchpadGesture& source, qn::sd::QNInputControllerTouchpadGesture& target) {
  ConvertTo(source.pos_and_force, *target.mutable_pos_and_force());
  PROTOUTILS_SET_ENUM(target, type, qn::sd::QNInputControllerTouchpadGestureType, source.type);
  PROTOUTILS_SET_ENUM(target, direction, qn::sd::QNInputControllerTouchpadGestureDirection, source.direction);
  target.set_speed(source.speed);
  target.set_distance(source.distance);
  target.set_finger_gap(source.finger_gap);
  target.set_radius(source.radius);
  target.set_angle(source.angle);
}

void ConvertTo(const qn::sd::QNInputControllerTouchpadGesture& source, ApiInputControllerTouchpadGesture& target) {
  ConvertTo(source.pos_and_force(), target.pos_and_force);
  target.type = source.type();
  target.direction = source.direction();
  target.speed = source.speed();
  target.distance = source.distance();
  target.finger_gap = source.finger_gap();
  target.radius = source.radius();
  target.angle = source.angle();
}

// Every controller slot of the record and every stream slot inside it is appended, in array order,
// with each enumeration checked on the way. Appending means a target that already lists
// controllers gains a second set after them.
void ConvertTo(const ApiControllerSystemState& source, qn::sd::QNControllerSystemState& target) {
  PROTOUTILS_SET_ENUM(target, calibration_accuracy, qn::sd::QNControllerCalibAccuracy, source.calibration_accuracy);
  for (const ApiControllerState& controller : source.controller_states) {
    qn::sd::QNControllerState& state = *target.add_controller_states();
    state.set_controller_id(controller.controller_id);
    for (const ApiControllerStream& stream : controller.streams) {
      qn::sd::QNControllerStream& added = *state.add_streams();
      added.set_is_active(stream.is_active);
      PROTOUTILS_SET_ENUM(added, mode, qn::sd::QNControllerMode, stream.mode);
    }
    PROTOUTILS_SET_ENUM(state, accuracy, qn::sd::QNControllerCalibAccuracy, controller.accuracy);
  }
}

// Controllers and streams beyond what both sides hold are skipped. Record slots past the message's
// counts keep their earlier values.
void ConvertTo(const qn::sd::QNControllerSystemState& source, ApiControllerSystemState& target) {
  target.calibration_accuracy = source.calibration_accuracy();
  const int controllers = FittingCount(source.controller_states(), target.controller_states);
  for (int i = 0; i < controllers; ++i) {
    const qn::sd::QNControllerState& state = source.controller_states(i);
    ApiControllerState& controller = target.controller_states[i];
    // The controller id is narrowed to uint8_t, the inverse of the widening done on the way out.
    controller.controller_id = static_cast<uint8_t>(state.controller_id());
    controller.accuracy = state.accuracy();
    const int streams = FittingCount(state.streams(), controller.streams);
    for (int j = 0; j < streams; ++j) {
      controller.streams[j].is_active = state.streams(j).is_active();
      controller.streams[j].mode = state.streams(j).mode();
    }
  }
}

// The camera id, projection and transform are copied. The nested conversions create the
// sub-messages if they are absent.
void ConvertTo(const ApiClipExtentsInfo& source, qn::sd::ClipExtentsInfo& target) {
  target.set_virtual_camera_id(source.virtual_camera_id);
  ConvertTo(source.projection, *target.mutable_projection());
  ConvertTo(source.transform, *target.mutable_transform());
}

void ConvertTo(const qn::sd::ClipExtentsInfo& source, ApiClipExtentsInfo& target) {
  target.virtual_camera_id = source.virtual_camera_id();
  ConvertTo(source.projection(), target.projection);
  ConvertTo(source.transform(), target.transform);
}

// The clamped count is what gets written, so the message's count and its list length agree. A
// record naming kApiMaxVirtualCameras + 3 cameras sends kApiMaxVirtualCameras of them and that
// count.
void ConvertTo(const ApiClipExtentsInfoArray& source, qn::sd::ClipExtentsInfoArray& target) {
  // A count past the record's array would read beyond it.
  const uint32_t cameras = std::min(source.num_virtual_cameras, kApiMaxVirtualCameras);
  target.set_num_virtual_cameras(cameras);
  ConvertTo(source.full_extents, *target.mutable_full_extents());
  for (uint32_t i = 0; i < cameras; ++i)
    ConvertTo(source.virtual_camera_extents[i], *target.add_virtual_camera_extents());
}

// The three-way std::min takes the smallest bound. A message naming 5 cameras but listing 3 copies
// 3 and records 3. Record slots past the copied count keep their earlier values.
void ConvertTo(const qn::sd::ClipExtentsInfoArray& source, ApiClipExtentsInfoArray& target) {
  // The count comes from a peer: it may name more cameras than the list holds or the
  // record has room for.
  const uint32_t listed = static_cast<uint32_t>(source.virtual_camera_extents_size());
  const uint32_t cameras = std::min({source.num_virtual_cameras(), listed, kApiMaxVirtualCameras});
  target.num_virtual_cameras = cameras;
  ConvertTo(source.full_extents(), target.full_extents);
  for (uint32_t i = 0; i < cameras; ++i) {
    ConvertTo(source.virtual_camera_extents(static_cast<int>(i)), target.virtual_camera_extents[i]);
  }
}

// Each of the nine scalars is set, and each is read back in the same order by the reverse
// conversion.
void ConvertTo(const ApiFrameParams& source, qn::sd::FrameParams& target) {
  target.set_value_1(source.value_1);
  target.set_value_2(source.value_2);
  target.set_value_3(source.value_3);
  target.set_value_4(source.value_4);
  target.set_value_5(source.value_5);
  target.set_value_6(source.value_6);
  target.set_value_7(source.value_7);
  target.set_value_8(source.value_8);
  target.set_value_9(source.value_9);
}

void ConvertTo(const qn::sd::FrameParams& source, ApiFrameParams& target) {
  target.value_1 = source.value_1();
  target.value_2 = source.value_2();
  target.value_3 = source.value_3();
  target.value_4 = source.value_4();
  target.value_5 = source.value_5();
  target.value_6 = source.value_6();
  target.value_7 = source.value_7();
  target.value_8 = source.value_8();
  target.value_9 = source.value_9();
}

// Each list is cleared before it is refilled, so repeated calls on the same message replace the
// lists instead of growing them. Every slot of each record array is sent, and the keypose is
// range-checked.
void ConvertTo(const ApiHandTrackingHandState& source, qn::sd::QNHandTrackingHandState& target) {
  PROTOUTILS_SET_ENUM(target, keypose, qn::sd::QNHandTrackingKeyPose, source.keypose);
  target.set_hand_confidence(source.hand_confidence);
  target.clear_keypoints_mask();
  for (const bool mask : source.keypoints_mask) target.add_keypoints_mask(mask);
  target.clear_keypose_confidence();
  for (const float confidence : source.keypose_confidence) target.add_keypose_confidence(confidence);
  target.clear_secondary_keypose_confidence();
  for (const float confidence : source.secondary_keypose_confidence)
    target.add_secondary_keypose_confidence(confidence);
  ConvertTo(source.hand_center_normalized, *target.mutable_hand_center_normalized());
}

void ConvertTo(const qn::sd::QNHandTrackingHandState& source, ApiHandTrackingHandState& target) {
  target.keypose = source.keypose();
  target.hand_confidence = source.hand_confidence();
  ConvertTo(source.hand_center_normalized(), target.hand_center_normalized);
  // The arrays are reset first, so slots the message does not supply read as false or 0.0 instead
  // of keeping an earlier frame's values. For example, a message with 3 mask entries sets the
  // first 3 slots and leaves every other slot false.
  std::fill(std::begin(target.keypoints_mask), std::end(target.keypoints_mask), false);
  std::fill(std::begin(target.keypose_confidence), std::end(target.keypose_confidence), 0.0f);
  std::fill(std::begin(target.secondary_keypose_confidence), std::end(target.secondary_keypose_confidence), 0.0f);
  const int masks = FittingCount(source.keypoints_mask(), target.keypoints_mask);
  for (int i = 0; i < masks; ++i) target.keypoints_mask[i] = source.keypoints_mask(i);
  const int confidences = FittingCount(source.keypose_confidence(), target.keypose_confidence);
  for (int i = 0; i < confidences; ++i) target.keypose_confidence[i] = source.keypose_confidence(i);
  const int secondary = FittingCount(source.secondary_keypose_confidence(), target.secondary_keypose_confidence);
  for (int i = 0; i < secondary; ++i) target.secondary_keypose_confidence[i] = source.secondary_keypose_confidence(i);
}

// Both hands are always written, creating each hand's sub-message if it is absent. In the reverse
// direction, an absent hand reads as the default hand state.
void ConvertTo(const ApiHandTrackingData& source, qn::sd::QNHandTrackingData& target) {
  ConvertTo(source.left_hand_state, *target.mutable_left_hand_state());
  ConvertTo(source.right_hand_state, *target.mutable_right_hand_state());
}

void ConvertTo(const qn::sd::QNHandTrackingData& source, ApiHandTrackingData& target) {
  ConvertTo(source.left_hand_state(), target.left_hand_state);
  ConvertTo(source.right_hand_state(), target.right_hand_state);
}

// The flag list is cleared and refilled from the whole record array. Both filter levels must be
// values of their enumerations, or the process ends.
void ConvertTo(const ApiHandTrackingConfiguration& source, qn::sd::QNHandTrackingConfiguration& target) {
  target.clear_keypose_enabled();
  for (const bool enabled : source.keypose_enabled) target.add_keypose_enabled(enabled);
  target.set_handtracking_enabled(source.handtracking_enabled);
  PROTOUTILS_SET_ENUM(target, keypoint_filter_level, qn::sd::QNKeypointFilterLevel, source.keypoint_filter_level);
  PROTOUTILS_SET_ENUM(target, pose_filter_level, qn::sd::QNPoseFilterLevel, source.pose_filter_level);
}

// The flags are reset to false before the copy, so a message with fewer flags than the array
// disables the rest.
void ConvertTo(const qn::sd::QNHandTrackingConfiguration& source, ApiHandTrackingConfiguration& target) {
  std::fill(std::begin(target.keypose_enabled), std::end(target.keypose_enabled), false);
  const int flags = FittingCount(source.keypose_enabled(), target.keypose_enabled);
  for (int i = 0; i < flags; ++i) target.keypose_enabled[i] = source.keypose_enabled(i);
  target.handtracking_enabled = source.handtracking_enabled();
  target.keypoint_filter_level = source.keypoint_filter_level();
  target.pose_filter_level = source.pose_filter_level();
}

// The key is range-checked. The two texts are copied into the message, so the record's pointers
// need not outlive the call.
void ConvertTo(const ApiIdentityAttribute& source, qn::sd::QNIdentityAttribute& target) {
  PROTOUTILS_SET_ENUM(target, key, qn::sd::QNIdentityAttributeKey, source.key);
  target.set_name(source.name != nullptr ? source.name : "");
  target.set_value(source.value != nullptr ? source.value : "");
  target.set_value_4(source.value_4);
  target.set_value_5(source.value_5);
}

void ConvertTo(const ApiImageTrackerSettings& source, qn::sd::QNImageTrackerSettings& target) {
  target.set_value_1(source.value_1);
  target.set_value_2(source.value_2);
}

void ConvertTo(const qn::sd::QNImageTrackerSettings& source, ApiImageTrackerSettings& target) {
  target.value_1 = source.value_1();
  target.value_2 = source.value_2();
}

// The status integer must be a value of the target-status enumeration; any other value ends the
// process.
void ConvertTo(int32_t status, qn::sd::QNImageTrackerTargetResult& target) {
  PROTOUTILS_SET_ENUM(target, status, qn::sd::QNImageTrackerTargetStatus, status);
}

// The stored status is widened into the caller's integer without a range check, since a parsed
// message holds only known values.
void ConvertTo(const qn::sd::QNImageTrackerTargetResult& source, int32_t& status) { status = source.status(); }

void ConvertTo(const qn::sd::QNImageTrackerTargetSettings& source, ApiImageTrackerTargetSettings& target) {
  target.name = source.name().c_str();
  target.value_2 = source.value_2();
  target.value_3 = source.value_3();
  target.value_4 = source.value_4();
}

void ConvertTo(const ApiMeshingExtents& source, qn::sd::QNMeshingExtents& target) {
  ConvertTo(source.center, *target.mutable_center());
  ConvertTo(source.rotation, *target.mutable_rotation());
  ConvertTo(source.extents, *target.mutable_extents());
}

void ConvertTo(const qn::sd::QNMeshingExtents& source, ApiMeshingExtents& target) {
  ConvertTo(source.center(), target.center);
  ConvertTo(source.rotation(), target.rotation);
  ConvertTo(source.extents(), target.extents);
}

// Only the nested query is written; any other field of the begin message keeps its value.
void ConvertTo(const ApiPlanesQuery& source, qn::sd::QNPlanesQueryBegin& target) {
  qn::sd::QNPlanesQuery& query = *target.mutable_query();
  query.set_value_1(source.value_1);
  ConvertTo(source.bounds_center, *query.mutable_bounds_center());
  ConvertTo(source.bounds_rotation, *query.mutable_bounds_rotation());
  ConvertTo(source.bounds_extents, *query.mutable_bounds_extents());
  query.set_value_5(source.value_5);
  query.set_value_6(source.value_6);
  query.set_value_7(source.value_7);
}

// An absent query reads as the default query, so every field comes back as its default.
void ConvertTo(const qn::sd::QNPlanesQueryBegin& source, ApiPlanesQuery& target) {
  const qn::sd::QNPlanesQuery& query = source.query();
  target.value_1 = query.value_1();
  ConvertTo(query.bounds_center(), target.bounds_center);
  ConvertTo(query.bounds_rotation(), target.bounds_rotation);
  ConvertTo(query.bounds_extents(), target.bounds_extents);
  target.value_5 = query.value_5();
  target.value_6 = query.value_6();
  target.value_7 = query.value_7();
}

// Each of the three nested values goes through its own overload, which creates the sub-message if
// it is absent. The four scalars are set directly.
void ConvertTo(const ApiRaycastQuery& source, qn::sd::QNRaycastQuery& target) {
  ConvertTo(source.origin, *target.mutable_origin());
  ConvertTo(source.direction, *target.mutable_direction());
  ConvertTo(source.value_3, *target.mutable_value_3());
  target.set_value_4(source.value_4);
  target.set_value_5(source.value_5);
  target.set_value_6(source.value_6);
  target.set_value_7(source.value_7);
}

void ConvertTo(const qn::sd::QNRaycastQuery& source, ApiRaycastQuery& target) {
  ConvertTo(source.origin(), target.origin);
  ConvertTo(source.direction(), target.direction);
  ConvertTo(source.value_3(), target.value_3);
  target.value_4 = source.value_4();
  target.value_5 = source.value_5();
  target.value_6 = source.value_6();
  target.value_7 = source.value_7();
}

// The result state must be a value of the nested result-state enumeration, or the process ends.
void ConvertTo(const ApiRaycastResult& source, qn::sd::QNRaycastResult& target) {
  PROTOUTILS_SET_ENUM(target, state, qn::sd::QNRaycastResult_QNRaycastResultState, source.state);
  target.set_value_3(source.value_3);
  ConvertTo(source.hit_point, *target.mutable_hit_point());
  ConvertTo(source.hit_normal, *target.mutable_hit_normal());
}

// An absent hit point or normal reads as the default vector.
void ConvertTo(const qn::sd::QNRaycastResult& source, ApiRaycastResult& target) {
  target.state = source.state();
  target.value_3 = source.value_3();
  ConvertTo(source.hit_point(), target.hit_point);
  ConvertTo(source.hit_normal(), target.hit_normal);
}

}  // namespace ProtoUtils

namespace ProtoUtilsDetail {

// value_1 and key_up_down are alternatives of one oneof, the case the reverse conversion switches
// on. Setting either one clears the other, so the target holds only the branch chosen here.
void ConvertTo(const ApiKeyboardEvent& source, qn::ch::KeyboardDataEvent& target) {
  switch (source.kind()) {
    case ApiKeyboardEvent::kValueKind:
      target.set_value_1(source.value_1());
      return;
    case ApiKeyboardEvent::kKeyUpDownKind: {
      qn::ch::KeyboardDataEvent::KeyUpDownData& key = *target.mutable_key_up_down();
      // The key code is range-checked, so an unknown code ends the process instead of being logged
      // like an unknown kind.
      PROTOUTILS_SET_ENUM(key, key_code, qn::sd::QNKeyCode, source.key_code());
      key.set_value_2(source.value_2());
      key.set_value_3(source.value_3());
      return;
    }
    default:
      QNLOG_ERROR("Encountered wrong event type");
  }
}

// Each branch replaces the whole record through its factory, so no field of an earlier event
// survives. A message with neither alternative set reaches the default case and leaves the record
// as it was.
void ConvertTo(const qn::ch::KeyboardDataEvent& source, ApiKeyboardEvent& target) {
  switch (source.key_event_case()) {
    case qn::ch::KeyboardDataEvent::kValue1:
      target = ApiKeyboardEvent::FromValue(source.value_1());
      return;
    case qn::ch::KeyboardDataEvent::kKeyUpDown:
      target = ApiKeyboardEvent::FromKeyUpDown(source.key_up_down().key_code(), source.key_up_down().value_2(),
                                               source.key_up_down().value_3());
      return;
    default:
      QNLOG_ERROR("Encountered wrong event type");
  }
}

}  // namespace ProtoUtilsDetail
