/*
 * Converts one device's statistics between the protobuf StatsCollection and the id-keyed
 * StatsMaps, keeps running counters in those maps, and turns each entry into the seven text cells
 * of a table row. StatsToMaps fills the maps from a reply and MapsToStats writes them back.
 * AddCounterValue and SetCounterValue both go through RecordSample, so sample count, min, max and
 * last follow the same rules. CounterRow and TimerRow format through StringPrintf; timer values
 * are converted from nanoseconds to milliseconds in single precision.
 */
#include "statsmaps.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

#include "stats.pb.h"

namespace {

// Single precision, as the statistics have always been shown.
constexpr float kNanosecondsToMilliseconds = 1e-6f;

// The samples come from a server: zero (or a negative count) must not divide.
float Average(int64_t total, int32_t samples) {
  // For example, total 10 over 4 samples gives 2.5, while 0 samples gives 0.
  return samples > 0 ? static_cast<float>(total) / static_cast<float>(samples) : 0.0f;
}

// %f prints six decimals, so 1500000 ns becomes "1.500000".
std::string Milliseconds(float nanoseconds) { return StringPrintf("%f", nanoseconds * kNanosecondsToMilliseconds); }

int64_t SaturatingAdd(int64_t total, int32_t value) {
  // The test runs before the addition so no signed overflow can happen: with total at max − 1 and
  // value 5, the first condition holds and the total stays at max.
  if (value > 0 && total > std::numeric_limits<int64_t>::max() - value) return std::numeric_limits<int64_t>::max();
  if (value < 0 && total < std::numeric_limits<int64_t>::min() - value) return std::numeric_limits<int64_t>::min();
  return total + value;
}

void RecordSample(CounterValue& entry, int32_t value) {
  // A fresh or reset entry, or one given a non-positive count by StatsToMaps, takes its first
  // value as both min and max instead of comparing it with the zeroes.
  if (entry.samples <= 0) {
    entry.min = value;
    entry.max = value;
    entry.samples = 1;
  } else {
    if (value < entry.min) entry.min = value;
    if (value > entry.max) entry.max = value;
    // The count stops at the int32 maximum instead of wrapping, while min, max and last still
    // follow each value.
    if (entry.samples < std::numeric_limits<int32_t>::max()) ++entry.samples;
  }
  entry.last = value;
}

}  // namespace

int32_t StatsMaps::AddCounterValue(uint32_t id, int32_t value) {
  CounterValue& entry = GetCounter(id);
  entry.total = SaturatingAdd(entry.total, value);
  RecordSample(entry, value);
  return entry.samples;
}

int32_t StatsMaps::SetCounterValue(uint32_t id, int32_t value) {
  CounterValue& entry = GetCounter(id);
  // Set replaces the total but still counts as a sample: Add 3 then Set 7 leaves total 7, samples
  // 2, min 3, max 7, last 7.
  entry.total = value;
  RecordSample(entry, value);
  return entry.samples;
}

void StatsMaps::ResetCounter(uint32_t id) {
  CounterValue& entry = GetCounter(id);
  // Only the name is kept. GetCounter creates a missing id, so resetting an unknown id adds an
  // empty entry.
  entry = CounterValue{entry.name};
}

void StatsMaps::ResetTimer(uint32_t id) {
  TimerValue& entry = GetTimer(id);
  entry = TimerValue{entry.name};
}

// Values are copied exactly as the server sent them, including a zero or negative sample count;
// Average and RecordSample cope with those later.
void StatsToMaps(StatsMaps& maps, const qn::st::StatsCollection& stats) {
  maps.counters.clear();
  maps.timers.clear();
  for (const qn::st::CounterData& counter : stats.counters()) {
    maps.counters.try_emplace(counter.id(), CounterValue{counter.name(), counter.total(), counter.samples(),
                                                         counter.min(), counter.max(), counter.last()});
  }
  for (const qn::st::TimerData& timer : stats.timers()) {
    maps.timers.try_emplace(timer.id(), TimerValue{timer.name(), timer.total(), timer.samples(), timer.min(),
                                                   timer.max(), timer.last()});
  }
}

void MapsToStats(const StatsMaps& maps, qn::st::StatsCollection& stats) {
  // Clear drops whatever the collection already held, so the output reflects only the maps.
  stats.Clear();
  for (const auto& [id, value] : maps.counters) {
    qn::st::CounterData* counter = stats.add_counters();
    counter->set_name(value.name);
    counter->set_id(id);
    counter->set_total(value.total);
    counter->set_samples(value.samples);
    counter->set_min(value.min);
    counter->set_max(value.max);
    counter->set_last(value.last);
  }
  for (const auto& [id, value] : maps.timers) {
    qn::st::TimerData* timer = stats.add_timers();
    timer->set_name(value.name);
    timer->set_id(id);
    timer->set_total(value.total);
    timer->set_samples(value.samples);
    timer->set_min(value.min);
    timer->set_max(value.max);
    timer->set_last(value.last);
  }
}

// The id is not shown. The total prints in full 64-bit digits and the average with six decimals.
std::vector<std::string> CounterRow(uint32_t /*id*/, const CounterValue& value) {
  return {value.name,
          std::to_string(value.total),
          std::to_string(value.samples),
          StringPrintf("%f", Average(value.total, value.samples)),
          std::to_string(value.min),
          std::to_string(value.max),
          std::to_string(value.last)};
}

// Each value is narrowed to float before scaling, so large nanosecond totals keep only about seven
// significant digits. For example, total 3000000 over 2 samples averages "1.500000".
std::vector<std::string> TimerRow(uint32_t /*id*/, const TimerValue& value) {
  return {value.name,
          Milliseconds(static_cast<float>(value.total)),
          std::to_string(value.samples),
          Milliseconds(Average(value.total, value.samples)),
          Milliseconds(static_cast<float>(value.min)),
          Milliseconds(static_cast<float>(value.max)),
          Milliseconds(static_cast<float>(value.last))};
}

std::string StringPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measuring;
  va_copy(measuring, arguments);
  // This first pass with no buffer only measures the text. It uses a copy because one vsnprintf
  // call consumes a va_list, and the second call needs the original.
  const int measured = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  // A negative result, meaning a format error, is treated as empty text.
  const size_t length = measured > 0 ? static_cast<size_t>(measured) : 0;
  // One extra byte holds the terminator that vsnprintf writes; resize removes it before returning.
  std::string text(length + 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.resize(length);
  return text;
}
