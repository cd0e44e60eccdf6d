// The C++ type of every field's getter, one line per field of the SDK schemas: it pins the
// width, signedness and kind of each field (32 or 64 bits, float or double, bool, which
// enumeration, which message), which golden bytes of small values cannot tell apart.
// Field numbers and encodings are pinned by the golden bytes of the per-file tests.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

#include "audio.pb.h"
#include "bufferdescriptors.pb.h"
#include "eyetracking.pb.h"
#include "graphics.pb.h"
#include "handtracking.pb.h"
#include "identity.pb.h"
#include "imagetracking.pb.h"
#include "input.pb.h"
#include "math.pb.h"
#include "meshing2.pb.h"
#include "persistentcoordframe.pb.h"
#include "planes.pb.h"
#include "qnsdktypes.pb.h"
#include "raycast.pb.h"
#include "resourcesharingservice.pb.h"
#include "timestamp.pb.h"

// A repeated field is checked through its indexed getter.
#define FIELD_TYPE(Class, getter, Type) \
  static_assert(std::is_same_v<decltype(std::declval<const Class&>().getter), Type>, #Class "::" #getter)

// math
FIELD_TYPE(::qn::math::QNVec2f, x(), float);
// The second coordinate is pinned separately: a float check on x alone would not catch y turning
// into a double.
FIELD_TYPE(::qn::math::QNVec2f, y(), float);
FIELD_TYPE(::qn::math::QNVec3f, x(), float);
FIELD_TYPE(::qn::math::QNVec3f, y(), float);
FIELD_TYPE(::qn::math::QNVec3f, z(), float);
// A quaternion's four components are each float, like the vectors.
FIELD_TYPE(::qn::math::QNQuaternionf, x(), float);
FIELD_TYPE(::qn::math::QNQuaternionf, y(), float);
FIELD_TYPE(::qn::math::QNQuaternionf, z(), float);
FIELD_TYPE(::qn::math::QNQuaternionf, w(), float);
// Message fields are checked as const references to the exact nested class, so swapping rotation
// for a vector fails at compile time.
FIELD_TYPE(::qn::math::QNTransform, rotation(), const ::qn::math::QNQuaternionf&);
FIELD_TYPE(::qn::math::QNTransform, position(), const ::qn::math::QNVec3f&);
// values is repeated; the indexed getter returns one float element. This pins the element type,
// not how many elements there are.
FIELD_TYPE(::qn::math::QNMat4f, values(0), float);
// QNRectf and QNRecti share member names, so only the getter types, float here and int32 below,
// tell them apart.
FIELD_TYPE(::qn::math::QNRectf, x(), float);
FIELD_TYPE(::qn::math::QNRectf, y(), float);
FIELD_TYPE(::qn::math::QNRectf, w(), float);
FIELD_TYPE(::qn::math::QNRectf, h(), float);
// int32_t covers int32, sint32 and sfixed32 alike, so the actual encoding is left to golden bytes.
FIELD_TYPE(::qn::math::QNRecti, x(), int32_t);
FIELD_TYPE(::qn::math::QNRecti, y(), int32_t);
FIELD_TYPE(::qn::math::QNRecti, w(), int32_t);
FIELD_TYPE(::qn::math::QNRecti, h(), int32_t);

// qnsdktypes
FIELD_TYPE(::qn::sd::QNHandle, value(), uint64_t);
FIELD_TYPE(::qn::sd::QNSnapshot, value(), uint64_t);
// The transform comes from the math package, so this line also pins a reference across packages.
FIELD_TYPE(::qn::sd::QNSnapshotTransformPair, cfuid(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNSnapshotTransformPair, transform(), const ::qn::math::QNTransform&);
// A coordinate-frame id is a repeated unsigned 64-bit field, and its indexed getter returns each
// entry by value.
FIELD_TYPE(::qn::sd::QNCoordinateFrameUID, data(0), uint64_t);

// timestamp
FIELD_TYPE(::qn::time::timestamp, value(), uint64_t);

// audio
FIELD_TYPE(::qn::sd::QNAudioInitializeContext_Reply, result(), int32_t);
// The reply's value is single-precision, matching the fixed32 key its golden bytes use.
FIELD_TYPE(::qn::sd::QNAudioInitializeContext_Reply, value(), float);

// handtracking
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, keypose(), ::qn::sd::QNHandTrackingKeyPose);
// keypose is a single enumeration value, while the two confidence fields below are repeated floats
// read one element at a time.
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, hand_confidence(), float);
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, keypose_confidence(0), float);
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, secondary_keypose_confidence(0), float);
// The indexed getter of a repeated bool returns bool by value.
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, keypoints_mask(0), bool);
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, hand_center_normalized(), const ::qn::math::QNVec3f&);
// auxiliary_flag is a single bool, not repeated like keypoints_mask.
FIELD_TYPE(::qn::sd::QNHandTrackingHandState, auxiliary_flag(), bool);
// Both hands use one state class, so any change to QNHandTrackingHandState affects left and right
// alike.
FIELD_TYPE(::qn::sd::QNHandTrackingData, left_hand_state(), const ::qn::sd::QNHandTrackingHandState&);
FIELD_TYPE(::qn::sd::QNHandTrackingData, right_hand_state(), const ::qn::sd::QNHandTrackingHandState&);
FIELD_TYPE(::qn::sd::QNKeyPointState, cfuid(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNKeyPointState, is_valid(), bool);
// Indexed getters of repeated message fields return a const reference to the element.
FIELD_TYPE(::qn::sd::QNHandTrackingStaticData, left_keypoints(0), const ::qn::sd::QNKeyPointState&);
FIELD_TYPE(::qn::sd::QNHandTrackingStaticData, right_keypoints(0), const ::qn::sd::QNKeyPointState&);
// keypose_enabled is a repeated bool, next to the single bool handtracking_enabled.
FIELD_TYPE(::qn::sd::QNHandTrackingConfiguration, keypose_enabled(0), bool);
FIELD_TYPE(::qn::sd::QNHandTrackingConfiguration, handtracking_enabled(), bool);
// The keypoint and pose filter levels are different enumerations, so swapping them fails here.
FIELD_TYPE(::qn::sd::QNHandTrackingConfiguration, keypoint_filter_level(), ::qn::sd::QNKeypointFilterLevel);
FIELD_TYPE(::qn::sd::QNHandTrackingConfiguration, pose_filter_level(), ::qn::sd::QNPoseFilterLevel);
// Hand-tracking replies carry result as int32_t, unlike the meshing replies further down.
FIELD_TYPE(::qn::sd::QNHandTrackingCreate_Reply, result(), int32_t);
// Creation replies return the shared QNHandle class that the later requests send back.
FIELD_TYPE(::qn::sd::QNHandTrackingCreate_Reply, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingDestroy, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingDestroy_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNHandTrackingGetData, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingGetData_Reply, result(), int32_t);
// The data reply nests the full QNHandTrackingData, which holds both hand states.
FIELD_TYPE(::qn::sd::QNHandTrackingGetData_Reply, data(), const ::qn::sd::QNHandTrackingData&);
FIELD_TYPE(::qn::sd::QNHandTrackingGetStaticData, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingGetStaticData_Reply, result(), int32_t);
// The static-data reply wraps the per-hand repeated keypoint states.
FIELD_TYPE(::qn::sd::QNHandTrackingGetStaticData_Reply, static_data(), const ::qn::sd::QNHandTrackingStaticData&);
FIELD_TYPE(::qn::sd::QNHandTrackingSetConfiguration, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingSetConfiguration, configuration(), const ::qn::sd::QNHandTrackingConfiguration&);
FIELD_TYPE(::qn::sd::QNHandTrackingSetConfiguration_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNHandTrackingGetConfiguration, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNHandTrackingGetConfiguration_Reply, result(), int32_t);
// Get and set use the same configuration class, so a value read can be sent back unchanged.
FIELD_TYPE(::qn::sd::QNHandTrackingGetConfiguration_Reply, configuration(), const ::qn::sd::QNHandTrackingConfiguration&);

// eyetracking
FIELD_TYPE(::qn::sd::QNEyeTrackingCreate_Reply, result(), int32_t);
// The eye-tracking calls use the same QNHandle class as hand tracking.
FIELD_TYPE(::qn::sd::QNEyeTrackingCreate_Reply, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNEyeTrackingDestroy, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNEyeTrackingDestroy_Reply, result(), int32_t);
// The static-data ids are coordinate-frame ids, not handles.
FIELD_TYPE(::qn::sd::QNEyeTrackingStaticData, fixation(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNEyeTrackingStaticData, left_center(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNEyeTrackingStaticData, right_center(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNEyeTrackingGetStaticData, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNEyeTrackingGetStaticData_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNEyeTrackingGetStaticData_Reply, static_data(), const ::qn::sd::QNEyeTrackingStaticData&);
// State confidences are float, matching the fixed32 keys in the eye-tracking golden bytes.
FIELD_TYPE(::qn::sd::QNEyeTrackingState, fixation_confidence(), float);
FIELD_TYPE(::qn::sd::QNEyeTrackingState, left_center_confidence(), float);
FIELD_TYPE(::qn::sd::QNEyeTrackingState, right_center_confidence(), float);
FIELD_TYPE(::qn::sd::QNEyeTrackingState, left_blink(), bool);
FIELD_TYPE(::qn::sd::QNEyeTrackingState, right_blink(), bool);
// Error and calibration status are separate enumerations, whose valid ranges are pinned elsewhere.
FIELD_TYPE(::qn::sd::QNEyeTrackingState, error(), ::qn::sd::QNEyeTrackingError);
FIELD_TYPE(::qn::sd::QNEyeTrackingState, calibration_status(), ::qn::sd::QNEyeTrackingCalibrationStatus);
FIELD_TYPE(::qn::sd::QNEyeTrackingGetState, handle(), const ::qn::sd::QNHandle&);
// The get-state reply nests the whole state message, so its required fields apply inside the
// reply.
FIELD_TYPE(::qn::sd::QNEyeTrackingGetState_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNEyeTrackingGetState_Reply, state(), const ::qn::sd::QNEyeTrackingState&);

// input
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, pos_and_force(), const ::qn::math::QNVec3f&);
// The gesture type and direction are two distinct enumerations.
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, type(), ::qn::sd::QNInputControllerTouchpadGestureType);
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, direction(), ::qn::sd::QNInputControllerTouchpadGestureDirection);
// Speed, distance, finger gap, radius and angle are all single-precision.
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, speed(), float);
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, distance(), float);
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, finger_gap(), float);
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, radius(), float);
FIELD_TYPE(::qn::sd::QNInputControllerTouchpadGesture, angle(), float);
FIELD_TYPE(::qn::sd::QNInputHandGesture, position(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNInputHandGesture, type(), ::qn::sd::QNInputHandGestureType);
// controller_id is unsigned 32-bit, while timestamp_ms below is unsigned 64-bit.
FIELD_TYPE(::qn::sd::QNInputControllerState, controller_id(), uint32_t);
// QNInputControllerState_Controller is the flat generated name of a message nested in
// QNInputControllerState.
FIELD_TYPE(::qn::sd::QNInputControllerState, controller(), const ::qn::sd::QNInputControllerState_Controller&);
// A 64-bit millisecond timestamp cannot be narrowed to 32 bits without failing here.
FIELD_TYPE(::qn::sd::QNInputControllerState, timestamp_ms(), uint64_t);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, position(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, orientation(), const ::qn::math::QNQuaternionf&);
// touch_pos_and_force and is_touch_active are repeated, and each is read through its indexed
// getter.
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, touch_pos_and_force(0), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, trigger_normalized(), float);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, button_state_move(), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, button_state_app(), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, button_state_bumper(), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, button_state_home_tap(), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, is_touch_active(0), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, is_connected(), bool);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, touchpad_gesture(), const ::qn::sd::QNInputControllerTouchpadGesture&);
// touchpad_gesture_state is its own enumeration, separate from the gesture's type.
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, touchpad_gesture_state(), ::qn::sd::QNInputControllerTouchpadGestureState);
// Controller type and degrees-of-freedom kind are separate enumerations.
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, type(), ::qn::sd::QNInputControllerType);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, dof(), ::qn::sd::QNInputControllerDof);
FIELD_TYPE(::qn::sd::QNInputControllerState_Controller, hardware_index(), uint32_t);
// The LED, effect and vibe requests all carry controller_id as uint32_t but use different
// enumerations for their patterns.
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternLED, controller_id(), uint32_t);
// LED pattern and LED colour are distinct enumerations, and the effect request reuses both.
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternLED, pattern(), ::qn::sd::QNInputControllerFeedbackPatternLED);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternLED, value_3(), uint32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternLED, color(), ::qn::sd::QNInputControllerFeedbackColorLED);
// Each feedback reply carries result as int32_t.
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternLED_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, controller_id(), uint32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, effect(), ::qn::sd::QNInputControllerFeedbackEffectLED);
// speed here is an enumeration, unlike the float speed of the touchpad gesture.
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, speed(), ::qn::sd::QNInputControllerFeedbackEffectSpeedLED);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, pattern(), ::qn::sd::QNInputControllerFeedbackPatternLED);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, color(), ::qn::sd::QNInputControllerFeedbackColorLED);
// value_6 is a plain uint32 in the effect request, like value_3 in the pattern request.
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED, value_6(), uint32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternEffectLED_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternVibe, controller_id(), uint32_t);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternVibe, pattern(), ::qn::sd::QNInputControllerFeedbackPatternVibe);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternVibe, intensity(), ::qn::sd::QNInputControllerFeedbackIntensity);
FIELD_TYPE(::qn::sd::QNInputStartControllerFeedbackPatternVibe_Reply, result(), int32_t);
// A stream pairs an active bool with a mode enumeration.
FIELD_TYPE(::qn::sd::QNControllerStream, is_active(), bool);
FIELD_TYPE(::qn::sd::QNControllerStream, mode(), ::qn::sd::QNControllerMode);
// Controller states repeat the stream message, read through the indexed getter.
FIELD_TYPE(::qn::sd::QNControllerState, controller_id(), uint32_t);
FIELD_TYPE(::qn::sd::QNControllerState, streams(0), const ::qn::sd::QNControllerStream&);
// Both per-controller accuracy and system calibration_accuracy use QNControllerCalibAccuracy.
FIELD_TYPE(::qn::sd::QNControllerState, accuracy(), ::qn::sd::QNControllerCalibAccuracy);
FIELD_TYPE(::qn::sd::QNControllerSystemState, controller_states(0), const ::qn::sd::QNControllerState&);
FIELD_TYPE(::qn::sd::QNControllerSystemState, calibration_accuracy(), ::qn::sd::QNControllerCalibAccuracy);

