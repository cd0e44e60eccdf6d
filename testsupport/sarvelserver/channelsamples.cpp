// Channel-data samples built from field values: one small builder per message type, each
// setting only the fields the scenario gives.
#include "channelsamples.h"

#include <cstdint>
#include <limits>
#include <type_traits>

#include "channels.pb.h"
#include "journal.h"
#include "jsonfields.h"

namespace standin {
namespace {

// Any JSON number is narrowed from double; since JSON has no literal for non-finite values, the
// strings "nan", "inf" and "-inf" stand for them. Any other string, or another kind, returns false
// with out untouched, so "1.5" given as text sets nothing.
bool ReadFloat(const Json::Value& value, float& out) {
  if (value.isNumeric()) {
    out = static_cast<float>(value.asDouble());
    return true;
  }
  if (!value.isString()) return false;
  const std::string text = value.asString();
  if (text == "nan") out = std::numeric_limits<float>::quiet_NaN();
  else if (text == "inf") out = std::numeric_limits<float>::infinity();
  else if (text == "-inf") out = -std::numeric_limits<float>::infinity();
  else return false;
  return true;
}

// Reads a value of the setter's kind; one of another kind is left unset.
template <typename Value>
bool ReadValue(const Json::Value& value, Value& out) {
  // Each branch checks the kind jsoncpp reports before converting, so no value is converted out of
  // range: 3000000000 fails isInt and leaves an int32 field unset, -1 fails isUInt, and 1 is not a
  // bool. The static_assert makes a setter of any other type a compile error.
  if constexpr (std::is_same_v<Value, bool>) {
    if (!value.isBool()) return false;
    out = value.asBool();
  } else if constexpr (std::is_same_v<Value, float>) {
    return ReadFloat(value, out);
  } else if constexpr (std::is_same_v<Value, int32_t>) {
    if (!value.isInt()) return false;
    out = value.asInt();
  } else if constexpr (std::is_same_v<Value, uint32_t>) {
    if (!value.isUInt()) return false;
    out = value.asUInt();
  } else {
    static_assert(std::is_same_v<Value, uint64_t>);
    if (!value.isUInt64()) return false;
    out = value.asUInt64();
  }
  return true;
}

template <typename Message, typename Value>
void Set(const Json::Value& fields, const char* key, Message& message, void (Message::*set)(Value)) {
  // Value is deduced from the setter's parameter, so set_x(float) reads a float; the setter runs
  // only when the value reads, else the field stays as the message had it.
  Value value{};
  if (ReadValue(Member(fields, key), value)) (message.*set)(value);
}

// Enumerations: only values the type has (a generated setter must never see another).
template <typename Message, typename Enum>
void SetEnum(const Json::Value& fields, const char* key, Message& message, void (Message::*set)(Enum),
             bool (*isValid)(int)) {
  const Json::Value& value = Member(fields, key);
  // Only a JSON integer that the generated validity check accepts is cast and set; an enum name
  // given as text, or a number the type lacks, leaves the field alone.
  if (value.isInt() && isValid(value.asInt())) (message.*set)(static_cast<Enum>(value.asInt()));
}

// Each list element of the setter's kind; others are skipped.
template <typename Message, typename Value>
void AddEach(const Json::Value& fields, const char* key, Message& message, void (Message::*add)(Value)) {
  const Json::Value& list = Member(fields, key);
  // A non-list value adds nothing; in a list [1, "a", 2] given to a uint32 adder, 1 and 2 are
  // added and "a" is skipped.
  if (!list.isArray()) return;
  for (const Json::Value& element : list) {
    Value value{};
    if (ReadValue(element, value)) (message.*add)(value);
  }
}

bool IsFloatList(const Json::Value& value, Json::ArrayIndex size) {
  // Exact length and every element a float as ReadFloat takes it, "nan" text included; this is
  // what lets FloatAt ignore ReadFloat's result.
  if (!value.isArray() || value.size() != size) return false;
  float ignored = 0;
  for (const Json::Value& element : value) {
    if (!ReadFloat(element, ignored)) return false;
  }
  return true;
}

float FloatAt(const Json::Value& list, Json::ArrayIndex index) {
  // Callers check with IsFloatList first; without that, an unreadable element gives 0.
  float value = 0;
  ReadFloat(list[index], value);
  return value;
}

// The nested message only when the value has the right shape, so that a test can leave it out.
template <typename Mutable>
void SetVector(const Json::Value& value, Mutable mutableVector) {
  // The mutable accessor comes as a callable and is called only after the shape check, because
  // calling it creates the nested message: [1, 2] creates no vector, [1, 2, "inf"] one with z
  // infinite.
  if (!IsFloatList(value, 3)) return;
  auto* vector = mutableVector();
  vector->set_x(FloatAt(value, 0));
  vector->set_y(FloatAt(value, 1));
  vector->set_z(FloatAt(value, 2));
}

template <typename Mutable>
void SetQuaternion(const Json::Value& value, Mutable mutableQuaternion) {
  // Four floats taken in w, x, y, z order, so [1, 0, 0, 0] sets w to 1 and the rest to 0.
  if (!IsFloatList(value, 4)) return;
  auto* quaternion = mutableQuaternion();
  quaternion->set_w(FloatAt(value, 0));
  quaternion->set_x(FloatAt(value, 1));
  quaternion->set_y(FloatAt(value, 2));
  quaternion->set_z(FloatAt(value, 3));
}

template <typename Mutable>
void SetTransform(const Json::Value& value, Mutable mutableTransform) {
  if (!value.isObject()) return;
  // Any object creates the transform, even one with neither key; position and rotation are then
  // each added only when well shaped.
  qn::math::QNTransform* transform = mutableTransform();
  SetVector(Member(value, "position"), [transform] { return transform->mutable_position(); });
  SetQuaternion(Member(value, "rotation"), [transform] { return transform->mutable_rotation(); });
}

template <typename Mutable>
void SetFrameId(const Json::Value& value, Mutable mutableFrameId) {
  if (!value.isArray()) return;
  // Any list creates the frame id, even an empty one; words that are not unsigned 64-bit integers
  // are skipped, so [5, -1, 7] gives 5 and 7.
  qn::sd::QNCoordinateFrameUID* frameId = mutableFrameId();
  for (const Json::Value& word : value) {
    if (word.isUInt64()) frameId->add_data(word.asUInt64());
  }
}

void BuildVec3(const Json::Value& f, qn::ch::Vec3ChannelDataEvent& m) {
  Set(f, "x", m, &qn::ch::Vec3ChannelDataEvent::set_x);
  Set(f, "y", m, &qn::ch::Vec3ChannelDataEvent::set_y);
  Set(f, "z", m, &qn::ch::Vec3ChannelDataEvent::set_z);
}

void BuildQuat(const Json::Value& f, qn::ch::QuatChannelDataEvent& m) {
  Set(f, "x", m, &qn::ch::QuatChannelDataEvent::set_x);
  Set(f, "y", m, &qn::ch::QuatChannelDataEvent::set_y);
  Set(f, "z", m, &qn::ch::QuatChannelDataEvent::set_z);
  Set(f, "w", m, &qn::ch::QuatChannelDataEvent::set_w);
}

void BuildTransform(const Json::Value& f, qn::ch::TransformChannelDataEvent& m) {
  using Event = qn::ch::TransformChannelDataEvent;
  SetTransform(Member(f, "transform"), [&m] { return m.mutable_transform(); });
  Set(f, "absolute_position", m, &Event::set_absolute_position);
  Set(f, "absolute_orientation", m, &Event::set_absolute_orientation);
  Set(f, "translate_relative", m, &Event::set_translate_relative);
  Set(f, "rotate_relative", m, &Event::set_rotate_relative);
}

void BuildIndexedTransform(const Json::Value& f, qn::ch::IndexedTransformChannelDataEvent& m) {
  // The indexed event holds its transform one level down, inside its own transform field.
  SetTransform(Member(f, "transform"), [&m] { return m.mutable_transform()->mutable_transform(); });
  SetFrameId(Member(f, "cfuid"), [&m] { return m.mutable_cfuid(); });
}

void BuildInteger(const Json::Value& f, qn::ch::IntegerChannelDataEvent& m) {
  Set(f, "value", m, &qn::ch::IntegerChannelDataEvent::set_value);
}

void BuildTimestamp(const Json::Value& f, qn::ch::TimestampChannelDataEvent& m) {
  const Json::Value& value = Member(f, "timestamp");
  // The timestamp message is created only for a value that fits an unsigned 64-bit integer.
  if (value.isUInt64()) m.mutable_timestamp()->set_value(value.asUInt64());
}

void BuildHeadTracking(const Json::Value& f, qn::ch::HeadTrackingStateDataEvent& m) {
  using Event = qn::ch::HeadTrackingStateDataEvent;
  SetEnum(f, "mode", m, &Event::set_mode, qn::sd::QNHeadTrackingMode_IsValid);
  Set(f, "confidence", m, &Event::set_confidence);
  SetEnum(f, "error", m, &Event::set_error, qn::sd::QNHeadTrackingError_IsValid);
  Set(f, "map_events", m, &Event::set_map_events);
}

void BuildGraphicsContract(const Json::Value& f, qn::ch::GraphicsContractChannelDataEvent& m) {
  Set(f, "contract_id", m, &qn::ch::GraphicsContractChannelDataEvent::set_contract_id);
  const Json::Value& viewport = Member(f, "viewport");
  const Json::Value& cameras = Member(f, "virtual_cameras");
  // virtual_camera_info is created only when one of its three inputs is there: num_virtual_cameras
  // counts by presence alone, so a value of the wrong kind still creates an empty info, while a
  // viewport needs four floats and the cameras a list.
  if (!f.isMember("num_virtual_cameras") && !IsFloatList(viewport, 4) && !cameras.isArray()) return;
  qn::sd::VirtualCameraInfoArray& info = *m.mutable_virtual_camera_info();
  Set(f, "num_virtual_cameras", info, &qn::sd::VirtualCameraInfoArray::set_num_virtual_cameras);
  // Viewport order is x, y, w, h: [0, 0, 1, 1] sets x and y to 0 and w and h to 1.
  if (IsFloatList(viewport, 4)) {
    qn::math::QNRectf& rect = *info.mutable_viewport();
    rect.set_x(FloatAt(viewport, 0));
    rect.set_y(FloatAt(viewport, 1));
    rect.set_w(FloatAt(viewport, 2));
    rect.set_h(FloatAt(viewport, 3));
  }
  if (!cameras.isArray()) return;
  // Every list entry adds a camera, even one whose four angles are all missing.
  for (const Json::Value& entry : cameras) {
    qn::sd::VirtualCameraInfo& camera = *info.add_virtual_cameras();
    Set(entry, "left_half_angle", camera, &qn::sd::VirtualCameraInfo::set_left_half_angle);
    Set(entry, "right_half_angle", camera, &qn::sd::VirtualCameraInfo::set_right_half_angle);
    Set(entry, "top_half_angle", camera, &qn::sd::VirtualCameraInfo::set_top_half_angle);
    Set(entry, "bottom_half_angle", camera, &qn::sd::VirtualCameraInfo::set_bottom_half_angle);
  }
}

void BuildHandState(const Json::Value& f, qn::sd::QNHandTrackingHandState& hand) {
  using State = qn::sd::QNHandTrackingHandState;
  SetEnum(f, "keypose", hand, &State::set_keypose, qn::sd::QNHandTrackingKeyPose_IsValid);
  Set(f, "hand_confidence", hand, &State::set_hand_confidence);
  SetVector(Member(f, "hand_center_normalized"), [&hand] { return hand.mutable_hand_center_normalized(); });
  // These two fields are lists, so each usable element is appended rather than set.
  AddEach(f, "keypose_confidence", hand, &State::add_keypose_confidence);
  AddEach(f, "keypoints_mask", hand, &State::add_keypoints_mask);
}

void BuildHandTracking(const Json::Value& f, qn::ch::HandTrackingDataEvent& m) {
  // A hand's state is created only for a side given as an object; the other side stays absent.
  if (Member(f, "left").isObject()) BuildHandState(f["left"], *m.mutable_data()->mutable_left_hand_state());
  if (Member(f, "right").isObject()) BuildHandState(f["right"], *m.mutable_data()->mutable_right_hand_state());
}

void BuildKeypoint(const Json::Value& f, qn::ch::HandTrackingKeypoint& m) {
  Set(f, "index", m, &qn::ch::HandTrackingKeypoint::set_index);
  SetTransform(Member(f, "transform"), [&m] { return m.mutable_transform(); });
}

void BuildKeypoints(const Json::Value& f, qn::ch::HandTrackingKeypointDataEvent& m) {
  const Json::Value& keypoints = Member(f, "keypoints");
  if (!keypoints.isArray()) return;
  // Each entry adds a keypoint through the same builder used for a lone keypoint sample.
  for (const Json::Value& entry : keypoints) BuildKeypoint(entry, *m.add_keypoints());
}

void BuildImageTarget(const Json::Value& f, qn::ch::ImageTargetResultDataEvent& m) {
  const Json::Value& status = Member(f, "status");
  // The result is created only together with a status the enum accepts.
  if (status.isInt() && qn::sd::QNImageTrackerTargetStatus_IsValid(status.asInt())) {
    m.mutable_result()->set_status(static_cast<qn::sd::QNImageTrackerTargetStatus>(status.asInt()));
  }
}

void BuildSharedBuffer(const Json::Value& f, qn::ch::SharedBufferChannelDataUpdatedEvent& m) {
  using Event = qn::ch::SharedBufferChannelDataUpdatedEvent;
  Set(f, "generation", m, &Event::set_generation);
  // The memory id is copied only from a string.
  if (Member(f, "server_memory_id").isString()) m.set_server_memory_id(f["server_memory_id"].asString());
  Set(f, "updated_offset", m, &Event::set_updated_offset);
  Set(f, "updated_size", m, &Event::set_updated_size);
  // The descriptor appears only when either key is present, whatever its value; the accessor
  // passed to Set below then creates it even when buffersize is absent or of the wrong kind.
  if (!f.isMember("buffersize") && !f.isMember("raw_buffer")) return;
  Set(f, "buffersize", *m.mutable_descriptor(), &qn::bd::BufferDescriptor::set_buffersize);
  // Only a true raw_buffer creates the empty raw_buffer message; false, or another kind, leaves it
  // out.
  if (Member(f, "raw_buffer").isBool() && f["raw_buffer"].asBool()) m.mutable_descriptor()->mutable_raw_buffer();
}

void BuildEyeTracking(const Json::Value& f, qn::ch::EyeTrackingStateDataEvent& m) {
  using State = qn::sd::QNEyeTrackingState;
  // The state is created even when no field is given, so every sample of this type carries one.
  State& state = *m.mutable_state();
  Set(f, "fixation_confidence", state, &State::set_fixation_confidence);
  Set(f, "left_center_confidence", state, &State::set_left_center_confidence);
  Set(f, "right_center_confidence", state, &State::set_right_center_confidence);
  Set(f, "left_blink", state, &State::set_left_blink);
  Set(f, "right_blink", state, &State::set_right_blink);
  SetEnum(f, "error", state, &State::set_error, qn::sd::QNEyeTrackingError_IsValid);
  SetEnum(f, "calibration_status", state, &State::set_calibration_status,
          qn::sd::QNEyeTrackingCalibrationStatus_IsValid);
}

void BuildInputController(const Json::Value& f, qn::ch::InputControllerDataEvent& m) {
  using Controller = qn::sd::QNInputControllerState::Controller;
  // The state and its controller are created unconditionally, so even an empty fields object
  // yields both.
  qn::sd::QNInputControllerState& state = *m.mutable_state();
  Set(f, "controller_id", state, &qn::sd::QNInputControllerState::set_controller_id);
  Controller& controller = *state.mutable_controller();
  const Json::Value& touches = Member(f, "touch_pos_and_force");
  if (touches.isArray()) {
    for (const Json::Value& touch : touches) {
      // The add happens inside the callable, so a touch that is not three floats adds no element:
      // [[1, 2, 3], [1, 2]] yields one touch.
      SetVector(touch, [&controller] { return controller.add_touch_pos_and_force(); });
    }
  }
  Set(f, "trigger_normalized", controller, &Controller::set_trigger_normalized);
  Set(f, "button_state_move", controller, &Controller::set_button_state_move);
  Set(f, "button_state_app", controller, &Controller::set_button_state_app);
  Set(f, "button_state_bumper", controller, &Controller::set_button_state_bumper);
  Set(f, "button_state_home_tap", controller, &Controller::set_button_state_home_tap);
  AddEach(f, "is_touch_active", controller, &Controller::add_is_touch_active);
  Set(f, "is_connected", controller, &Controller::set_is_connected);
  SetEnum(f, "touchpad_gesture_state", controller, &Controller::set_touchpad_gesture_state,
          qn::sd::QNInputControllerTouchpadGestureState_IsValid);
  SetEnum(f, "type", controller, &Controller::set_type, qn::sd::QNInputControllerType_IsValid);
  SetEnum(f, "dof", controller, &Controller::set_dof, qn::sd::QNInputControllerDof_IsValid);
  Set(f, "hardware_index", controller, &Controller::set_hardware_index);
}

void BuildPcf(const Json::Value& f, qn::ch::PcfDataEvent& m) {
  // Called for its effect: the pcf message is present even with no frames.
  m.mutable_pcf();
  const Json::Value& frames = Member(f, "frames");
  if (!frames.isArray()) return;
  for (const Json::Value& entry : frames) {
    // Every entry adds a frame; its pose is created only if position or rotation is well shaped.
    qn::sd::PcfData& frame = *m.mutable_pcf()->add_frames();
    SetFrameId(Member(entry, "cfuid"), [&frame] { return frame.mutable_cfuid(); });
    SetVector(Member(entry, "position"), [&frame] { return frame.mutable_pose()->mutable_position(); });
    SetQuaternion(Member(entry, "rotation"), [&frame] { return frame.mutable_pose()->mutable_rotation(); });
  }
}

void BuildControllerSystem(const Json::Value& f, qn::ch::ControllerSystemStateDataEvent& m) {
  // As in BuildPcf, the state exists even without controllers.
  m.mutable_state();
  const Json::Value& controllers = Member(f, "controllers");
  if (!controllers.isArray()) return;
  for (const Json::Value& entry : controllers) {
    qn::sd::QNControllerState& controller = *m.mutable_state()->add_controller_states();
    Set(entry, "controller_id", controller, &qn::sd::QNControllerState::set_controller_id);
    SetEnum(entry, "accuracy", controller, &qn::sd::QNControllerState::set_accuracy,
            qn::sd::QNControllerCalibAccuracy_IsValid);
    const Json::Value& streams = Member(entry, "streams");
    // A controller without a stream list is kept, with no streams.
    if (!streams.isArray()) continue;
    for (const Json::Value& streamEntry : streams) {
      qn::sd::QNControllerStream& stream = *controller.add_streams();
      SetEnum(streamEntry, "mode", stream, &qn::sd::QNControllerStream::set_mode, qn::sd::QNControllerMode_IsValid);
      Set(streamEntry, "is_active", stream, &qn::sd::QNControllerStream::set_is_active);
    }
  }
}

using Builder = bool (*)(const Json::Value& fields, std::string& bytes);

// Instantiated once per message type and field builder, giving a plain function that fits Builder,
// so kBuilders can hold one pointer per type.
template <typename Message, void (*Build)(const Json::Value&, Message&)>
bool BuildAndSerialize(const Json::Value& fields, std::string& bytes) {
  Message message;
  Build(fields, message);
  // Partial: a sample may lack required fields on purpose.
  return message.SerializePartialToString(&bytes);
}

struct KnownBuilder {
  const char* type;
  Builder build;
};

// Looked up by exact, fully qualified type name in a linear scan; a type absent here can only be
// sent through payloadHex.
const KnownBuilder kBuilders[] = {
    {"qn.ch.Vec3ChannelDataEvent", BuildAndSerialize<qn::ch::Vec3ChannelDataEvent, BuildVec3>},
    {"qn.ch.QuatChannelDataEvent", BuildAndSerialize<qn::ch::QuatChannelDataEvent, BuildQuat>},
    {"qn.ch.TransformChannelDataEvent", BuildAndSerialize<qn::ch::TransformChannelDataEvent, BuildTransform>},
    {"qn.ch.IndexedTransformChannelDataEvent",
     BuildAndSerialize<qn::ch::IndexedTransformChannelDataEvent, BuildIndexedTransform>},
    {"qn.ch.IntegerChannelDataEvent", BuildAndSerialize<qn::ch::IntegerChannelDataEvent, BuildInteger>},
    {"qn.ch.TimestampChannelDataEvent", BuildAndSerialize<qn::ch::TimestampChannelDataEvent, BuildTimestamp>},
    {"qn.ch.HeadTrackingStateDataEvent", BuildAndSerialize<qn::ch::HeadTrackingStateDataEvent, BuildHeadTracking>},
    {"qn.ch.GraphicsContractChannelDataEvent",
     BuildAndSerialize<qn::ch::GraphicsContractChannelDataEvent, BuildGraphicsContract>},
    {"qn.ch.HandTrackingDataEvent", BuildAndSerialize<qn::ch::HandTrackingDataEvent, BuildHandTracking>},
    {"qn.ch.HandTrackingKeypoint", BuildAndSerialize<qn::ch::HandTrackingKeypoint, BuildKeypoint>},
    {"qn.ch.HandTrackingKeypointDataEvent", BuildAndSerialize<qn::ch::HandTrackingKeypointDataEvent, BuildKeypoints>},
    {"qn.ch.ImageTargetResultDataEvent", BuildAndSerialize<qn::ch::ImageTargetResultDataEvent, BuildImageTarget>},
    {"qn.ch.SharedBufferChannelDataUpdatedEvent",
     BuildAndSerialize<qn::ch::SharedBufferChannelDataUpdatedEvent, BuildSharedBuffer>},
    {"qn.ch.EyeTrackingStateDataEvent", BuildAndSerialize<qn::ch::EyeTrackingStateDataEvent, BuildEyeTracking>},
    {"qn.ch.InputControllerDataEvent", BuildAndSerialize<qn::ch::InputControllerDataEvent, BuildInputController>},
    {"qn.ch.PcfDataEvent", BuildAndSerialize<qn::ch::PcfDataEvent, BuildPcf>},
    {"qn.ch.ControllerSystemStateDataEvent",
     BuildAndSerialize<qn::ch::ControllerSystemStateDataEvent, BuildControllerSystem>},
};

}  // namespace

bool BuildSampleBytes(const Json::Value& sample, std::string& type, std::string& bytes, std::string& error) {
  // The type is read first so that every error below can name it; a type that is not a string
  // counts as empty.
  type = Member(sample, "type").isString() ? sample["type"].asString() : "";
  // Cleared so that a sample that carries nothing leaves bytes empty instead of holding an earlier
  // payload.
  bytes.clear();
  const Json::Value& hex = Member(sample, "payloadHex");
  // Given hex wins over fields even for a known type, letting a test send bytes no builder would
  // make.
  if (hex.isString()) {
    if (FromHex(hex.asString(), bytes)) return true;
    error = "payloadHex of a sample of " + type + " is not hex";
    return false;
  }
  if (type.empty()) return true;  // a sample that carries nothing
  for (const KnownBuilder& builder : kBuilders) {
    // The first matching entry builds from the sample's fields, and its serialization result is
    // returned as it is.
    if (type == builder.type) return builder.build(Member(sample, "fields"), bytes);
  }
  // An unknown type fails rather than sending an empty payload.
  error = "no builder for the sample type " + type + " (give payloadHex)";
  return false;
}

}  // namespace standin
