// Conversions of the math messages, configuration values and surface formats.
#include "protoutils.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "logrecorder.h"

namespace {

// A regular expression, not literal text: EXPECT_DEATH matches its pattern as a regex, so the
// asterisks and parentheses of the abort banner are escaped.
constexpr char kCheckFailed[] = "\\*\\*\\*\\* CHECK FAILED \\(aborting\\) \\*\\*\\*\\* ";

// Requires each field to be explicitly present, not merely equal, so a converter that skipped
// writing a zero field still fails here.
void ExpectQuaternion(const qn::math::QNQuaternionf& q, float x, float y, float z, float w) {
  EXPECT_TRUE(q.has_x() && q.has_y() && q.has_z() && q.has_w());
  EXPECT_EQ(q.x(), x);
  EXPECT_EQ(q.y(), y);
  EXPECT_EQ(q.z(), z);
  EXPECT_EQ(q.w(), w);
}

void ExpectVector(const qn::math::QNVec3f& v, float x, float y, float z) {
  EXPECT_TRUE(v.has_x() && v.has_y() && v.has_z());
  EXPECT_EQ(v.x(), x);
  EXPECT_EQ(v.y(), y);
  EXPECT_EQ(v.z(), z);
}

// Sets all four fields so that each conversion out of a message reads explicit values rather than
// message defaults.
qn::math::QNQuaternionf MakeQuaternion(float x, float y, float z, float w) {
  qn::math::QNQuaternionf q;
  q.set_x(x);
  q.set_y(y);
  q.set_z(z);
  q.set_w(w);
  return q;
}

qn::math::QNVec3f MakeVector(float x, float y, float z) {
  qn::math::QNVec3f v;
  v.set_x(x);
  v.set_y(y);
  v.set_z(z);
  return v;
}

TEST(ProtoUtilsTest, QuaternionsAndVectorsIntoMessagesSetEveryField) {
  qn::math::QNQuaternionf fromGlm;
  ProtoUtils::ConvertTo(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), fromGlm);  // glm takes w first
  // The identity quaternion lands as w 1, and the three zero fields must still be written as
  // present.
  ExpectQuaternion(fromGlm, 0.0f, 0.0f, 0.0f, 1.0f);

  qn::math::QNQuaternionf fromPointerForm;
  ProtoUtils::ConvertTo(glm::quat(4.0f, 1.0f, 2.0f, 3.0f), &fromPointerForm);
  // glm order (w 4, x 1, y 2, z 3) becomes message order 1, 2, 3, 4, so the pointer overload
  // reorders the same way as the reference one.
  ExpectQuaternion(fromPointerForm, 1.0f, 2.0f, 3.0f, 4.0f);

  qn::math::QNQuaternionf fromRecord;
  // The record is copied field for field, so its brace order is expected to match x, y, z, w.
  ProtoUtils::ConvertTo(ApiQuaternionf{5.0f, 6.0f, 7.0f, 8.0f}, fromRecord);
  ExpectQuaternion(fromRecord, 5.0f, 6.0f, 7.0f, 8.0f);

  qn::math::QNVec3f vector;
  ProtoUtils::ConvertTo(glm::vec3(1.0f, -2.0f, 3.5f), &vector);
  ExpectVector(vector, 1.0f, -2.0f, 3.5f);
  // Reuses the message written above, so this checks that a second conversion overwrites every
  // field.
  ProtoUtils::ConvertTo(ApiVec3f{4.0f, 5.0f, 6.0f}, vector);
  ExpectVector(vector, 4.0f, 5.0f, 6.0f);
}