// graphics
FIELD_TYPE(::qn::sd::Options, flags(), uint32_t);
// The colour and depth formats share the SurfaceFormat enumeration.
FIELD_TYPE(::qn::sd::Options, color_format(), ::qn::sd::SurfaceFormat);
FIELD_TYPE(::qn::sd::Options, depth_format(), ::qn::sd::SurfaceFormat);
// FrameParams mixes kinds: value_4 and value_7 are int32, value_6 and value_9 bool, and the rest
// float.
FIELD_TYPE(::qn::sd::FrameParams, value_1(), float);
FIELD_TYPE(::qn::sd::FrameParams, value_2(), float);
FIELD_TYPE(::qn::sd::FrameParams, value_3(), float);
FIELD_TYPE(::qn::sd::FrameParams, value_4(), int32_t);
FIELD_TYPE(::qn::sd::FrameParams, value_5(), float);
FIELD_TYPE(::qn::sd::FrameParams, value_6(), bool);
// Two int32 fields sit between floats, so type checks per field catch a swap that golden bytes of
// small values might miss.
FIELD_TYPE(::qn::sd::FrameParams, value_7(), int32_t);
FIELD_TYPE(::qn::sd::FrameParams, value_8(), float);
FIELD_TYPE(::qn::sd::FrameParams, value_9(), bool);
// RenderTarget width and height are unsigned 32-bit.
FIELD_TYPE(::qn::sd::RenderTarget, format(), ::qn::sd::SurfaceFormat);
FIELD_TYPE(::qn::sd::RenderTarget, width(), uint32_t);
FIELD_TYPE(::qn::sd::RenderTarget, height(), uint32_t);
// Colour and depth targets are both RenderTarget messages.
FIELD_TYPE(::qn::sd::RenderBufferInfo, color(), const ::qn::sd::RenderTarget&);
FIELD_TYPE(::qn::sd::RenderBufferInfo, depth(), const ::qn::sd::RenderTarget&);
// Buffers are repeated RenderBufferInfo messages, next to a uint32 and two floats.
FIELD_TYPE(::qn::sd::RenderTargetsInfo, buffers(0), const ::qn::sd::RenderBufferInfo&);
FIELD_TYPE(::qn::sd::RenderTargetsInfo, value_2(), uint32_t);
FIELD_TYPE(::qn::sd::RenderTargetsInfo, value_3(), float);
FIELD_TYPE(::qn::sd::RenderTargetsInfo, value_4(), float);
// Clip extents pair a camera id with a matrix projection and a transform.
FIELD_TYPE(::qn::sd::ClipExtentsInfo, virtual_camera_id(), uint32_t);
// The projection is the math package's QNMat4f, whose values are floats.
FIELD_TYPE(::qn::sd::ClipExtentsInfo, projection(), const ::qn::math::QNMat4f&);
FIELD_TYPE(::qn::sd::ClipExtentsInfo, transform(), const ::qn::math::QNTransform&);
FIELD_TYPE(::qn::sd::ClipExtentsInfoArray, full_extents(), const ::qn::sd::ClipExtentsInfo&);
FIELD_TYPE(::qn::sd::ClipExtentsInfoArray, virtual_camera_extents(0), const ::qn::sd::ClipExtentsInfo&);
// num_virtual_cameras is its own uint32, kept beside the repeated extents rather than derived from
// them.
FIELD_TYPE(::qn::sd::ClipExtentsInfoArray, num_virtual_cameras(), uint32_t);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, virtual_camera_id(), uint32_t);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, projection(), const ::qn::math::QNMat4f&);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, transform(), const ::qn::math::QNTransform&);
// The four half angles are single-precision.
FIELD_TYPE(::qn::sd::VirtualCameraInfo, left_half_angle(), float);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, right_half_angle(), float);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, top_half_angle(), float);
FIELD_TYPE(::qn::sd::VirtualCameraInfo, bottom_half_angle(), float);
FIELD_TYPE(::qn::sd::VirtualCameraInfoArray, num_virtual_cameras(), uint32_t);
// The viewport is the float rectangle, not the int32 one.
FIELD_TYPE(::qn::sd::VirtualCameraInfoArray, viewport(), const ::qn::math::QNRectf&);
FIELD_TYPE(::qn::sd::VirtualCameraInfoArray, virtual_cameras(0), const ::qn::sd::VirtualCameraInfo&);
FIELD_TYPE(::qn::sd::CreateClient, options(), const ::qn::sd::Options&);
// Graphics replies carry result as the QNResult enumeration, not int32.
FIELD_TYPE(::qn::sd::CreateClient_Reply, result(), ::qn::sd::QNResult);
// The codec class comes from the resource-sharing package.
FIELD_TYPE(::qn::sd::CreateClient_Reply, codec(), const ::qn::rss::Codec&);
// serializer_types is a repeated enumeration, and its indexed getter returns the enum.
FIELD_TYPE(::qn::sd::CreateClient_Reply, serializer_types(0), ::qn::rss::ResourceSerializerType);
// value_4 is a bool in the client reply.
FIELD_TYPE(::qn::sd::CreateClient_Reply, value_4(), bool);
FIELD_TYPE(::qn::sd::DestroyClient_Reply, result(), ::qn::sd::QNResult);
FIELD_TYPE(::qn::sd::GetRenderTargets_Reply, result(), ::qn::sd::QNResult);
FIELD_TYPE(::qn::sd::GetRenderTargets_Reply, render_targets(), const ::qn::sd::RenderTargetsInfo&);
FIELD_TYPE(::qn::sd::GetClipExtents_Reply, result(), ::qn::sd::QNResult);
FIELD_TYPE(::qn::sd::GetClipExtents_Reply, clip_extents(), const ::qn::sd::ClipExtentsInfoArray&);
// frame_timing_hint is a signed int32, not an enumeration.
FIELD_TYPE(::qn::sd::SetFrameTimingHint, frame_timing_hint(), int32_t);
FIELD_TYPE(::qn::sd::SetFrameTimingHint_Reply, result(), ::qn::sd::QNResult);
// The contract request nests FrameParams, next to an unsigned 64-bit value_2.
FIELD_TYPE(::qn::sd::StartNewContract, frame_params(), const ::qn::sd::FrameParams&);
FIELD_TYPE(::qn::sd::StartNewContract, value_2(), uint64_t);
FIELD_TYPE(::qn::sd::StartNewContract_Reply, result(), ::qn::sd::QNResult);
// return_code is an enumeration nested in StartNewContract, separate from the QNResult result.
FIELD_TYPE(::qn::sd::StartNewContract_Reply, return_code(), ::qn::sd::StartNewContract_ReturnCode);
// contract_id is uint64, the same width as ContractInfo's contract_id in the resource-sharing
// schema.
FIELD_TYPE(::qn::sd::StartNewContract_Reply, contract_id(), uint64_t);
FIELD_TYPE(::qn::sd::StartNewContract_Reply, virtual_camera_info(), const ::qn::sd::VirtualCameraInfoArray&);
FIELD_TYPE(::qn::sd::StartNewContract_Reply, clip_extents(), const ::qn::sd::ClipExtentsInfoArray&);

