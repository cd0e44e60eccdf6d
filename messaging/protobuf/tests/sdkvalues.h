#pragma once

// Fully set value messages that many schema tests embed, each with its expected wire bytes
// built by the encoder of our own.

#include <cstdint>
#include <initializer_list>

#include "math.pb.h"
#include "qnsdktypes.pb.h"
#include "wireencoder.h"

namespace schematest {

// (1.5, -2, 0.25)
qn::math::QNVec3f FullVec3();
testsupport::WireEncoder Vec3Bytes();

// (x 0.5, y -0.25, z 0.125, w 0.75): w differs from its default 1.0.
qn::math::QNQuaternionf FullQuaternion();
testsupport::WireEncoder QuaternionBytes();

// FullQuaternion as rotation, FullVec3 as position.
qn::math::QNTransform FullTransform();
testsupport::WireEncoder TransformBytes();

// The 16 values -7.5, -6.5, ..., 7.5.
qn::math::QNMat4f FullMatrix();
testsupport::WireEncoder MatrixBytes();

// (10, 20) 640 by 480.
qn::math::QNRectf FullRectf();
testsupport::WireEncoder RectfBytes();

qn::sd::QNHandle Handle(uint64_t value);
testsupport::WireEncoder HandleBytes(uint64_t value);

qn::sd::QNCoordinateFrameUID FrameId(std::initializer_list<uint64_t> words);
testsupport::WireEncoder FrameIdBytes(std::initializer_list<uint64_t> words);

}  // namespace schematest
