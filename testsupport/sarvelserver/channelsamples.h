#pragma once

#include <json/value.h>

#include <string>

namespace standin {

// Builds the serialised message of a channel-data sample from field values in a scenario, so
// that tests write readable values and the front end reads real messages.
//
// A sample is {type, fields} or {type, payloadHex} (bytes as they are: an unknown type, bytes
// that break off). Only the fields given are set, so a sample may lack required fields on
// purpose; a value of the wrong kind, or an enumeration value the type does not have, counts
// as not given. Floats are numbers or "nan", "inf", "-inf". A vector is [x, y, z], a quaternion
// [w, x, y, z], a rectangle [x, y, w, h], a transform {position, rotation}, a frame id a list of
// unsigned numbers. Field names per type (the type's own field names unless said):
//   qn.ch.Vec3ChannelDataEvent            x, y, z
//   qn.ch.QuatChannelDataEvent            x, y, z, w
//   qn.ch.TransformChannelDataEvent       transform, absolute_position, absolute_orientation,
//                                         translate_relative, rotate_relative
//   qn.ch.IndexedTransformChannelDataEvent  transform (the inner event's transform), cfuid
//   qn.ch.IntegerChannelDataEvent         value
//   qn.ch.TimestampChannelDataEvent       timestamp (its value)
//   qn.ch.HeadTrackingStateDataEvent      mode, confidence, error, map_events
//   qn.ch.GraphicsContractChannelDataEvent  contract_id, num_virtual_cameras, viewport,
//                                         virtual_cameras: [{left_half_angle, right_half_angle,
//                                         top_half_angle, bottom_half_angle}]
//   qn.ch.HandTrackingDataEvent           left, right: {keypose, hand_confidence,
//                                         hand_center_normalized, keypose_confidence: [float],
//                                         keypoints_mask: [bool]}
//   qn.ch.HandTrackingKeypoint            index, transform
//   qn.ch.HandTrackingKeypointDataEvent   keypoints: [{index, transform}]
//   qn.ch.ImageTargetResultDataEvent      status
//   qn.ch.SharedBufferChannelDataUpdatedEvent  generation, server_memory_id, updated_offset,
//                                         updated_size, buffersize, raw_buffer (true: that kind)
//   qn.ch.EyeTrackingStateDataEvent       fixation_confidence, left_center_confidence,
//                                         right_center_confidence, left_blink, right_blink,
//                                         error, calibration_status
//   qn.ch.InputControllerDataEvent        controller_id, touch_pos_and_force: [vector],
//                                         trigger_normalized, button_state_move,
//                                         button_state_app, button_state_bumper,
//                                         button_state_home_tap, is_touch_active: [bool],
//                                         is_connected, touchpad_gesture_state, type, dof,
//                                         hardware_index
//   qn.ch.PcfDataEvent                    frames: [{cfuid, position, rotation}]
//   qn.ch.ControllerSystemStateDataEvent  controllers: [{controller_id, accuracy,
//                                         streams: [{mode, is_active}]}]
// False, with the reason in `error`, for a type with no builder and no payloadHex, or a
// payloadHex that is not hex.
bool BuildSampleBytes(const Json::Value& sample, std::string& type, std::string& bytes, std::string& error);

}  // namespace standin