// resourcesharingservice
FIELD_TYPE(::qn::rss::Codec, type(), ::qn::rss::Codec_CodecType);
// parameter is an unsigned 32-bit value.
FIELD_TYPE(::qn::rss::Codec, parameter(), uint32_t);
// The default serializer's format is SurfaceResourceFormat, not the graphics SurfaceFormat.
FIELD_TYPE(::qn::rss::DefaultResourceSerializerInfo, format(), ::qn::rss::SurfaceResourceFormat);
FIELD_TYPE(::qn::rss::CodecResourceSerializerInfo, codec(), const ::qn::rss::Codec&);
// The codec serializer's two extra values are signed int32.
FIELD_TYPE(::qn::rss::CodecResourceSerializerInfo, value_2(), int32_t);
FIELD_TYPE(::qn::rss::CodecResourceSerializerInfo, value_3(), int32_t);
// All four GPU serializer values are unsigned 64-bit.
FIELD_TYPE(::qn::rss::GPUResourceSerializerInfo, value_1(), uint64_t);
FIELD_TYPE(::qn::rss::GPUResourceSerializerInfo, value_2(), uint64_t);
FIELD_TYPE(::qn::rss::GPUResourceSerializerInfo, value_3(), uint64_t);
FIELD_TYPE(::qn::rss::GPUResourceSerializerInfo, value_4(), uint64_t);
// Memory info holds two unsigned 64-bit values.
FIELD_TYPE(::qn::rss::ResourceMemoryInfo, value_1(), uint64_t);
FIELD_TYPE(::qn::rss::ResourceMemoryInfo, value_2(), uint64_t);
// ResourceSerializer pairs its type enumeration with one info message for each serializer kind.
FIELD_TYPE(::qn::rss::ResourceSerializer, type(), ::qn::rss::ResourceSerializerType);
FIELD_TYPE(::qn::rss::ResourceSerializer, memory_info(), const ::qn::rss::ResourceMemoryInfo&);
FIELD_TYPE(::qn::rss::ResourceSerializer, default_info(), const ::qn::rss::DefaultResourceSerializerInfo&);
FIELD_TYPE(::qn::rss::ResourceSerializer, codec_info(), const ::qn::rss::CodecResourceSerializerInfo&);
FIELD_TYPE(::qn::rss::ResourceSerializer, gpu_info(), const ::qn::rss::GPUResourceSerializerInfo&);
// The config wraps exactly the ResourceSerializer class.
FIELD_TYPE(::qn::rss::ResourceSharingConfig, serializer(), const ::qn::rss::ResourceSerializer&);
// contract_id is uint64 here as well.
FIELD_TYPE(::qn::rss::ContractInfo, contract_id(), uint64_t);
FIELD_TYPE(::qn::rss::ContractInfo, surface_type(), ::qn::rss::SurfaceType);
FIELD_TYPE(::qn::rss::ContractInfo, value_4(), int32_t);
// origin is the OriginCoordinate enumeration, and surface_type is SurfaceType.
FIELD_TYPE(::qn::rss::ContractInfo, origin(), ::qn::rss::OriginCoordinate);
FIELD_TYPE(::qn::rss::ResourceContext, contract_info(), const ::qn::rss::ContractInfo&);
FIELD_TYPE(::qn::rss::SurfaceInformation, format(), ::qn::rss::SurfaceResourceFormat);
// Surface width, height and stride are signed int32, unlike the unsigned RenderTarget sizes.
FIELD_TYPE(::qn::rss::SurfaceInformation, width(), int32_t);
FIELD_TYPE(::qn::rss::SurfaceInformation, height(), int32_t);
FIELD_TYPE(::qn::rss::SurfaceInformation, stride(), int32_t);
// A shared resource's first two values are unsigned 64-bit.
FIELD_TYPE(::qn::rss::SharedResource, value_1(), uint64_t);
FIELD_TYPE(::qn::rss::SharedResource, value_2(), uint64_t);
FIELD_TYPE(::qn::rss::SharedResource, surface_information(), const ::qn::rss::SurfaceInformation&);
FIELD_TYPE(::qn::rss::SharedResource, serializer(), const ::qn::rss::ResourceSerializer&);
FIELD_TYPE(::qn::rss::SharedResource, context(), const ::qn::rss::ResourceContext&);
// The package's value is uint64; it is the field FullFrameBuffer sets through resource_package.
FIELD_TYPE(::qn::rss::ResourcePackage, value(), uint64_t);
FIELD_TYPE(::qn::rss::ResourcePackage, resources(0), const ::qn::rss::SharedResource&);
// result here is the package's own Result enumeration, not QNResult.
FIELD_TYPE(::qn::rss::SerializationResult, result(), ::qn::rss::Result);
FIELD_TYPE(::qn::rss::SerializationResult, value_2(), uint64_t);
FIELD_TYPE(::qn::rss::SerializationResult, value_3(), uint64_t);

