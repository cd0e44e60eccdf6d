// Conversions of the math messages (vectors, quaternions, transforms, matrices, frame ids),
// of configuration values to geometry, and of surface formats.
#include "protoutils.h"

#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "logger.h"
#include "logstream.h"

namespace {

// A 4x4 matrix message carries its values as one flat list of sixteen floats.
constexpr int kMatrixValueCount = 16;
// Degrees to radians as the configuration files have always been read: a float constant.
constexpr float kRadiansPerDegree = 0.017453292f;

}  // namespace

namespace ProtoUtils {

// Components are copied by name, not by position, so glm's storage order and its w-first
// constructor play no part here; the same holds for every quaternion overload below.
void ConvertTo(const glm::quat& source, qn::math::QNQuaternionf& target) {
  target.set_x(source.x);
  target.set_y(source.y);
  target.set_z(source.z);
  target.set_w(source.w);
}

void ConvertTo(const ApiQuaternionf& source, qn::math::QNQuaternionf& target) {
  target.set_x(source.x);
  target.set_y(source.y);
  target.set_z(source.z);
  target.set_w(source.w);
}

void ConvertTo(const glm::vec3& source, qn::math::QNVec3f& target) {
  target.set_x(source.x);
  target.set_y(source.y);
  target.set_z(source.z);
}

void ConvertTo(const ApiVec3f& source, qn::math::QNVec3f& target) {
  target.set_x(source.x);
  target.set_y(source.y);
  target.set_z(source.z);
}

void ConvertTo(const qn::math::QNQuaternionf& source, glm::quat& target) {
  target.x = source.x();
  target.y = source.y();
  target.z = source.z();
  target.w = source.w();
}

void ConvertTo(const qn::math::QNQuaternionf& source, ApiQuaternionf& target) {
  target.x = source.x();
  target.y = source.y();
  target.z = source.z();
  target.w = source.w();
}

void ConvertTo(const qn::math::QNVec3f& source, glm::vec3& target) {
  target.x = source.x();
  target.y = source.y();
  target.z = source.z();
}

void ConvertTo(const qn::math::QNVec3f& source, ApiVec3f& target) {
  target.x = source.x();
  target.y = source.y();
  target.z = source.z();
}

void ConvertTo(const qn::ch::QuatChannelDataEvent& source, qn::math::QNQuaternionf& target) {
  target.set_x(source.x());
  target.set_y(source.y());
  target.set_z(source.z());
  target.set_w(source.w());
}

void ConvertTo(const qn::ch::Vec3ChannelDataEvent& source, qn::math::QNVec3f& target) {
  target.set_x(source.x());
  target.set_y(source.y());
  target.set_z(source.z());
}

// An identifier message with fewer than two entries gives 0 for each missing one, and entries past
// the second are ignored.
void ConvertTo(const qn::sd::QNCoordinateFrameUID& source, ApiCoordinateFrameUID& target) {
  target.data[0] = source.data_size() > 0 ? source.data(0) : 0;
  target.data[1] = source.data_size() > 1 ? source.data(1) : 0;
}

// The list is cleared first so the message ends with exactly two entries rather than appending to
// what it held.
void ConvertTo(const ApiCoordinateFrameUID& source, qn::sd::QNCoordinateFrameUID& target) {
  target.clear_data();
  target.add_data(source.data[0]);
  target.add_data(source.data[1]);
}

// Values are appended after any the message already holds, so only an empty matrix message ends
// with exactly sixteen.
void ConvertTo(const float (&source)[16], qn::math::QNMat4f& target) {
  for (const float value : source) target.add_values(value);
}

void ConvertTo(const qn::math::QNMat4f& source, glm::mat4& target) {
  // The message's indexed access would read past a short list in a build without its own
  // checks, so the contract is checked here, the same in every build.
  QNCHECK(source.values_size() >= kMatrixValueCount)
      << "a matrix message holds " << source.values_size() << " values, not " << kMatrixValueCount;
  // glm indexes a matrix column first, so the flat list is read as four consecutive columns: i = 6
  // gives target[1][2], the third row of the second column.
  for (int i = 0; i < kMatrixValueCount; ++i) target[i / 4][i % 4] = source.values(i);
}

// Only position and rotation are carried; each goes through its own overload above.
void ConvertTo(const ApiTransform& source, qn::math::QNTransform& target) {
  ConvertTo(source.position, *target.mutable_position());
  ConvertTo(source.rotation, *target.mutable_rotation());
}

void ConvertTo(const qn::math::QNTransform& source, ApiTransform& target) {
  ConvertTo(source.position(), target.position);
  ConvertTo(source.rotation(), target.rotation);
}

void ConvertTo(const qn::ch::TransformChannelDataEvent& source, ApiTransform& target) {
  ConvertTo(source.transform(), target);
}

}  // namespace ProtoUtils

