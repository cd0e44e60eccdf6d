// The channel-data printer: one writer per known message type, each reading only the fields
// it names. Numbers use a fresh stream's defaults (six significant digits, "1" and "0" for
// booleans); the hand-tracking text narrows the precision for the rest of its own text.
#include "channeldataprinter.h"

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

#include "protoutils.h"
#include "socketutils.h"

namespace {

// Radians to degrees as the printed angles have always been scaled: a float constant.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr int kKeyposeConfidencePrecision = 3;

// "label=value " for a present field; nothing for an absent one.
template <typename Value>
void Labelled(std::ostream& out, bool present, const char* label, const Value& value) {
  // Each present field ends with a space, so a run of fields reads "a=1 b=2 " with a trailing
  // space and no separators to manage. A field that is not set prints nothing at all, not even its
  // label.
  if (present) out << label << '=' << value << ' ';
}

// Copies the three components out of the vector, so a temporary vector can be formatted without
// keeping it alive.
struct VectorText {
  float x, y, z;
  explicit VectorText(const qn::math::QNVec3f& v) : x(v.x()), y(v.y()), z(v.z()) {}
};

// Prints as "(x, y, z)". For example, a vector of 1, 2.5 and -3 prints as "(1, 2.5, -3)".
std::ostream& operator<<(std::ostream& out, const VectorText& v) {
  return out << '(' << v.x << ", " << v.y << ", " << v.z << ')';
}

// Holds only a reference, so it must be streamed in the same full expression as the rectangle it
// refers to.
struct RectText {
  const qn::math::QNRectf& rect;
};

// Prints x and y, then the width and height after " x ". For example, a rectangle at 0, 0 of size
// 640 by 480 prints as "(0, 0 x 640, 480)".
std::ostream& operator<<(std::ostream& out, const RectText& r) {
  return out << '(' << r.rect.x() << ", " << r.rect.y() << " x " << r.rect.w() << ", " << r.rect.h() << ')';
}

// Angles about x, y and z of a rotation, in single precision throughout, from the entries
// of its rotation matrix.
void WriteEulerDegrees(std::ostream& out, const qn::math::QNQuaternionf& q) {
  // glm's quaternion constructor takes w first, so the order here matches q.w(), q.x(), q.y(),
  // q.z(). The resulting matrix is indexed m[column][row].
  const glm::mat3 m = glm::mat3_cast(glm::quat(q.w(), q.x(), q.y(), q.z()));
  const float a1 = std::atan2(m[1][2], m[2][2]);
  // The second argument is a square root and so is never negative. This keeps the middle angle
  // within -90 to 90 degrees.
  const float a2 = std::atan2(-m[0][2], std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]));
  const float s1 = std::sin(a1);
  const float c1 = std::cos(a1);
  // The third angle is worked out after the first angle's rotation is taken out, using its sine
  // and cosine. For the identity quaternion (1, 0, 0, 0), m is the identity matrix, so a1 =
  // atan2(0, 1) = 0, a2 = 0, s1 = 0 and c1 = 1. That gives a3 = atan2(0, 1) = 0, and the output is
  // "(0, 0, 0)".
  const float a3 = std::atan2(s1 * m[2][0] - c1 * m[1][0], c1 * m[1][1] - s1 * m[2][1]);
  out << '(' << a1 * kDegreesPerRadian << ", " << a2 * kDegreesPerRadian << ", " << a3 * kDegreesPerRadian << ')';
}

// The components are printed in the order w, x, y, z, the same order used to build the glm
// quaternion.
void WriteQuaternionComponents(std::ostream& out, const qn::math::QNQuaternionf& q) {
  out << '[' << q.w() << ", " << q.x() << ", " << q.y() << ", " << q.z() << ']';
}

struct QuaternionText {
  const qn::math::QNQuaternionf& q;
};

// Prints as "[w, x, y, z]=(angles)". WriteTransform joins the same two parts with '~' instead.
std::ostream& operator<<(std::ostream& out, const QuaternionText& text) {
  WriteQuaternionComponents(out, text.q);
  out << '=';
  WriteEulerDegrees(out, text.q);
  return out;
}

// Both parts are always written, using a placeholder when one is absent. For example, a transform
// with only a position prints as "pos=(1, 2, 3),(no rot)".
void WriteTransform(std::ostream& out, const qn::math::QNTransform& transform) {
  if (transform.has_position()) {
    out << "pos=" << VectorText(transform.position()) << ',';
  } else {
    out << "(no pos),";
  }
  if (transform.has_rotation()) {
    out << "rot=";
    WriteQuaternionComponents(out, transform.rotation());
    out << '~';
    WriteEulerDegrees(out, transform.rotation());
  } else {
    out << "(no rot)";
  }
}

