#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qn::st {
class StatsCollection;
}

// One counter's statistics: a running total and its samples.
struct CounterValue {
  std::string name;
  int64_t total = 0;
  int32_t samples = 0;
  int32_t min = 0;
  int32_t max = 0;
  int32_t last = 0;
};

// One timer's statistics; the values are nanoseconds.
struct TimerValue {
  std::string name;
  int64_t total = 0;
  int32_t samples = 0;
  int64_t min = 0;
  int64_t max = 0;
  int64_t last = 0;
};

// The statistics of one device keyed by statistic id, so that they list in id order and each
// id once.
struct StatsMaps {
  std::map<uint32_t, CounterValue> counters;
  std::map<uint32_t, TimerValue> timers;

  // The entry of `id`, made (empty name, all zero) when missing.
  CounterValue& GetCounter(uint32_t id) { return counters[id]; }
  TimerValue& GetTimer(uint32_t id) { return timers[id]; }
  // Add the value to the total (Set: make it the total) and record it as a sample; the new
  // sample count is returned. Counts and totals stop at their largest value instead of
  // wrapping.
  int32_t AddCounterValue(uint32_t id, int32_t value);
  int32_t IncrementCounter(uint32_t id) { return AddCounterValue(id, 1); }
  int32_t SetCounterValue(uint32_t id, int32_t value);
  // Zero every number; the name stays.
  void ResetCounter(uint32_t id);
  void ResetTimer(uint32_t id);
};

// Empties the maps, then takes each statistic of the collection in list order; a later
// statistic with an id already taken is dropped.
void StatsToMaps(StatsMaps& maps, const qn::st::StatsCollection& stats);
// Clears the collection and writes every entry back in ascending id order.
void MapsToStats(const StatsMaps& maps, qn::st::StatsCollection& stats);

// The seven cells of a table row: name, total, samples, average, min, max, last. Timer cells
// are milliseconds. An entry without samples averages 0.
std::vector<std::string> CounterRow(uint32_t id, const CounterValue& value);
std::vector<std::string> TimerRow(uint32_t id, const TimerValue& value);

std::string StringPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