// bufferdescriptors
FIELD_TYPE(::qn::bd::FrameBufferDescriptor, value(), uint64_t);
// The frame buffer's package is the resource-sharing ResourcePackage.
FIELD_TYPE(::qn::bd::FrameBufferDescriptor, resource_package(), const ::qn::rss::ResourcePackage&);
// The stream type is the nested DataArrayType enumeration, whose values are 0 to 5.
FIELD_TYPE(::qn::bd::DataArrayStream, type(), ::qn::bd::DataArrayStream_DataArrayType);
// Stream values are uint32, while the array's own values are uint64.
FIELD_TYPE(::qn::bd::DataArrayStream, value_2(), uint32_t);
FIELD_TYPE(::qn::bd::DataArrayStream, value_3(), uint32_t);
FIELD_TYPE(::qn::bd::DataArrayStream, value_4(), uint32_t);
// Golden values of 1 and 2 encode the same at either width, so only these checks pin the 64-bit
// type.
FIELD_TYPE(::qn::bd::DataArray, value_1(), uint64_t);
FIELD_TYPE(::qn::bd::DataArray, value_2(), uint64_t);
FIELD_TYPE(::qn::bd::DataArray, streams(0), const ::qn::bd::DataArrayStream&);
FIELD_TYPE(::qn::bd::DataArrayDescriptor, arrays(0), const ::qn::bd::DataArray&);
// Planes values 1 to 5, 7 and 8 are uint64, and 6 and 9 are uint32. Golden values 1 to 9 encode
// the same at either width.
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_1(), uint64_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_2(), uint64_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_3(), uint64_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_4(), uint64_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_5(), uint64_t);
// value_6 is the first 32-bit field among the planes values.
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_6(), uint32_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_9(), uint32_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_7(), uint64_t);
FIELD_TYPE(::qn::bd::PlanesBufferDescriptor, value_8(), uint64_t);
FIELD_TYPE(::qn::bd::ImageTrackerTargetDescriptor, value(), uint64_t);
// name is a string; an empty string still counts as set.
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, name(), const std::string&);
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, value_2(), uint64_t);
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, value_3(), uint64_t);
// value_4 is the only uint32 among the shared-memory numbers.
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, value_4(), uint32_t);
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, value_5(), uint64_t);
// The flag is a bool and encodes as varint 0 or 1.
FIELD_TYPE(::qn::bd::ManualSharedMemorySyncBufferDescriptor, flag(), bool);
// Each oneof member is read as a const reference; an unset member returns its default instance.
FIELD_TYPE(::qn::bd::BufferDescriptor, frame_buffer(), const ::qn::bd::FrameBufferDescriptor&);
FIELD_TYPE(::qn::bd::BufferDescriptor, data_array(), const ::qn::bd::DataArrayDescriptor&);
FIELD_TYPE(::qn::bd::BufferDescriptor, raw_buffer(), const ::qn::bd::RawBufferDescriptor&);
FIELD_TYPE(::qn::bd::BufferDescriptor, planes_buffer(), const ::qn::bd::PlanesBufferDescriptor&);
FIELD_TYPE(::qn::bd::BufferDescriptor, image_tracker_target(), const ::qn::bd::ImageTrackerTargetDescriptor&);
FIELD_TYPE(::qn::bd::BufferDescriptor, manual_shared_memory_sync(), const ::qn::bd::ManualSharedMemorySyncBufferDescriptor&);
// buffersize is uint64; a size such as 4096 would encode the same as uint32, which is why it is
// checked here.
FIELD_TYPE(::qn::bd::BufferDescriptor, buffersize(), uint64_t);