// Turns the message form of a frame id into the API struct by way of ProtoUtils. Callers print
// only its data[0] and data[1].
ApiCoordinateFrameUID FrameId(const qn::sd::QNCoordinateFrameUID& cfuid) {
  ApiCoordinateFrameUID id;
  ProtoUtils::ConvertTo(cfuid, id);
  return id;
}

// Writes ", " before every element except the first. An empty list writes nothing, and the
// elements {1, 2, 3} give "1, 2, 3".
template <typename List, typename Write>
void WriteJoined(std::ostream& out, const List& list, Write write) {
  bool first = true;
  for (const auto& element : list) {
    if (!first) out << ", ";
    first = false;
    write(element);
  }
}

// The event is converted into a vector by ProtoUtils::ConvertTo before printing, rather than by
// reading its fields here.
void WriteVec3Event(std::ostream& out, const qn::ch::Vec3ChannelDataEvent& event) {
  qn::math::QNVec3f vector;
  ProtoUtils::ConvertTo(event, vector);
  out << VectorText(vector);
}

void WriteQuatEvent(std::ostream& out, const qn::ch::QuatChannelDataEvent& event) {
  qn::math::QNQuaternionf quaternion;
  ProtoUtils::ConvertTo(event, quaternion);
  out << QuaternionText{quaternion};
}

// The transform comes first, followed by one space and then whichever of the four flags are set.
void WriteTransformEvent(std::ostream& out, const qn::ch::TransformChannelDataEvent& event) {
  WriteTransform(out, event.transform());
  out << ' ';
  Labelled(out, event.has_absolute_position(), "absolute_position", event.absolute_position());
  Labelled(out, event.has_absolute_orientation(), "absolute_orientation", event.absolute_orientation());
  Labelled(out, event.has_translate_relative(), "translate_relative", event.translate_relative());
  Labelled(out, event.has_rotate_relative(), "rotate_relative", event.rotate_relative());
}

// Each part is printed only when present. With no transform, the text starts directly with ",
// cfuid=[".
void WriteIndexedTransformEvent(std::ostream& out, const qn::ch::IndexedTransformChannelDataEvent& event) {
  if (event.has_transform()) WriteTransform(out, event.transform().transform());
  if (event.has_cfuid()) {
    const ApiCoordinateFrameUID id = FrameId(event.cfuid());
    out << ", cfuid=[" << id.data[0] << ", " << id.data[1] << ']';
  }
}

// An unset value leaves the text empty.
void WriteIntegerEvent(std::ostream& out, const qn::ch::IntegerChannelDataEvent& event) {
  if (event.has_value()) out << event.value();
}

// There is no presence check. An unset timestamp reads as protobuf's default instance, so its
// value prints as the field's default.
void WriteTimestampEvent(std::ostream& out, const qn::ch::TimestampChannelDataEvent& event) {
  out << event.timestamp().value();
}

// Enum fields are cast to int, so they print as their numbers rather than their names.
void WriteHeadTrackingEvent(std::ostream& out, const qn::ch::HeadTrackingStateDataEvent& event) {
  Labelled(out, event.has_mode(), "mode", static_cast<int>(event.mode()));
  Labelled(out, event.has_confidence(), "confidence", event.confidence());
  Labelled(out, event.has_error(), "error", static_cast<int>(event.error()));
  Labelled(out, event.has_map_events(), "map_events", event.map_events());
}

// Without camera info, only the contract id is printed, if it is set.
void WriteGraphicsContractEvent(std::ostream& out, const qn::ch::GraphicsContractChannelDataEvent& event) {
  Labelled(out, event.has_contract_id(), "contract_id", event.contract_id());
  if (!event.has_virtual_camera_info()) return;
  const qn::sd::VirtualCameraInfoArray& info = event.virtual_camera_info();
  Labelled(out, info.has_num_virtual_cameras(), "num_virtual_cameras", info.num_virtual_cameras());
  Labelled(out, info.has_viewport(), "viewport", RectText{info.viewport()});
  out << "virtual_cameras=[";
  // Only the four half angles of each camera are read. Every camera closes with the literal " ...
  // }".
  for (const qn::sd::VirtualCameraInfo& camera : info.virtual_cameras()) {
    out << '{';
    Labelled(out, camera.has_left_half_angle(), "left_half_angle", camera.left_half_angle());
    Labelled(out, camera.has_right_half_angle(), "right_half_angle", camera.right_half_angle());
    Labelled(out, camera.has_top_half_angle(), "top_half_angle", camera.top_half_angle());
    Labelled(out, camera.has_bottom_half_angle(), "bottom_half_angle", camera.bottom_half_angle());
    out << " ... }";
  }
  out << ']';
}

