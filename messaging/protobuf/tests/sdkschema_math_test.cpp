/*
 * Pins the math messages to their full type names, exact wire bytes, required-field rules and
 * cleared defaults. Each test builds a fully set message from the shared Full* builders or
 * FullRecti, then passes it to a schematest helper along with either WireEncoder-built bytes or a
 * list of mutations. Field numbers and wire types are compared byte for byte, so renumbering or
 * retyping a field in the schema makes these tests fail.
 */
#include <gtest/gtest.h>

#include "math.pb.h"
#include "schematest.h"
#include "sdkvalues.h"

namespace {

using namespace schematest;
using qn::math::QNMat4f;
using qn::math::QNQuaternionf;
using qn::math::QNRectf;
using qn::math::QNRecti;
using qn::math::QNTransform;
using qn::math::QNVec2f;
using qn::math::QNVec3f;

// Sets every field, with x at -1 and h at 0, so the golden bytes include both the sign-extended
// int32 form and an explicitly set zero.
QNRecti FullRecti() {
  QNRecti r;
  r.set_x(-1);
  r.set_y(2);
  r.set_w(300);
  r.set_h(0);
  return r;
}

TEST(SdkSchemaMathTest, TypeNames) {
  ExpectTypeNames({
      {QNVec2f::default_instance(), "qn.math.QNVec2f"},
      {QNVec3f::default_instance(), "qn.math.QNVec3f"},
      {QNQuaternionf::default_instance(), "qn.math.QNQuaternionf"},
      {QNTransform::default_instance(), "qn.math.QNTransform"},
      {QNMat4f::default_instance(), "qn.math.QNMat4f"},
      {QNRectf::default_instance(), "qn.math.QNRectf"},
      {QNRecti::default_instance(), "qn.math.QNRecti"},
  });
}

TEST(SdkSchemaMathTest, FullySetMessagesWriteTheirFieldsAsFloatsVarintsAndSubMessages) {
  QNVec2f v2;
  v2.set_x(1.0f);
  v2.set_y(-1.0f);
  {
    SCOPED_TRACE("QNVec2f");
    // x is expected under field 1 and y under field 2, in field-number order, with -1.0f kept
    // exactly as set.
    ExpectWireBytes(v2, WireEncoder().Float(1, 1.0f).Float(2, -1.0f).Bytes());
  }
  {
    SCOPED_TRACE("QNVec3f");
    ExpectWireBytes(FullVec3(), Vec3Bytes().Bytes());
  }
  {
    SCOPED_TRACE("QNQuaternionf");
    ExpectWireBytes(FullQuaternion(), QuaternionBytes().Bytes());
  }
  {
    // Rotation is field 1 although printers show the position first.
    SCOPED_TRACE("QNTransform");
    // Each sub-message is expected as its own nested record, built from the same Quaternion and
    // Vec3 encoders used when those messages stand alone.
    ExpectWireBytes(FullTransform(), WireEncoder().Message(1, QuaternionBytes()).Message(2, Vec3Bytes()).Bytes());
  }
  {
    SCOPED_TRACE("QNRectf");
    ExpectWireBytes(FullRectf(),
                    WireEncoder().Float(1, 10.0f).Float(2, 20.0f).Float(3, 640.0f).Float(4, 480.0f).Bytes());
  }
  {
    // int32, not sint32: -1 takes the ten-byte sign-extended form.
    SCOPED_TRACE("QNRecti");
    const std::string expected = WireEncoder().Varint(1, -1).Varint(2, 2).Varint(3, 300).Varint(4, 0).Bytes();
    ExpectWireBytes(FullRecti(), expected);
    // Worked size: field 1 holds -1 as a tag plus ten bytes (11), field 2 holds 2 in one byte (2),
    // field 3 holds 300 as AC 02 (3), and the explicitly set 0 still costs a tag plus one byte
    // (2), for 18 bytes in all.
    EXPECT_EQ(expected.size(), 11u + 2u + 3u + 2u);
  }
}

TEST(SdkSchemaMathTest, MatrixValuesAreOnePackedRun) {
  // The 66 bytes are one tag byte, one length byte and a 64-byte payload. The second byte is that
  // length, which shows that all values share a single length-delimited record rather than one
  // record each.
  const std::string expected = MatrixBytes().Bytes();
  ExpectWireBytes(FullMatrix(), expected);
  ASSERT_EQ(expected.size(), 66u);
  EXPECT_EQ(static_cast<unsigned char>(expected[1]), 64u);

  // A matrix with no values has nothing required and serializes to no bytes, so an empty matrix is
  // legal on the wire.
  const QNMat4f empty;
  EXPECT_TRUE(empty.IsInitialized());
  EXPECT_EQ(empty.SerializePartialAsString(), "");
}

TEST(SdkSchemaMathTest, RequiredFields) {
  // Each case clears one field of a fully set message, and the bool gives whether IsInitialized is
  // still expected, matching the direct checks at the end. Clearing w leaves it reading its 1.0
  // default but still fails the check, because presence counts, not value.
  ExpectRequiredFields<QNQuaternionf>(FullQuaternion(), {
      {"x dropped", [](QNQuaternionf& m) { m.clear_x(); }, false},
      {"y dropped", [](QNQuaternionf& m) { m.clear_y(); }, false},
      {"z dropped", [](QNQuaternionf& m) { m.clear_z(); }, false},
      {"w dropped although it reads 1.0", [](QNQuaternionf& m) { m.clear_w(); }, false},
  });
  // Required checks reach into sub-messages: a transform whose rotation lacks w is itself
  // uninitialized.
  ExpectRequiredFields<QNTransform>(FullTransform(), {
      {"rotation dropped", [](QNTransform& m) { m.clear_rotation(); }, false},
      {"position dropped", [](QNTransform& m) { m.clear_position(); }, false},
      {"rotation lacks w", [](QNTransform& m) { m.mutable_rotation()->clear_w(); }, false},
      {"position lacks z", [](QNTransform& m) { m.mutable_position()->clear_z(); }, false},
  });
  ExpectRequiredFields<QNVec3f>(FullVec3(), {
      {"x dropped", [](QNVec3f& m) { m.clear_x(); }, false},
      {"y dropped", [](QNVec3f& m) { m.clear_y(); }, false},
      {"z dropped", [](QNVec3f& m) { m.clear_z(); }, false},
  });
  ExpectRequiredFields<QNRectf>(FullRectf(), {
      {"x dropped", [](QNRectf& m) { m.clear_x(); }, false},
      {"h dropped", [](QNRectf& m) { m.clear_h(); }, false},
  });
  ExpectRequiredFields<QNRecti>(FullRecti(), {
      {"y dropped", [](QNRecti& m) { m.clear_y(); }, false},
      {"w dropped", [](QNRecti& m) { m.clear_w(); }, false},
  });
  // Values is repeated, so clearing it keeps the matrix initialized.
  ExpectRequiredFields<QNMat4f>(FullMatrix(), {
      {"no values", [](QNMat4f& m) { m.clear_values(); }, true},
  });
  // Setting y to 0.0f, the same as its default, is enough to meet the requirement.
  QNVec2f v2;
  v2.set_x(1.0f);
  EXPECT_FALSE(v2.IsInitialized());
  v2.set_y(0.0f);
  EXPECT_TRUE(v2.IsInitialized());
}

TEST(SdkSchemaMathTest, DefaultsAndClear) {
  // After Clear, x, y and z read 0, while w reads its declared 1.0 default without being marked
  // present.
  ExpectDefaultsAndClear<QNQuaternionf>(FullQuaternion(), [](const QNQuaternionf& q) {
    EXPECT_EQ(q.x(), 0.0f);
    EXPECT_EQ(q.y(), 0.0f);
    EXPECT_EQ(q.z(), 0.0f);
    EXPECT_EQ(q.w(), 1.0f);
    EXPECT_FALSE(q.has_w());
  });
  // A cleared transform has no sub-messages, yet reading through them still yields defaults, such
  // as rotation w of 1.0.
  ExpectDefaultsAndClear<QNTransform>(FullTransform(), [](const QNTransform& t) {
    EXPECT_FALSE(t.has_rotation());
    EXPECT_FALSE(t.has_position());
    EXPECT_EQ(t.rotation().w(), 1.0f);
    EXPECT_EQ(t.position().x(), 0.0f);
  });
  ExpectDefaultsAndClear<QNRecti>(FullRecti(), [](const QNRecti& r) {
    EXPECT_EQ(r.x(), 0);
    EXPECT_EQ(r.h(), 0);
  });
  ExpectDefaultsAndClear<QNMat4f>(FullMatrix(), [](const QNMat4f& m) { EXPECT_EQ(m.values_size(), 0); });

  // Calling mutable_rotation on an empty transform creates the sub-message and marks it present,
  // so using a mutable accessor only to read still changes has_rotation.
  QNTransform t;
  EXPECT_EQ(t.mutable_rotation()->w(), 1.0f);
  EXPECT_TRUE(t.has_rotation());
}

}  // namespace
