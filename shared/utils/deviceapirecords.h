#pragma once

#include <cstdint>

// The plain records in which device software hands over poses, controller and hand states,
// queries and results. Members that match a message field carry that field's name; the
// enumerations travel as 32-bit values and are checked when they enter a message.

struct ApiQuaternionf {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

struct ApiVec3f {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct ApiTransform {
  ApiQuaternionf rotation;
  ApiVec3f position;
};

// The two halves of a coordinate frame id.
struct ApiCoordinateFrameUID {
  uint64_t data[2] = {0, 0};
};

struct ApiInputControllerTouchpadGesture {
  ApiVec3f pos_and_force;
  int32_t type = 0;
  int32_t direction = 0;
  float speed = 0.0f;
  float distance = 0.0f;
  float finger_gap = 0.0f;
  float radius = 0.0f;
  float angle = 0.0f;
};

struct ApiInputControllerState {
  ApiTransform pose;
  ApiVec3f touch_pos_and_force[2];  // x, y and force of each touch
  float trigger_normalized = 0.0f;
  bool button_state_reserved = false;  // carried by the device API, read by no conversion
  bool button_state_move = false;
  bool button_state_app = false;
  bool button_state_bumper = false;
  bool button_state_home_tap = false;
  bool is_touch_active[2] = {false, false};
  bool is_connected = false;
  ApiInputControllerTouchpadGesture touchpad_gesture;
  int32_t touchpad_gesture_state = 0;
  int32_t type = 0;
  int32_t dof = 0;
  uint8_t hardware_index = 0;
};

struct ApiControllerStream {
  uint64_t reserved[2] = {0, 0};  // carried by the device API, read by no conversion
  bool is_active = false;
  int32_t mode = 0;
};

struct ApiControllerState {
  uint8_t controller_id = 0;
  ApiControllerStream streams[3];
  int32_t accuracy = 0;
};

struct ApiControllerSystemState {
  ApiControllerState controller_states[2];
  int32_t calibration_accuracy = 0;
};

// A key press or release (kind 2) or a bare value (kind 1); other kinds are refused by the
// conversions.
class ApiKeyboardEvent {
 public:
  static constexpr int32_t kValueKind = 1;
  static constexpr int32_t kKeyUpDownKind = 2;

  ApiKeyboardEvent() = default;
  ApiKeyboardEvent(int32_t kind, int32_t keyCode, uint32_t value1, bool value2, uint32_t value3)
      : key_code_(keyCode), value_1_(value1), value_2_(value2), value_3_(value3), kind_(kind) {}

  static ApiKeyboardEvent FromValue(uint32_t value1) { return ApiKeyboardEvent(kValueKind, 0, value1, false, 0); }
  static ApiKeyboardEvent FromKeyUpDown(int32_t keyCode, bool value2, uint32_t value3) {
    return ApiKeyboardEvent(kKeyUpDownKind, keyCode, 0, value2, value3);
  }

  int32_t key_code() const { return key_code_; }
  uint32_t value_1() const { return value_1_; }
  bool value_2() const { return value_2_; }
  uint32_t value_3() const { return value_3_; }
  int32_t kind() const { return kind_; }

 private:
  int32_t key_code_ = 0;
  uint32_t value_1_ = 0;
  bool value_2_ = false;
  uint32_t value_3_ = 0;
  int32_t kind_ = 0;
};

struct ApiClipExtentsInfo {
  uint32_t virtual_camera_id = 0;
  float projection[16] = {};
  ApiTransform transform;
};

// One set of extents per eye.
inline constexpr uint32_t kApiMaxVirtualCameras = 2;

struct ApiClipExtentsInfoArray {
  uint32_t reserved = 0;  // carried by the device API, read by no conversion
  uint32_t num_virtual_cameras = 0;
  ApiClipExtentsInfo full_extents;
  ApiClipExtentsInfo virtual_camera_extents[kApiMaxVirtualCameras];
};

struct ApiFrameParams {
  int32_t value_7 = 0;
  float value_1 = 0.0f;
  float value_2 = 0.0f;
  float value_3 = 0.0f;
  float value_8 = 0.0f;
  float value_5 = 0.0f;
  bool value_9 = false;
  bool value_6 = false;
  int32_t value_4 = 0;
};

struct ApiHandTrackingHandState {
  int32_t keypose = 0;
  float hand_confidence = 0.0f;
  float keypose_confidence[10] = {};
  float secondary_keypose_confidence[10] = {};
  bool keypoints_mask[24] = {};
  ApiVec3f hand_center_normalized;
};

struct ApiHandTrackingData {
  ApiHandTrackingHandState left_hand_state;
  ApiHandTrackingHandState right_hand_state;
};

struct ApiHandTrackingConfiguration {
  bool keypose_enabled[9] = {};
  bool handtracking_enabled = false;
  int32_t keypoint_filter_level = 0;
  int32_t pose_filter_level = 0;
};

struct ApiIdentityAttribute {
  int32_t key = 0;
  const char* name = nullptr;
  const char* value = nullptr;
  bool value_4 = false;
  bool value_5 = false;
};

struct ApiImageTrackerSettings {
  uint32_t value_1 = 0;
  bool value_2 = false;
};

struct ApiImageTrackerTargetSettings {
  const char* name = nullptr;
  float value_2 = 0.0f;
  bool value_3 = false;
  bool value_4 = false;
};

struct ApiMeshingExtents {
  ApiVec3f center;
  ApiQuaternionf rotation;
  ApiVec3f extents;
};

struct ApiPlanesQuery {
  uint32_t value_1 = 0;
  ApiVec3f bounds_center;
  ApiQuaternionf bounds_rotation;
  ApiVec3f bounds_extents;
  uint32_t value_5 = 0;
  float value_6 = 0.0f;
  float value_7 = 0.0f;
};

struct ApiRaycastQuery {
  ApiVec3f origin;
  ApiVec3f direction;
  ApiVec3f value_3;
  uint32_t value_4 = 0;
  uint32_t value_5 = 0;
  float value_6 = 0.0f;
  bool value_7 = false;
};

struct ApiRaycastResult {
  ApiVec3f hit_point;
  ApiVec3f hit_normal;
  float value_3 = 0.0f;
  int32_t state = -1;
};

// The platform's surface formats: 0 to 7, and a marker that holds the type at 32 bits.
enum ApiSurfaceFormat : int32_t {
  ApiSurfaceFormat_Unknown = 0,
  ApiSurfaceFormat_Largest = 7,
  ApiSurfaceFormat_Ensure32Bits = 0x7FFFFFFF,
};