TEST(ProtoUtilsTest, QuaternionsAndVectorsOutOfMessages) {
  glm::quat q;
  ProtoUtils::ConvertTo(MakeQuaternion(1.0f, 2.0f, 3.0f, 4.0f), q);
  // Message x 1, y 2, z 3, w 4 must come back as glm (w 4, x 1, y 2, z 3).
  EXPECT_EQ(q, glm::quat(4.0f, 1.0f, 2.0f, 3.0f));
  // An empty message reads as its defaults: w 1, the rest 0.
  ProtoUtils::ConvertTo(qn::math::QNQuaternionf(), &q);
  EXPECT_EQ(q, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

  // Value-initialised to zeros, so the 1 and 4 checked below can only come from the conversion.
  ApiQuaternionf record{};
  ProtoUtils::ConvertTo(MakeQuaternion(1.0f, 2.0f, 3.0f, 4.0f), record);
  EXPECT_EQ(record.x, 1.0f);
  EXPECT_EQ(record.w, 4.0f);

  glm::vec3 v;
  ProtoUtils::ConvertTo(MakeVector(1.0f, 2.0f, 3.0f), &v);
  EXPECT_EQ(v, glm::vec3(1.0f, 2.0f, 3.0f));
  ApiVec3f vectorRecord;
  ProtoUtils::ConvertTo(MakeVector(7.0f, 8.0f, 9.0f), vectorRecord);
  EXPECT_EQ(vectorRecord.x, 7.0f);
  EXPECT_EQ(vectorRecord.y, 8.0f);
  EXPECT_EQ(vectorRecord.z, 9.0f);
}

TEST(ProtoUtilsTest, ChannelEventsIntoMathMessages) {
  qn::ch::QuatChannelDataEvent quatEvent;
  qn::math::QNQuaternionf q;
  // A fresh event has nothing set, yet the result is the identity with all four fields present, so
  // unset event fields are read through their defaults.
  ProtoUtils::ConvertTo(quatEvent, q);
  ExpectQuaternion(q, 0.0f, 0.0f, 0.0f, 1.0f);
  quatEvent.set_x(0.5f);
  quatEvent.set_w(0.25f);
  ProtoUtils::ConvertTo(quatEvent, &q);
  // Only x and w were set on the event; y and z still arrive as present zeros.
  ExpectQuaternion(q, 0.5f, 0.0f, 0.0f, 0.25f);

  qn::ch::Vec3ChannelDataEvent vecEvent;
  vecEvent.set_x(1.0f);
  vecEvent.set_z(3.0f);
  qn::math::QNVec3f v;
  ProtoUtils::ConvertTo(vecEvent, &v);
  // The unset y is carried across as a present 0.
  ExpectVector(v, 1.0f, 0.0f, 3.0f);
}

TEST(ProtoUtilsTest, FrameIdsTakeTheFirstTwoValuesAndZeroForMissingOnes) {
  struct FrameCase {
    std::vector<uint64_t> data;
    uint64_t first;
    uint64_t second;
  };
  // Covers no values, one value, exactly two, and more than two with the largest uint64 to show it
  // passes through without truncation and that a third value is ignored.
  const FrameCase cases[] = {
      {{}, 0, 0},
      {{42}, 42, 0},
      {{1, 2}, 1, 2},
      {{UINT64_MAX, 5, 9}, UINT64_MAX, 5},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.data));
    qn::sd::QNCoordinateFrameUID message;
    for (const uint64_t value : c.data) message.add_data(value);
    ApiCoordinateFrameUID id;
    // Pre-filled with 77 so that a converter leaving a missing slot alone would be caught; missing
    // slots must be set to 0.
    id.data[0] = id.data[1] = 77;
    ProtoUtils::ConvertTo(message, &id);
    EXPECT_EQ(id.data[0], c.first);
    EXPECT_EQ(id.data[1], c.second);
  }
}

TEST(ProtoUtilsTest, FrameIdIntoAMessageReplacesItsValues) {
  qn::sd::QNCoordinateFrameUID message;
  message.add_data(9);
  message.add_data(8);
  message.add_data(7);
  ApiCoordinateFrameUID id;
  id.data[0] = 1;
  id.data[1] = 2;
  // The message held three values and must end with exactly two, so conversion clears before
  // writing instead of appending.
  ProtoUtils::ConvertTo(id, message);
  ASSERT_EQ(message.data_size(), 2);
  EXPECT_EQ(message.data(0), 1u);
  EXPECT_EQ(message.data(1), 2u);
}

TEST(ProtoUtilsTest, MatrixValuesAppendAndLandColumnByColumn) {
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i);
  qn::math::QNMat4f message;
  // Passing the same array twice grows the message to 32 values: this form appends rather than
  // replacing.
  ProtoUtils::ConvertTo(values, message);
  ASSERT_EQ(message.values_size(), 16);
  ProtoUtils::ConvertTo(values, message);
  EXPECT_EQ(message.values_size(), 32);

  glm::mat4 matrix(0.0f);
  // Only the first 16 of the 32 values are used, filled column by column.
  ProtoUtils::ConvertTo(message, matrix);
  EXPECT_EQ(matrix[1][0], 4.0f);  // value 4: column 1, row 0
  // Value i goes to column i / 4, row i % 4; for example value 6 lands in column 1, row 2.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix[i / 4][i % 4], static_cast<float>(i)) << i;
}