// keypose_confidence and keypoints_mask are printed even when they are empty. For example, a hand
// with no fields set prints "{ keypose_confidence=[] keypoints_mask=[] }".
void WriteHandState(std::ostream& out, const qn::sd::QNHandTrackingHandState& hand) {
  out << "{ ";
  Labelled(out, hand.has_keypose(), "keypose", static_cast<int>(hand.keypose()));
  Labelled(out, hand.has_hand_confidence(), "hand_confidence", hand.hand_confidence());
  Labelled(out, hand.has_hand_center_normalized(), "hand_center_normalized", VectorText(hand.hand_center_normalized()));
  out << "keypose_confidence=[" << std::setprecision(kKeyposeConfidencePrecision);
  WriteJoined(out, hand.keypose_confidence(), [&out](float confidence) { out << confidence; });
  out << "] keypoints_mask=[";
  WriteJoined(out, hand.keypoints_mask(), [&out](bool mask) { out << mask; });
  out << "] }";
}

// The left hand is printed first, then the right, joined by a single ','. An absent data or hand
// field prints as an empty hand, because protobuf returns default instances.
void WriteHandTrackingEvent(std::ostream& out, const qn::ch::HandTrackingDataEvent& event) {
  WriteHandState(out, event.data().left_hand_state());
  out << ',';
  WriteHandState(out, event.data().right_hand_state());
}

// Position and rotation are read without presence checks, so an unset transform prints default
// values. The same function also serves as the writer for a standalone HandTrackingKeypoint
// message.
void WriteKeypoint(std::ostream& out, const qn::ch::HandTrackingKeypoint& keypoint) {
  out << "(index=" << keypoint.index() << ", position=" << VectorText(keypoint.transform().position())
      << ", rotation=" << QuaternionText{keypoint.transform().rotation()} << ')';
}

void WriteKeypointEvent(std::ostream& out, const qn::ch::HandTrackingKeypointDataEvent& event) {
  out << "keypoints=[";
  WriteJoined(out, event.keypoints(),
              [&out](const qn::ch::HandTrackingKeypoint& keypoint) { WriteKeypoint(out, keypoint); });
  out << ']';
}

// If there is no result or no status, the text is empty.
void WriteImageTargetEvent(std::ostream& out, const qn::ch::ImageTargetResultDataEvent& event) {
  Labelled(out, event.result().has_status(), "status", static_cast<int>(event.result().status()));
}

// The descriptor's kind_case is printed as its number, which is 0 when no member of that oneof is
// set.
void WriteSharedBufferEvent(std::ostream& out, const qn::ch::SharedBufferChannelDataUpdatedEvent& event) {
  Labelled(out, event.has_generation(), "generation", event.generation());
  Labelled(out, event.has_server_memory_id(), "server_memory_id", event.server_memory_id());
  Labelled(out, event.has_updated_offset(), "updated_offset", event.updated_offset());
  Labelled(out, event.has_updated_size(), "updated_size", event.updated_size());
  if (!event.has_descriptor()) return;
  out << "descriptor={";
  Labelled(out, event.descriptor().has_buffersize(), "buffersize", event.descriptor().buffersize());
  out << "case=" << static_cast<int>(event.descriptor().kind_case()) << '}';
}

// All values come from the nested state. When the state is unset, every presence check fails and
// the text is empty.
void WriteEyeTrackingEvent(std::ostream& out, const qn::ch::EyeTrackingStateDataEvent& event) {
  const qn::sd::QNEyeTrackingState& state = event.state();
  Labelled(out, state.has_fixation_confidence(), "fixation_confidence", state.fixation_confidence());
  Labelled(out, state.has_left_center_confidence(), "left_center_confidence", state.left_center_confidence());
  Labelled(out, state.has_right_center_confidence(), "right_center_confidence", state.right_center_confidence());
  Labelled(out, state.has_left_blink(), "left_blink", state.left_blink());
  Labelled(out, state.has_right_blink(), "right_blink", state.right_blink());
  Labelled(out, state.has_error(), "error", static_cast<int>(state.error()));
  Labelled(out, state.has_calibration_status(), "calibration_status", static_cast<int>(state.calibration_status()));
}