// meshing2
FIELD_TYPE(::qn::sd::QNMeshingSettings, value_1(), uint32_t);
// Meshing settings mix one uint32 with two floats.
FIELD_TYPE(::qn::sd::QNMeshingSettings, value_2(), float);
FIELD_TYPE(::qn::sd::QNMeshingSettings, value_3(), float);
FIELD_TYPE(::qn::sd::QNMeshingExtents, center(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNMeshingExtents, rotation(), const ::qn::math::QNQuaternionf&);
FIELD_TYPE(::qn::sd::QNMeshingExtents, extents(), const ::qn::math::QNVec3f&);
// block_id reuses the coordinate-frame id class.
FIELD_TYPE(::qn::sd::QNMeshingBlockRequest, block_id(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::QNMeshingBlockRequest, value_2(), uint32_t);
// The camera buffer info uses the same matrix and transform classes as VirtualCameraInfo.
FIELD_TYPE(::qn::sd::QNMeshingVirtualCameraBufferInfo, projection(), const ::qn::math::QNMat4f&);
FIELD_TYPE(::qn::sd::QNMeshingVirtualCameraBufferInfo, pose(), const ::qn::math::QNTransform&);
FIELD_TYPE(::qn::sd::QNMeshingCreateClient, settings(), const ::qn::sd::QNMeshingSettings&);
// Meshing replies carry result as uint32_t, so ExpectResultField would take its uint32 branch for
// them.
FIELD_TYPE(::qn::sd::QNMeshingCreateClient_Reply, result(), uint32_t);
FIELD_TYPE(::qn::sd::QNMeshingCreateClient_Reply, client_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingDestroyClient, client_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingDestroyClient_Reply, result(), uint32_t);
FIELD_TYPE(::qn::sd::QNMeshingUpdateSettings, client_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingUpdateSettings, settings(), const ::qn::sd::QNMeshingSettings&);
FIELD_TYPE(::qn::sd::QNMeshingUpdateSettings_Reply, result(), uint32_t);
FIELD_TYPE(::qn::sd::QNMeshingRequestMeshInfo, client_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingRequestMeshInfo, extents(), const ::qn::sd::QNMeshingExtents&);
FIELD_TYPE(::qn::sd::QNMeshingRequestMeshInfo_Reply, result(), uint32_t);
// The mesh-info reply returns a request handle, not a client handle.
FIELD_TYPE(::qn::sd::QNMeshingRequestMeshInfo_Reply, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingRequestMesh, client_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNMeshingRequestMesh, blocks(0), const ::qn::sd::QNMeshingBlockRequest&);
FIELD_TYPE(::qn::sd::QNMeshingRequestMesh_Reply, result(), uint32_t);
FIELD_TYPE(::qn::sd::QNMeshingRequestMesh_Reply, request_handle(), const ::qn::sd::QNHandle&);

// raycast
FIELD_TYPE(::qn::sd::QNRaycastQuery, origin(), const ::qn::math::QNVec3f&);
// origin, direction and value_3 are all three-float vectors.
FIELD_TYPE(::qn::sd::QNRaycastQuery, direction(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNRaycastQuery, value_3(), const ::qn::math::QNVec3f&);
// value_4 and value_5 are unsigned 32-bit.
FIELD_TYPE(::qn::sd::QNRaycastQuery, value_4(), uint32_t);
FIELD_TYPE(::qn::sd::QNRaycastQuery, value_5(), uint32_t);
FIELD_TYPE(::qn::sd::QNRaycastQuery, value_6(), float);
// value_7 is a bool, and value_6 a float.
FIELD_TYPE(::qn::sd::QNRaycastQuery, value_7(), bool);
FIELD_TYPE(::qn::sd::QNRaycastResult, hit_point(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNRaycastResult, hit_normal(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNRaycastResult, value_3(), float);
// state is an enumeration nested in QNRaycastResult.
FIELD_TYPE(::qn::sd::QNRaycastResult, state(), ::qn::sd::QNRaycastResult_QNRaycastResultState);
FIELD_TYPE(::qn::sd::QNRaycastRequest, query(), const ::qn::sd::QNRaycastQuery&);
// Raycast replies carry result as int32_t, like hand and eye tracking.
FIELD_TYPE(::qn::sd::QNRaycastRequest_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNRaycastRequest_Reply, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNRaycastGetResult, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNRaycastGetResult_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNRaycastGetResult_Reply, raycast_result(), const ::qn::sd::QNRaycastResult&);

// imagetracking
FIELD_TYPE(::qn::sd::QNImageTrackerSettings, value_1(), uint32_t);
// The tracker settings pair a uint32 with a bool.
FIELD_TYPE(::qn::sd::QNImageTrackerSettings, value_2(), bool);
// string and bytes fields both map to const std::string&, so these checks do not tell them apart.
FIELD_TYPE(::qn::sd::QNImageTrackerTargetSettings, name(), const std::string&);
FIELD_TYPE(::qn::sd::QNImageTrackerTargetSettings, value_2(), float);
FIELD_TYPE(::qn::sd::QNImageTrackerTargetSettings, value_3(), bool);
FIELD_TYPE(::qn::sd::QNImageTrackerTargetSettings, value_4(), bool);
FIELD_TYPE(::qn::sd::QNImageTrackerTargetStaticData, cfuid(), const ::qn::sd::QNCoordinateFrameUID&);
// A target's status is the QNImageTrackerTargetStatus enumeration.
FIELD_TYPE(::qn::sd::QNImageTrackerTargetResult, status(), ::qn::sd::QNImageTrackerTargetStatus);
// The init-settings reply returns a full settings message next to its int32 result.
FIELD_TYPE(::qn::sd::QNImageTrackerInitSettings_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerInitSettings_Reply, settings(), const ::qn::sd::QNImageTrackerSettings&);
FIELD_TYPE(::qn::sd::QNImageTrackerCreate, settings(), const ::qn::sd::QNImageTrackerSettings&);
FIELD_TYPE(::qn::sd::QNImageTrackerCreate_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerCreate_Reply, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateSettings, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateSettings, settings(), const ::qn::sd::QNImageTrackerSettings&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateSettings_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerDestroy, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerDestroy_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromImageFile, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromImageFile, target_settings(), const ::qn::sd::QNImageTrackerTargetSettings&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromImageFile, image_path(), const std::string&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromImageFile_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromImageFile_Reply, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, target_settings(), const ::qn::sd::QNImageTrackerTargetSettings&);
// Array width and height are unsigned, unlike the signed SurfaceInformation sizes.
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, width(), uint32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, height(), uint32_t);
// image_format is its own enumeration.
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, image_format(), ::qn::sd::QNImageTrackerImageFormat);
// image_data is read as a string reference, like image_path.
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray, image_data(), const std::string&);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerAddTargetFromArray_Reply, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerRemoveTarget, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerRemoveTarget, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerRemoveTarget_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateTargetSettings, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateTargetSettings, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateTargetSettings, target_settings(), const ::qn::sd::QNImageTrackerTargetSettings&);
FIELD_TYPE(::qn::sd::QNImageTrackerUpdateTargetSettings_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetStaticData, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetStaticData, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetStaticData_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetStaticData_Reply, static_data(), const ::qn::sd::QNImageTrackerTargetStaticData&);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetResult, tracker_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetResult, target_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetResult_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNImageTrackerGetTargetResult_Reply, target_result(), const ::qn::sd::QNImageTrackerTargetResult&);