namespace ProtoUtilsDetail {

namespace {

// The entries of a float or integer list, as floats; false for any other kind of value.
bool GetListEntries(const qn::cfg::Variant& source, std::vector<float>& entries) {
  // Integer lists become floats too; beyond 2^24 precision is lost, so 16777217 reads as 16777216.
  if (source.value_case() == qn::cfg::Variant::kFloatListValue) {
    entries.assign(source.float_list_value().values().begin(), source.float_list_value().values().end());
    return true;
  }
  if (source.value_case() == qn::cfg::Variant::kIntegerListValue) {
    // The caller's vector may hold entries from before, and push_back would otherwise add to them.
    entries.clear();
    for (const int64_t value : source.integer_list_value().values()) entries.push_back(static_cast<float>(value));
    return true;
  }
  return false;
}

// The value of a float or 64-bit integer, as a float; false for any other kind of value.
bool GetNumber(const qn::cfg::Variant& source, float& number) {
  if (source.value_case() == qn::cfg::Variant::kFloatValue) {
    number = source.float_value();
    return true;
  }
  if (source.value_case() == qn::cfg::Variant::kIntegerValue) {
    number = static_cast<float>(source.integer_value());
    return true;
  }
  return false;
}

}  // namespace

void ConvertTo(const qn::cfg::Variant& source, glm::quat& target) {
  std::vector<float> entries;
  if (GetListEntries(source, entries)) {
    // glm's four-float constructor takes w first, so the list [1, 0, 0, 0] gives the identity
    // rotation.
    if (entries.size() == 4) {
      target = glm::quat(entries[0], entries[1], entries[2], entries[3]);
      return;
    }
    // Three entries are Euler angles in degrees: [0, 90, 0] becomes radians (0, 1.5708, 0), a
    // quarter turn about y, built by glm's Euler-angle constructor.
    if (entries.size() == 3) {
      const glm::vec3 radians(entries[0] * kRadiansPerDegree, entries[1] * kRadiansPerDegree,
                              entries[2] * kRadiansPerDegree);
      target = glm::quat(radians);
      return;
    }
  }
  // On a list of another length, or a value of another kind, the target is left as it was.
  QNLOG_WARNING("no matching quaternion definition in configuration setting message");
}

void ConvertTo(const qn::cfg::Variant& source, glm::vec3& target) {
  float number = 0.0f;
  if (GetNumber(source, number)) {
    // A single number fills all three components: 2 gives (2, 2, 2).
    target = glm::vec3(number);
    return;
  }
  std::vector<float> entries;
  // Lists longer than three use their first three entries; a shorter list falls through to the
  // warning.
  if (GetListEntries(source, entries) && entries.size() >= 3) {
    target = glm::vec3(entries[0], entries[1], entries[2]);
    return;
  }
  QNLOG_WARNING("no matching vector 3 definition in configuration setting message");
}

void ConvertTo(const qn::cfg::Variant& source, glm::vec4& target) {
  float number = 0.0f;
  if (GetNumber(source, number)) {
    target = glm::vec4(number);
    return;
  }
  std::vector<float> entries;
  if (GetListEntries(source, entries) && entries.size() >= 3) {
    // A three-entry list gets w = 1, so [0.5, 0.5, 0.5] gives (0.5, 0.5, 0.5, 1); entries past the
    // fourth are ignored.
    target = glm::vec4(entries[0], entries[1], entries[2], entries.size() == 3 ? 1.0f : entries[3]);
    return;
  }
  QNLOG_WARNING("no matching vector 3 or 4 definition in configuration setting message");
}

bool ConvertToChecked(ApiSurfaceFormat source, qn::sd::SurfaceFormat& target) {
  // The sentinel is not a real format and is mapped before the validity check, which would
  // otherwise reject it.
  if (source == ApiSurfaceFormat_Ensure32Bits) {
    target = qn::sd::SURFACE_FORMAT_0;
    return true;
  }
  if (!qn::sd::SurfaceFormat_IsValid(source)) {
    QNLOG_ERROR("Unhandled surface format");
    return false;
  }
  // The cast keeps the number, so a format converts correctly only where both enumerations give it
  // the same value.
  target = static_cast<qn::sd::SurfaceFormat>(source);
  return true;
}

bool ConvertToChecked(qn::sd::SurfaceFormat source, ApiSurfaceFormat& target) {
  // On false the target is left unchanged and only an error is logged.
  if (!qn::sd::SurfaceFormat_IsValid(source)) {
    QNLOG_ERROR("Unhandled surface format");
    return false;
  }
  target = static_cast<ApiSurfaceFormat>(source);
  return true;
}

}  // namespace ProtoUtilsDetail