// Written only when the controller has a gesture. The braces and the trailing space are fixed.
void WriteGesture(std::ostream& out, const qn::sd::QNInputControllerTouchpadGesture& gesture) {
  out << "touchpad_gesture={";
  Labelled(out, gesture.has_pos_and_force(), "pos_and_force", VectorText(gesture.pos_and_force()));
  Labelled(out, gesture.has_type(), "type", static_cast<int>(gesture.type()));
  Labelled(out, gesture.has_direction(), "direction", static_cast<int>(gesture.direction()));
  Labelled(out, gesture.has_speed(), "speed", gesture.speed());
  Labelled(out, gesture.has_distance(), "distance", gesture.distance());
  Labelled(out, gesture.has_finger_gap(), "finger_gap", gesture.finger_gap());
  Labelled(out, gesture.has_radius(), "radius", gesture.radius());
  Labelled(out, gesture.has_angle(), "angle", gesture.angle());
  out << "} ";
}

// The two list fields are always printed, even when empty, as "touch_pos_and_force=[] " and
// "is_touch_active=[] ". The remaining fields are printed only when they are set.
void WriteInputControllerEvent(std::ostream& out, const qn::ch::InputControllerDataEvent& event) {
  const qn::sd::QNInputControllerState& state = event.state();
  Labelled(out, state.has_controller_id(), "controller_id", state.controller_id());
  const qn::sd::QNInputControllerState::Controller& controller = state.controller();
  out << "touch_pos_and_force=[";
  WriteJoined(out, controller.touch_pos_and_force(),
              [&out](const qn::math::QNVec3f& touch) { out << VectorText(touch); });
  out << "] ";
  Labelled(out, controller.has_trigger_normalized(), "trigger_normalized", controller.trigger_normalized());
  Labelled(out, controller.has_button_state_move(), "button_state_move", controller.button_state_move());
  Labelled(out, controller.has_button_state_app(), "button_state_app", controller.button_state_app());
  Labelled(out, controller.has_button_state_bumper(), "button_state_bumper", controller.button_state_bumper());
  Labelled(out, controller.has_button_state_home_tap(), "button_state_home_tap", controller.button_state_home_tap());
  out << "is_touch_active=[";
  WriteJoined(out, controller.is_touch_active(), [&out](bool active) { out << active; });
  out << "] ";
  Labelled(out, controller.has_is_connected(), "is_connected", controller.is_connected());
  if (controller.has_touchpad_gesture()) WriteGesture(out, controller.touchpad_gesture());
  Labelled(out, controller.has_touchpad_gesture_state(), "touchpad_gesture_state",
           static_cast<int>(controller.touchpad_gesture_state()));
  Labelled(out, controller.has_type(), "type", static_cast<int>(controller.type()));
  Labelled(out, controller.has_dof(), "dof", static_cast<int>(controller.dof()));
  Labelled(out, controller.has_hardware_index(), "hardware_index", controller.hardware_index());
}

// Frames are written one after another with no separator between them beyond each field's trailing
// space. Here the two id words are joined by '-', unlike the ", " used for indexed transforms.
void WritePcfEvent(std::ostream& out, const qn::ch::PcfDataEvent& event) {
  for (const qn::sd::PcfData& frame : event.pcf().frames()) {
    const ApiCoordinateFrameUID id = FrameId(frame.cfuid());
    out << "cfuid={" << id.data[0] << '-' << id.data[1] << "} ";
    Labelled(out, frame.pose().has_position(), "position", VectorText(frame.pose().position()));
    Labelled(out, frame.pose().has_rotation(), "rotation", QuaternionText{frame.pose().rotation()});
  }
}

// Controllers are numbered from 0 within each event, and streams from 0 within each controller.
// For example, two controllers with one stream each give "Controller state 0: {...Stream 0:
// {...}}Controller state 1: {...Stream 0: {...}}".
void WriteControllerSystemEvent(std::ostream& out, const qn::ch::ControllerSystemStateDataEvent& event) {
  int number = 0;
  for (const qn::sd::QNControllerState& controller : event.state().controller_states()) {
    out << "Controller state " << number++ << ": {";
    Labelled(out, controller.has_controller_id(), "controller_id", controller.controller_id());
    Labelled(out, controller.has_accuracy(), "accuracy", static_cast<int>(controller.accuracy()));
    int streamNumber = 0;
    for (const qn::sd::QNControllerStream& stream : controller.streams()) {
      out << "Stream " << streamNumber++ << ": {";
      Labelled(out, stream.has_mode(), "mode", static_cast<int>(stream.mode()));
      Labelled(out, stream.has_is_active(), "is_active", stream.is_active());
      out << '}';
    }
    out << '}';
  }
}

using Writer = void (*)(const std::string& bytes, std::ostream& out);