// persistentcoordframe
FIELD_TYPE(::qn::sd::PcfState, value_1(), float);
// All four PcfState values are single-precision.
FIELD_TYPE(::qn::sd::PcfState, value_2(), float);
FIELD_TYPE(::qn::sd::PcfState, value_3(), float);
FIELD_TYPE(::qn::sd::PcfState, value_4(), float);
// Each frame pairs an id with a transform pose and a state.
FIELD_TYPE(::qn::sd::PcfData, cfuid(), const ::qn::sd::QNCoordinateFrameUID&);
FIELD_TYPE(::qn::sd::PcfData, pose(), const ::qn::math::QNTransform&);
FIELD_TYPE(::qn::sd::PcfData, state(), const ::qn::sd::PcfState&);
// Pcf holds repeated PcfData, read through the indexed getter.
FIELD_TYPE(::qn::sd::Pcf, frames(0), const ::qn::sd::PcfData&);
// The request-all reply carries result as int32_t.
FIELD_TYPE(::qn::sd::QNPersistentCoordinateFrameRequestAll_Reply, result(), int32_t);

// identity
FIELD_TYPE(::qn::sd::QNIdentityAttribute, key(), ::qn::sd::QNIdentityAttributeKey);
// An attribute's name and value are both strings.
FIELD_TYPE(::qn::sd::QNIdentityAttribute, name(), const std::string&);
FIELD_TYPE(::qn::sd::QNIdentityAttribute, value(), const std::string&);
// value_4 and value_5 are bools.
FIELD_TYPE(::qn::sd::QNIdentityAttribute, value_4(), bool);
FIELD_TYPE(::qn::sd::QNIdentityAttribute, value_5(), bool);
// attribute_count is its own uint32, kept beside the repeated attributes.
FIELD_TYPE(::qn::sd::QNIdentityProfile, attribute_count(), uint32_t);
FIELD_TYPE(::qn::sd::QNIdentityProfile, attributes(0), const ::qn::sd::QNIdentityAttribute&);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNames_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNames_Reply, profile(), const ::qn::sd::QNIdentityProfile&);
// keys is a repeated enumeration, and its indexed getter returns the enum by value.
FIELD_TYPE(::qn::sd::QNIdentityGetKnownAttributeNames, keys(0), ::qn::sd::QNIdentityAttributeKey);
FIELD_TYPE(::qn::sd::QNIdentityGetKnownAttributeNames_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityGetKnownAttributeNames_Reply, profile(), const ::qn::sd::QNIdentityProfile&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValues, profile(), const ::qn::sd::QNIdentityProfile&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValues_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValues_Reply, profile(), const ::qn::sd::QNIdentityProfile&);
FIELD_TYPE(::qn::sd::QNIdentityReleaseUserProfile_Reply, result(), int32_t);
// Async replies return a request handle that the matching wait request sends back.
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesAsync_Reply, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesAsync_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesWait, request_handle(), const ::qn::sd::QNHandle&);
// Wait timeouts are unsigned 32-bit.
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesWait, timeout(), uint32_t);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesWait_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityGetAttributeNamesWait_Reply, profile(), const ::qn::sd::QNIdentityProfile&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesAsync, profile(), const ::qn::sd::QNIdentityProfile&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesAsync_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesAsync_Reply, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesWait, request_handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesWait, timeout(), uint32_t);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesWait_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNIdentityRequestAttributeValuesWait_Reply, profile(), const ::qn::sd::QNIdentityProfile&);

