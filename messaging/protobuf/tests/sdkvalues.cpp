/*
 * Builds the fully set value messages declared in sdkvalues.h and, beside each, the wire bytes it
 * should serialize to, so schema tests can embed both. Float fields use the 4-byte fixed form, and
 * repeated numbers use the packed form.
 */
#include "sdkvalues.h"

namespace schematest {

using testsupport::WireEncoder;

qn::math::QNVec3f FullVec3() {
  qn::math::QNVec3f v;
  v.set_x(1.5f);
  v.set_y(-2.0f);
  v.set_z(0.25f);
  return v;
}

WireEncoder Vec3Bytes() { return WireEncoder().Float(1, 1.5f).Float(2, -2.0f).Float(3, 0.25f); }

qn::math::QNQuaternionf FullQuaternion() {
  qn::math::QNQuaternionf q;
  q.set_x(0.5f);
  q.set_y(-0.25f);
  q.set_z(0.125f);
  q.set_w(0.75f);
  return q;
}

WireEncoder QuaternionBytes() {
  return WireEncoder().Float(1, 0.5f).Float(2, -0.25f).Float(3, 0.125f).Float(4, 0.75f);
}

qn::math::QNTransform FullTransform() {
  qn::math::QNTransform t;
  *t.mutable_rotation() = FullQuaternion();
  *t.mutable_position() = FullVec3();
  return t;
}

// Rotation is field 1 and position is field 2.
WireEncoder TransformBytes() { return WireEncoder().Message(1, QuaternionBytes()).Message(2, Vec3Bytes()); }

qn::math::QNMat4f FullMatrix() {
  qn::math::QNMat4f m;
  // The values i - 7.5 for i from 0 to 15 run from -7.5 to 7.5 in steps of 1, the same list
  // MatrixBytes spells out.
  for (int i = 0; i < 16; ++i) m.add_values(static_cast<float>(i) - 7.5f);
  return m;
}

WireEncoder MatrixBytes() {
  return WireEncoder().PackedFloats(1, {-7.5f, -6.5f, -5.5f, -4.5f, -3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f,
                                        3.5f, 4.5f, 5.5f, 6.5f, 7.5f});
}

qn::math::QNRectf FullRectf() {
  qn::math::QNRectf r;
  r.set_x(10.0f);
  r.set_y(20.0f);
  r.set_w(640.0f);
  r.set_h(480.0f);
  return r;
}

WireEncoder RectfBytes() { return WireEncoder().Float(1, 10.0f).Float(2, 20.0f).Float(3, 640.0f).Float(4, 480.0f); }

qn::sd::QNHandle Handle(uint64_t value) {
  qn::sd::QNHandle h;
  h.set_value(value);
  return h;
}

WireEncoder HandleBytes(uint64_t value) { return WireEncoder().Varint(1, value); }

qn::sd::QNCoordinateFrameUID FrameId(std::initializer_list<uint64_t> words) {
  qn::sd::QNCoordinateFrameUID id;
  for (uint64_t w : words) id.add_data(w);
  return id;
}

WireEncoder FrameIdBytes(std::initializer_list<uint64_t> words) {
  // An empty packed field is not written at all, so no words gives no bytes rather than a
  // zero-length field.
  if (words.size() == 0) return WireEncoder();
  return WireEncoder().PackedVarints(1, words);
}

}  // namespace schematest
