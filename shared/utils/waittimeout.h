#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

// Time-outs are counts of milliseconds. The largest value, and every value from 0xFFFFFFFF
// (the old 32-bit "infinite") upwards, waits without limit; a negative one does not wait.
constexpr int64_t kWaitForever = std::numeric_limits<int64_t>::max();
constexpr int64_t kWaitForeverThreshold = 0xFFFFFFFFLL;

inline bool IsWaitForever(int64_t timeoutMs) { return timeoutMs >= kWaitForeverThreshold; }

// The steady-clock moment a wait of `timeoutMs` ends; none for a wait without limit.
inline std::optional<std::chrono::steady_clock::time_point> WaitDeadline(int64_t timeoutMs) {
  if (IsWaitForever(timeoutMs)) return std::nullopt;
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// What is left of a wait, as poll() takes it: -1 for no limit, 0 once the deadline passed.
inline int PollTimeoutUntil(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return 0;
  return left > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(left);
}