// planes
FIELD_TYPE(::qn::sd::QNPlanesQuery, value_1(), uint32_t);
// The bounds use a vector, quaternion and vector, the same classes as QNMeshingExtents.
FIELD_TYPE(::qn::sd::QNPlanesQuery, bounds_center(), const ::qn::math::QNVec3f&);
FIELD_TYPE(::qn::sd::QNPlanesQuery, bounds_rotation(), const ::qn::math::QNQuaternionf&);
FIELD_TYPE(::qn::sd::QNPlanesQuery, bounds_extents(), const ::qn::math::QNVec3f&);
// value_5 is uint32, like value_1.
FIELD_TYPE(::qn::sd::QNPlanesQuery, value_5(), uint32_t);
FIELD_TYPE(::qn::sd::QNPlanesQuery, value_6(), float);
FIELD_TYPE(::qn::sd::QNPlanesQuery, value_7(), float);
// Planes replies carry result as int32_t.
FIELD_TYPE(::qn::sd::QNPlanesCreate_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNPlanesCreate_Reply, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNPlanesDestroy, handle(), const ::qn::sd::QNHandle&);
FIELD_TYPE(::qn::sd::QNPlanesDestroy_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNPlanesQueryBegin, query(), const ::qn::sd::QNPlanesQuery&);
FIELD_TYPE(::qn::sd::QNPlanesQueryBegin_Reply, result(), int32_t);
FIELD_TYPE(::qn::sd::QNPlanesQueryBegin_Reply, request_handle(), const ::qn::sd::QNHandle&);
// value_3 is a string on the query-begin reply.
FIELD_TYPE(::qn::sd::QNPlanesQueryBegin_Reply, value_3(), const std::string&);
#undef FIELD_TYPE
