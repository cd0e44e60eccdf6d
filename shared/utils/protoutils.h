#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "channels.pb.h"
#include "configurationsettings.pb.h"
#include "deviceapirecords.h"
#include "graphics.pb.h"
#include "handtracking.pb.h"
#include "identity.pb.h"
#include "imagetracking.pb.h"
#include "input.pb.h"
#include "math.pb.h"
#include "meshing2.pb.h"
#include "planes.pb.h"
#include "raycast.pb.h"

// Copies between the generated messages and plain values: glm's math types and the device
// API records. Into a message, every named scalar is set (present) and absent sub-messages are
// created; out of a message, an absent sub-message reads as its default. Records never
// receive more elements than their arrays hold.
//
// Enumerated values entering a message must be values of the enumeration, and the pointer
// forms must be given an object: both are caller contracts whose breach ends the process
// with a FATAL check record, in every build.
namespace ProtoUtils {

// Math types. The glm forms also come with a checked pointer target (protoutils.inl).
void ConvertTo(const glm::quat& source, qn::math::QNQuaternionf& target);
void ConvertTo(const ApiQuaternionf& source, qn::math::QNQuaternionf& target);
void ConvertTo(const glm::vec3& source, qn::math::QNVec3f& target);
void ConvertTo(const ApiVec3f& source, qn::math::QNVec3f& target);
void ConvertTo(const qn::math::QNQuaternionf& source, glm::quat& target);
void ConvertTo(const qn::math::QNQuaternionf& source, ApiQuaternionf& target);
void ConvertTo(const qn::math::QNVec3f& source, glm::vec3& target);
void ConvertTo(const qn::math::QNVec3f& source, ApiVec3f& target);
void ConvertTo(const qn::ch::QuatChannelDataEvent& source, qn::math::QNQuaternionf& target);
void ConvertTo(const qn::ch::Vec3ChannelDataEvent& source, qn::math::QNVec3f& target);

// Coordinate frame ids: the first two entries of `data`, 0 for each one missing.
void ConvertTo(const qn::sd::QNCoordinateFrameUID& source, ApiCoordinateFrameUID& target);
// Replaces whatever `data` held by the two halves.
void ConvertTo(const ApiCoordinateFrameUID& source, qn::sd::QNCoordinateFrameUID& target);

// Matrices: appended to the message; out of it into a glm matrix, value i goes to column
// i / 4, row i % 4, and the message must hold all 16. Float arrays: see protoutils.inl.
void ConvertTo(const float (&source)[16], qn::math::QNMat4f& target);
void ConvertTo(const qn::math::QNMat4f& source, glm::mat4& target);

void ConvertTo(const ApiTransform& source, qn::math::QNTransform& target);
void ConvertTo(const qn::math::QNTransform& source, ApiTransform& target);
// The pose of a controller: position and rotation of the event's transform.
void ConvertTo(const qn::ch::TransformChannelDataEvent& source, ApiTransform& target);

// A controller's state into the input event (which must be given) and its pose into the
// transform event. The transform event's flags keep their values.
void ConvertTo(const ApiInputControllerState& source, int32_t controllerIndex,
               qn::ch::InputControllerDataEvent* inputEvent, qn::ch::TransformChannelDataEvent& transformEvent);
// Everything but the pose, which comes from the transform event's conversion.
void ConvertTo(const qn::ch::InputControllerDataEvent& source, ApiInputControllerState& target);

void ConvertTo(const ApiInputControllerTouchpadGesture& source, qn::sd::QNInputControllerTouchpadGesture& target);
void ConvertTo(const qn::sd::QNInputControllerTouchpadGesture& source, ApiInputControllerTouchpadGesture& target);
void ConvertTo(const ApiControllerSystemState& source, qn::sd::QNControllerSystemState& target);
void ConvertTo(const qn::sd::QNControllerSystemState& source, ApiControllerSystemState& target);

void ConvertTo(const ApiClipExtentsInfo& source, qn::sd::ClipExtentsInfo& target);
void ConvertTo(const qn::sd::ClipExtentsInfo& source, ApiClipExtentsInfo& target);
// Both directions copy as many cameras as the count names, the source holds and the record
// has room for; the count written is the number copied.
void ConvertTo(const ApiClipExtentsInfoArray& source, qn::sd::ClipExtentsInfoArray& target);
void ConvertTo(const qn::sd::ClipExtentsInfoArray& source, ApiClipExtentsInfoArray& target);
void ConvertTo(const ApiFrameParams& source, qn::sd::FrameParams& target);
void ConvertTo(const qn::sd::FrameParams& source, ApiFrameParams& target);

void ConvertTo(const ApiHandTrackingHandState& source, qn::sd::QNHandTrackingHandState& target);
void ConvertTo(const qn::sd::QNHandTrackingHandState& source, ApiHandTrackingHandState& target);
void ConvertTo(const ApiHandTrackingData& source, qn::sd::QNHandTrackingData& target);
void ConvertTo(const qn::sd::QNHandTrackingData& source, ApiHandTrackingData& target);
void ConvertTo(const ApiHandTrackingConfiguration& source, qn::sd::QNHandTrackingConfiguration& target);
void ConvertTo(const qn::sd::QNHandTrackingConfiguration& source, ApiHandTrackingConfiguration& target);

// A missing text (null pointer) is written as the empty text.
void ConvertTo(const ApiIdentityAttribute& source, qn::sd::QNIdentityAttribute& target);
void ConvertTo(const ApiImageTrackerSettings& source, qn::sd::QNImageTrackerSettings& target);
void ConvertTo(const qn::sd::QNImageTrackerSettings& source, ApiImageTrackerSettings& target);
void ConvertTo(int32_t status, qn::sd::QNImageTrackerTargetResult& target);
void ConvertTo(const qn::sd::QNImageTrackerTargetResult& source, int32_t& status);
// The record's name points into the message: valid while the message lives unchanged.
void ConvertTo(const qn::sd::QNImageTrackerTargetSettings& source, ApiImageTrackerTargetSettings& target);

void ConvertTo(const ApiMeshingExtents& source, qn::sd::QNMeshingExtents& target);
void ConvertTo(const qn::sd::QNMeshingExtents& source, ApiMeshingExtents& target);
void ConvertTo(const ApiPlanesQuery& source, qn::sd::QNPlanesQueryBegin& target);
void ConvertTo(const qn::sd::QNPlanesQueryBegin& source, ApiPlanesQuery& target);
void ConvertTo(const ApiRaycastQuery& source, qn::sd::QNRaycastQuery& target);
void ConvertTo(const qn::sd::QNRaycastQuery& source, ApiRaycastQuery& target);
void ConvertTo(const ApiRaycastResult& source, qn::sd::QNRaycastResult& target);
void ConvertTo(const qn::sd::QNRaycastResult& source, ApiRaycastResult& target);

}  // namespace ProtoUtils

namespace ProtoUtilsDetail {

// Keyboard events: kind 1 is the bare value, kind 2 a key going up or down. Any other kind
// or oneof case logs "Encountered wrong event type" and leaves the target as it was.
void ConvertTo(const ApiKeyboardEvent& source, qn::ch::KeyboardDataEvent& target);
void ConvertTo(const qn::ch::KeyboardDataEvent& source, ApiKeyboardEvent& target);

// Geometry out of a configuration value: a number fills every component; a list gives the
// components (a quaternion of three entries is Euler angles in degrees). Anything else logs a
// warning and leaves the target as it was.
void ConvertTo(const qn::cfg::Variant& source, glm::quat& target);
void ConvertTo(const qn::cfg::Variant& source, glm::vec3& target);
void ConvertTo(const qn::cfg::Variant& source, glm::vec4& target);

// Surface formats between the platform and the messages; false, with an error record and
// the target unchanged, for a value without a counterpart.
bool ConvertToChecked(ApiSurfaceFormat source, qn::sd::SurfaceFormat& target);
bool ConvertToChecked(qn::sd::SurfaceFormat source, ApiSurfaceFormat& target);

}  // namespace ProtoUtilsDetail

#include "protoutils.inl"