// Binding the message type and its writer as template arguments turns each table entry into a
// plain function pointer that fits Writer.
template <typename Message, void (*Write)(std::ostream&, const Message&)>
void ParseAndWrite(const std::string& bytes, std::ostream& out) {
  // A fresh message for each call. With empty bytes, nothing is set, and each writer prints its
  // text for absent fields.
  Message message;
  // Required fields may be missing and the bytes may break off: what was read is printed.
  (void)message.ParsePartialFromString(bytes);
  Write(out, message);
}

// name is the full message type name. FormatChannelData compares it exactly against the type name
// passed in.
struct KnownType {
  const char* name;
  Writer write;
};

// In matching order.
const KnownType kKnownTypes[] = {
    {"qn.ch.Vec3ChannelDataEvent", ParseAndWrite<qn::ch::Vec3ChannelDataEvent, WriteVec3Event>},
    {"qn.ch.QuatChannelDataEvent", ParseAndWrite<qn::ch::QuatChannelDataEvent, WriteQuatEvent>},
    {"qn.ch.TransformChannelDataEvent", ParseAndWrite<qn::ch::TransformChannelDataEvent, WriteTransformEvent>},
    {"qn.ch.IndexedTransformChannelDataEvent",
     ParseAndWrite<qn::ch::IndexedTransformChannelDataEvent, WriteIndexedTransformEvent>},
    {"qn.ch.IntegerChannelDataEvent", ParseAndWrite<qn::ch::IntegerChannelDataEvent, WriteIntegerEvent>},
    {"qn.ch.TimestampChannelDataEvent", ParseAndWrite<qn::ch::TimestampChannelDataEvent, WriteTimestampEvent>},
    {"qn.ch.HeadTrackingStateDataEvent", ParseAndWrite<qn::ch::HeadTrackingStateDataEvent, WriteHeadTrackingEvent>},
    {"qn.ch.GraphicsContractChannelDataEvent",
     ParseAndWrite<qn::ch::GraphicsContractChannelDataEvent, WriteGraphicsContractEvent>},
    {"qn.ch.HandTrackingDataEvent", ParseAndWrite<qn::ch::HandTrackingDataEvent, WriteHandTrackingEvent>},
    {"qn.ch.HandTrackingKeypoint", ParseAndWrite<qn::ch::HandTrackingKeypoint, WriteKeypoint>},
    {"qn.ch.HandTrackingKeypointDataEvent", ParseAndWrite<qn::ch::HandTrackingKeypointDataEvent, WriteKeypointEvent>},
    {"qn.ch.ImageTargetResultDataEvent", ParseAndWrite<qn::ch::ImageTargetResultDataEvent, WriteImageTargetEvent>},
    {"qn.ch.SharedBufferChannelDataUpdatedEvent",
     ParseAndWrite<qn::ch::SharedBufferChannelDataUpdatedEvent, WriteSharedBufferEvent>},
    {"qn.ch.EyeTrackingStateDataEvent", ParseAndWrite<qn::ch::EyeTrackingStateDataEvent, WriteEyeTrackingEvent>},
    {"qn.ch.InputControllerDataEvent", ParseAndWrite<qn::ch::InputControllerDataEvent, WriteInputControllerEvent>},
    {"qn.ch.PcfDataEvent", ParseAndWrite<qn::ch::PcfDataEvent, WritePcfEvent>},
    {"qn.ch.ControllerSystemStateDataEvent",
     ParseAndWrite<qn::ch::ControllerSystemStateDataEvent, WriteControllerSystemEvent>},
};

}  // namespace

// A linear search with exact string comparison. All names in the table are distinct, so at most
// one entry can match. An unknown type returns false and leaves text as it was, while a match
// replaces text entirely.
bool FormatChannelData(const std::string& typeName, const std::string& bytes, std::string& text) {
  for (const KnownType& known : kKnownTypes) {
    if (typeName != known.name) continue;
    // A new stream for each call, so a precision set while printing one message never carries over
    // to the next.
    std::ostringstream out;
    // The process's global locale could group digits or change the decimal point.
    out.imbue(std::locale::classic());
    known.write(bytes, out);
    text = out.str();
    return true;
  }
  return false;
}

// Known types give only the printed fields. Any other type gives its name followed by a hex dump
// of the raw bytes between "<" and " >".
std::string FormatNamedChannelData(const qn::ch::NamedChannelData& sample) {
  std::string text;
  if (FormatChannelData(sample.message_type(), sample.message_data(), text)) return text;
  return sample.message_type() + ": <" + HexDump(sample.message_data().data(), sample.message_data().size()) + " >";
}
