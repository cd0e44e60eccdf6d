// Template part of protoutils.h: the conversions whose shape depends on the target's type.
#pragma once

#include <algorithm>
#include <cstddef>

#include "logstream.h"

namespace ProtoUtils {

namespace guarded {
// The pairs that also take their output by pointer.
template <typename Source, typename Target>
inline constexpr bool kHasPointerForm = false;
template <>
inline constexpr bool kHasPointerForm<glm::quat, qn::math::QNQuaternionf> = true;
template <>
inline constexpr bool kHasPointerForm<glm::vec3, qn::math::QNVec3f> = true;
template <>
inline constexpr bool kHasPointerForm<qn::math::QNQuaternionf, glm::quat> = true;
template <>
inline constexpr bool kHasPointerForm<qn::math::QNVec3f, glm::vec3> = true;
template <>
inline constexpr bool kHasPointerForm<qn::ch::QuatChannelDataEvent, qn::math::QNQuaternionf> = true;
template <>
inline constexpr bool kHasPointerForm<qn::ch::Vec3ChannelDataEvent, qn::math::QNVec3f> = true;
template <>
inline constexpr bool kHasPointerForm<qn::sd::QNCoordinateFrameUID, ApiCoordinateFrameUID> = true;
}  // namespace guarded

// A missing output object is a caller error, not a condition to report and carry on from.
template <typename Source, typename Target>
requires guarded::kHasPointerForm<Source, Target>
void ConvertTo(const Source& source, Target* target) {
  QNCHECK(target != nullptr) << "output object missing";
  ConvertTo(source, *target);
}

// Every value in order, at most as many as the array holds (a projection holds 16).
template <size_t N>
void ConvertTo(const qn::math::QNMat4f& source, float (&target)[N]) {
  const size_t count = std::min<size_t>(N, static_cast<size_t>(source.values_size()));
  for (size_t i = 0; i < count; ++i) target[i] = source.values(static_cast<int>(i));
}

}  // namespace ProtoUtils