TEST(ProtoUtilsTest, MatrixIntoFloatArraysStopsAtTheShorterOfBoth) {
  qn::math::QNMat4f message;
  // Twenty values, 1 to 20, so both destinations below are shorter than the message.
  for (int i = 0; i < 20; ++i) message.add_values(static_cast<float>(i + 1));
  float projection[16] = {};
  ProtoUtils::ConvertTo(message, projection);
  EXPECT_EQ(projection[15], 16.0f);
  float small[4] = {};
  // The four-element array receives only 1 through 4: the copy stops at the destination's length.
  ProtoUtils::ConvertTo(message, small);
  EXPECT_EQ(small[3], 4.0f);

  qn::math::QNMat4f shortMessage;
  shortMessage.add_values(1.0f);
  shortMessage.add_values(2.0f);
  float untouched[16];
  for (float& value : untouched) value = -1.0f;
  // With two values only the first two slots are written; slots from index 2 keep their -1.
  ProtoUtils::ConvertTo(shortMessage, untouched);
  EXPECT_EQ(untouched[1], 2.0f);
  EXPECT_EQ(untouched[2], -1.0f);
}

TEST(ProtoUtilsTest, TransformsCarryPositionAndRotation) {
  ApiTransform record;
  record.position = {1.0f, 2.0f, 3.0f};
  // In x, y, z, w order this is y 1 with w 0, a half turn about y; the zero w checks that a
  // present zero is carried rather than replaced by the identity default.
  record.rotation = {0.0f, 1.0f, 0.0f, 0.0f};
  qn::math::QNTransform message;
  ProtoUtils::ConvertTo(record, message);
  ExpectVector(message.position(), 1.0f, 2.0f, 3.0f);
  ExpectQuaternion(message.rotation(), 0.0f, 1.0f, 0.0f, 0.0f);

  ApiTransform back;
  ProtoUtils::ConvertTo(message, back);
  EXPECT_EQ(back.position.z, 3.0f);
  EXPECT_EQ(back.rotation.y, 1.0f);
  EXPECT_EQ(back.rotation.w, 0.0f);

  qn::ch::TransformChannelDataEvent event;
  *event.mutable_transform() = message;
  ApiTransform pose;
  ProtoUtils::ConvertTo(event, pose);
  EXPECT_EQ(pose.position.x, 1.0f);
  EXPECT_EQ(pose.rotation.y, 1.0f);

  // An absent transform reads as the defaults: no offset, the identity rotation.
  ProtoUtils::ConvertTo(qn::ch::TransformChannelDataEvent(), pose);
  // pose still held position x 1 and rotation y 1 from the previous conversion, so these checks
  // show that every field is overwritten.
  EXPECT_EQ(pose.position.x, 0.0f);
  EXPECT_EQ(pose.rotation.y, 0.0f);
  EXPECT_EQ(pose.rotation.w, 1.0f);
}

using ProtoUtilsDeathTest = ::testing::Test;

// The DeathTest suffix makes googletest run these tests before the others, because each death
// statement forks a child process.
TEST_F(ProtoUtilsDeathTest, GuardedFormsWithoutAnOutputObjectEndTheProcess) {
  // Each null pointer is cast to the exact pointer type so that overload resolution picks the
  // guarded pointer overload rather than the reference form.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"glm quaternion", [] { ProtoUtils::ConvertTo(glm::quat(), static_cast<qn::math::QNQuaternionf*>(nullptr)); }},
      {"glm vector", [] { ProtoUtils::ConvertTo(glm::vec3(), static_cast<qn::math::QNVec3f*>(nullptr)); }},
      {"quaternion message",
       [] { ProtoUtils::ConvertTo(qn::math::QNQuaternionf(), static_cast<glm::quat*>(nullptr)); }},
      {"vector message", [] { ProtoUtils::ConvertTo(qn::math::QNVec3f(), static_cast<glm::vec3*>(nullptr)); }},
      {"quaternion event",
       [] { ProtoUtils::ConvertTo(qn::ch::QuatChannelDataEvent(), static_cast<qn::math::QNQuaternionf*>(nullptr)); }},
      {"vector event",
       [] { ProtoUtils::ConvertTo(qn::ch::Vec3ChannelDataEvent(), static_cast<qn::math::QNVec3f*>(nullptr)); }},
      {"frame id",
       [] { ProtoUtils::ConvertTo(qn::sd::QNCoordinateFrameUID(), static_cast<ApiCoordinateFrameUID*>(nullptr)); }},
  };
  for (const auto& [name, convert] : cases) {
    SCOPED_TRACE(name);
    // Runs in a child process; the parent only checks that the child died and printed the check
    // banner.
    EXPECT_DEATH(convert(), kCheckFailed);
    // In this second child, EchoRecordFunctions runs first, and the output must then name
    // ProtoUtils::ConvertTo as the failing function.
    EXPECT_DEATH(
        {
          EchoRecordFunctions();
          convert();
        },
        "function=ProtoUtils::ConvertTo\n");
  }
}

TEST_F(ProtoUtilsDeathTest, AShortMatrixMessageCannotBecomeAGlmMatrix) {
  qn::math::QNMat4f message;
  // One value short of the 16 a 4x4 matrix needs; unlike the float array forms, the glm form
  // refuses a short message and aborts, reporting the count it found.
  for (int i = 0; i < 15; ++i) message.add_values(1.0f);
  glm::mat4 matrix;
  EXPECT_DEATH(ProtoUtils::ConvertTo(message, matrix), std::string(kCheckFailed) + "a matrix message holds 15 values");
}

qn::cfg::Variant FloatList(std::initializer_list<float> values) {
  qn::cfg::Variant variant;
  // With no values the loop body never runs, so no list is created and the variant is left unset;
  // the "empty list" case below therefore behaves like an empty Variant.
  for (const float value : values) variant.mutable_float_list_value()->add_values(value);
  return variant;
}

qn::cfg::Variant IntegerList(std::initializer_list<int64_t> values) {
  qn::cfg::Variant variant;
  for (const int64_t value : values) variant.mutable_integer_list_value()->add_values(value);
  return variant;
}

qn::cfg::Variant FloatValue(float value) {
  qn::cfg::Variant variant;
  variant.set_float_value(value);
  return variant;
}

qn::cfg::Variant IntegerValue(int64_t value) {
  qn::cfg::Variant variant;
  variant.set_integer_value(value);
  return variant;
}

qn::cfg::Variant StringValue(const char* value) {
  qn::cfg::Variant variant;
  variant.set_string_value(value);
  return variant;
}

// The warning a refused conversion leaves, or none.
std::string OnlyWarning(const ScopedLogRecorder& recorder) {
  const auto entries = recorder.Entries();
  // An empty string stands for "no warning", which is how the tables below mark accepted
  // conversions.
  if (entries.empty()) return "";
  // More than one entry fails the test, but the first message is still returned so that the table
  // comparison also reports it.
  EXPECT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LOG_WARNING);
  EXPECT_EQ(entries[0].function, "ProtoUtilsDetail::ConvertTo");
  return entries[0].message;
}

constexpr char kNoQuaternion[] = "no matching quaternion definition in configuration setting message";
constexpr char kNoVector3[] = "no matching vector 3 definition in configuration setting message";
// The exact texts each refused conversion must log; vec4 targets use the "3 or 4" wording.
constexpr char kNoVector4[] = "no matching vector 3 or 4 definition in configuration setting message";

TEST(ProtoUtilsDetailTest, ConfigurationValuesToQuaternions) {
  const glm::quat untouched(0.5f, 0.5f, 0.5f, 0.5f);
  // Expected result of the three-entry cases: 90 degrees about x.
  const glm::quat quarterTurnAboutX = glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
  struct QuaternionCase {
    const char* name;
    qn::cfg::Variant value;
    glm::quat expected;
    const char* warning;
  };
  // Four entries read as w, x, y, z and three as angles in degrees, from either float or integer
  // lists; any other length, scalars, text or an unset value are refused with the same warning.
  const QuaternionCase cases[] = {
      {"w x y z", FloatList({1, 0, 0, 0}), glm::quat(1, 0, 0, 0), ""},
      {"integer w x y z", IntegerList({0, 1, 0, 0}), glm::quat(0, 1, 0, 0), ""},
      {"degrees about x", FloatList({90, 0, 0}), quarterTurnAboutX, ""},
      {"integer degrees", IntegerList({90, 0, 0}), quarterTurnAboutX, ""},
      {"two entries", FloatList({1, 2}), untouched, kNoQuaternion},
      {"five entries", FloatList({1, 2, 3, 4, 5}), untouched, kNoQuaternion},
      {"float", FloatValue(1), untouched, kNoQuaternion},
      {"integer", IntegerValue(1), untouched, kNoQuaternion},
      {"text", StringValue("1 0 0 0"), untouched, kNoQuaternion},
      {"no value", qn::cfg::Variant(), untouched, kNoQuaternion},
  };
  for (const QuaternionCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedLogRecorder recorder;
    // Starts from a non-identity value so that a refused conversion is seen to leave the
    // quaternion unchanged.
    glm::quat q = untouched;
    ProtoUtilsDetail::ConvertTo(c.value, q);
    // Compared within a tolerance because the angle cases go through trigonometry and are not
    // exact.
    EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
    EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
    EXPECT_EQ(OnlyWarning(recorder), c.warning);
  }
}

TEST(ProtoUtilsDetailTest, ConfigurationValuesToVectors) {
  const glm::vec4 untouched(-1.0f, -2.0f, -3.0f, -4.0f);
  struct VectorCase {
    const char* name;
    qn::cfg::Variant value;
    glm::vec3 expected3;
    const char* warning3;
    glm::vec4 expected4;
    const char* warning4;
  };
  // A scalar fills every component; lists use their first three or four entries, a vec4 built from
  // three entries gets w 1, and lists shorter than three or text are refused.
  const VectorCase cases[] = {
      {"float", FloatValue(2.5f), glm::vec3(2.5f), "", glm::vec4(2.5f), ""},
      {"integer", IntegerValue(-3), glm::vec3(-3.0f), "", glm::vec4(-3.0f), ""},
      {"three entries", FloatList({1, 2, 3}), glm::vec3(1, 2, 3), "", glm::vec4(1, 2, 3, 1), ""},
      {"four entries", FloatList({1, 2, 3, 4}), glm::vec3(1, 2, 3), "", glm::vec4(1, 2, 3, 4), ""},
      {"five entries", IntegerList({1, 2, 3, 4, 5}), glm::vec3(1, 2, 3), "", glm::vec4(1, 2, 3, 4), ""},
      {"two entries", FloatList({1, 2}), glm::vec3(untouched), kNoVector3, untouched, kNoVector4},
      {"empty list", FloatList({}), glm::vec3(untouched), kNoVector3, untouched, kNoVector4},
      {"text", StringValue("1"), glm::vec3(untouched), kNoVector3, untouched, kNoVector4},
  };
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ScopedLogRecorder recorder;
      // Built from the first three components of untouched, so a refused vec3 must still equal
      // (-1, -2, -3).
      glm::vec3 v(untouched);
      ProtoUtilsDetail::ConvertTo(c.value, v);
      EXPECT_EQ(v, c.expected3);
      EXPECT_EQ(OnlyWarning(recorder), c.warning3);
    }
    ScopedLogRecorder recorder;
    glm::vec4 v = untouched;
    ProtoUtilsDetail::ConvertTo(c.value, v);
    EXPECT_EQ(v, c.expected4);
    EXPECT_EQ(OnlyWarning(recorder), c.warning4);
  }
}

TEST(ProtoUtilsDetailTest, SurfaceFormatsBothWays) {
  struct FromPlatformCase {
    int32_t platform;
    bool converts;
    int expected;
  };
  // Platform values 0 to 7 map to the same number, the largest int32 is accepted and yields 0, and
  // 8 and -1 are refused, leaving the preset format and one log entry.
  const FromPlatformCase fromPlatform[] = {
      {0, true, 0}, {3, true, 3}, {7, true, 7}, {2147483647, true, 0}, {8, false, 5}, {-1, false, 5},
  };
  for (const FromPlatformCase& c : fromPlatform) {
    SCOPED_TRACE(c.platform);
    ScopedLogRecorder recorder;
    // Preset to format 5 so that a refusal is seen to leave the output unchanged.
    qn::sd::SurfaceFormat format = qn::sd::SURFACE_FORMAT_5;
    EXPECT_EQ(ProtoUtilsDetail::ConvertToChecked(static_cast<ApiSurfaceFormat>(c.platform), format), c.converts);
    EXPECT_EQ(format, c.expected);
    EXPECT_EQ(recorder.Entries().size(), c.converts ? 0u : 1u);
    if (!c.converts) {
      EXPECT_EQ(recorder.Entries()[0].message, "Unhandled surface format");
    }
  }

  // 8 and -1 lie outside the 0 to 7 range the checked conversion accepts.
  const int toPlatform[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, -1};
  for (const int value : toPlatform) {
    SCOPED_TRACE(value);
    ScopedLogRecorder recorder;
    // Preset to a sentinel so that an invalid value is seen to leave the platform format
    // unchanged.
    ApiSurfaceFormat platform = ApiSurfaceFormat_Ensure32Bits;
    const bool valid = value >= 0 && value <= 7;
    EXPECT_EQ(ProtoUtilsDetail::ConvertToChecked(static_cast<qn::sd::SurfaceFormat>(value), platform), valid);
    EXPECT_EQ(platform, valid ? value : ApiSurfaceFormat_Ensure32Bits);
    // ASSERT rather than EXPECT, so the entry is only indexed below when exactly one was logged.
    ASSERT_EQ(recorder.Entries().size(), valid ? 0u : 1u);
    if (!valid) {
      EXPECT_EQ(recorder.Entries()[0].level, LOG_ERROR);
      EXPECT_EQ(recorder.Entries()[0].message, "Unhandled surface format");
    }
  }
}

}  // namespace
