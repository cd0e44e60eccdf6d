// The statistics helpers: the maps keyed by id, the accumulation of samples, and the cells of
// a table row, including the values a server may send that must not divide or overflow.
#include "statsmaps.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats.pb.h"

namespace {

using Cells = std::vector<std::string>;

// Appends a counter with the given name, id, total and sample count; min, max and last are fixed
// at 1, 2 and 3 because the cases only carry them along.
void AddCounter(qn::st::StatsCollection& stats, const char* name, uint32_t id, int64_t total, int32_t samples) {
  qn::st::CounterData* counter = stats.add_counters();
  counter->set_name(name);
  counter->set_id(id);
  counter->set_total(total);
  counter->set_samples(samples);
  counter->set_min(1);
  counter->set_max(2);
  counter->set_last(3);
}

// Appends a timer whose values are nanoseconds; its last is fixed at -1000000 so that the
// write-back below can show a negative value surviving the round trip.
void AddTimer(qn::st::StatsCollection& stats, const char* name, uint32_t id, int64_t total, int32_t samples) {
  qn::st::TimerData* timer = stats.add_timers();
  timer->set_name(name);
  timer->set_id(id);
  timer->set_total(total);
  timer->set_samples(samples);
  timer->set_min(1500000);
  timer->set_max(2500000);
  timer->set_last(-1000000);
}

// Of the two counters with id 2, only the first ("first", total 10) is kept. The maps iterate in
// ascending id, so 2 comes before 9, and timer id 0 comes before 4294967295, the largest 32-bit
// id.
TEST(StatsMapsTest, MapsKeepTheFirstOfEachIdInIdOrderAndWriteBack) {
  qn::st::StatsCollection stats;
  AddCounter(stats, "late", 9, 1, 1);
  AddCounter(stats, "first", 2, 10, 2);
  AddCounter(stats, "duplicate", 2, 99, 9);
  AddTimer(stats, "t", 4294967295u, 5, 1);
  AddTimer(stats, "t0", 0, 6, 1);
  StatsMaps maps;
  // The size of 2 checked below shows that this id 77 did not survive the conversion.
  maps.GetCounter(77);  // emptied first
  StatsToMaps(maps, stats);
  ASSERT_EQ(2u, maps.counters.size());
  EXPECT_EQ("first", maps.counters.begin()->second.name);
  EXPECT_EQ(10, maps.counters.begin()->second.total);
  EXPECT_EQ(9u, maps.counters.rbegin()->first);
  ASSERT_EQ(2u, maps.timers.size());
  EXPECT_EQ(0u, maps.timers.begin()->first);

  qn::st::StatsCollection back;
  // The stale counter with id 1 is gone afterwards: the write-back replaces the repeated fields
  // instead of adding to them.
  AddCounter(back, "stale", 1, 1, 1);
  MapsToStats(maps, back);
  ASSERT_TRUE(back.IsInitialized());
  ASSERT_EQ(2, back.counters_size());
  EXPECT_EQ(2u, back.counters(0).id());
  EXPECT_EQ("first", back.counters(0).name());
  EXPECT_EQ(9u, back.counters(1).id());
  ASSERT_EQ(2, back.timers_size());
  EXPECT_EQ(4294967295u, back.timers(1).id());
  EXPECT_EQ(-1000000, back.timers(1).last());
}

TEST(StatsMapsTest, SamplesAccumulate) {
  struct Step {
    enum { ADD, SET, INCREMENT, RESET } kind;
    int32_t value;
    int32_t samples;
    int64_t total;
    int32_t min, max, last;
  };
  // Each row gives samples, total, min, max and last after its step. ADD 5 gives 1, 5, 5, 5, 5;
  // ADD -3 gives 2, 2, -3, 5, -3; INCREMENT adds a sample of 1 for a total of 3; SET 7 counts a
  // sample but replaces the total with 7. The final SET -2 after RESET makes min and max -2, so
  // the zeros a reset leaves are not compared with the next sample.
  const Step steps[] = {
      {Step::ADD, 5, 1, 5, 5, 5, 5},
      {Step::ADD, -3, 2, 2, -3, 5, -3},
      {Step::INCREMENT, 0, 3, 3, -3, 5, 1},
      {Step::SET, 7, 4, 7, -3, 7, 7},
      {Step::RESET, 0, 0, 0, 0, 0, 0},
      {Step::SET, -2, 1, -2, -2, -2, -2},
  };
  StatsMaps maps;
  maps.GetCounter(3).name = "frames";
  for (size_t index = 0; index < std::size(steps); ++index) {
    const Step& step = steps[index];
    SCOPED_TRACE(index);
    int32_t returned = 0;
    switch (step.kind) {
      case Step::ADD: returned = maps.AddCounterValue(3, step.value); break;
      case Step::SET: returned = maps.SetCounterValue(3, step.value); break;
      case Step::INCREMENT: returned = maps.IncrementCounter(3); break;
      case Step::RESET: maps.ResetCounter(3); break;
    }
    const CounterValue& value = maps.counters.at(3);
    // RESET returns nothing, so only the other steps check the returned sample count.
    if (step.kind != Step::RESET) {
      EXPECT_EQ(step.samples, returned);
    }
    EXPECT_EQ("frames", value.name);
    EXPECT_EQ(step.samples, value.samples);
    EXPECT_EQ(step.total, value.total);
    EXPECT_EQ(step.min, value.min);
    EXPECT_EQ(step.max, value.max);
    EXPECT_EQ(step.last, value.last);
  }
  // A timer reset zeroes the samples and total but keeps the name, as a counter reset does.
  maps.GetTimer(8) = TimerValue{"t", 5, 2, 1, 2, 3};
  maps.ResetTimer(8);
  EXPECT_EQ("t", maps.timers.at(8).name);
  EXPECT_EQ(0, maps.timers.at(8).samples);
  EXPECT_EQ(0, maps.timers.at(8).total);
}

// A count that reached its largest value stays there instead of wrapping.
TEST(StatsMapsTest, AccumulationSaturates) {
  StatsMaps maps;
  // The total starts one below the int64 maximum and the samples at the int32 maximum. Adding 5
  // clamps the total to its maximum, and the returned sample count stays at its maximum instead of
  // wrapping negative.
  maps.GetCounter(1) = CounterValue{"c", std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int32_t>::max(),
                                    0, 0, 0};
  EXPECT_EQ(std::numeric_limits<int32_t>::max(), maps.AddCounterValue(1, 5));
  EXPECT_EQ(std::numeric_limits<int64_t>::max(), maps.counters.at(1).total);
  // The same clamp downward: the int64 minimum plus 1, minus 5, stops at the minimum.
  maps.GetCounter(2).total = std::numeric_limits<int64_t>::min() + 1;
  maps.AddCounterValue(2, -5);
  EXPECT_EQ(std::numeric_limits<int64_t>::min(), maps.counters.at(2).total);
}

TEST(StatsMapsTest, RowCells) {
  struct CounterCase {
    CounterValue value;
    Cells cells;
  };
  // Cells are name, total, samples, mean, min, max and last; the mean is total over samples to six
  // decimals, so 10 over 4 gives 2.500000. In the huge row, the int64 maximum taken as a double
  // becomes 2^63, 9223372036854775808.
  const CounterCase counters[] = {
      {{"frames", 10, 4, -1, 7, 3}, {"frames", "10", "4", "2.500000", "-1", "7", "3"}},
      {{"none", 0, 0, 0, 0, 0}, {"none", "0", "0", "0.000000", "0", "0", "0"}},
      // From a server: a sample count of zero or below never divides.
      {{"nosamples", 12, 0, 0, 0, 0}, {"nosamples", "12", "0", "0.000000", "0", "0", "0"}},
      {{"negative", 12, -4, 0, 0, 0}, {"negative", "12", "-4", "0.000000", "0", "0", "0"}},
      {{"huge", std::numeric_limits<int64_t>::max(), 1, std::numeric_limits<int32_t>::min(),
        std::numeric_limits<int32_t>::max(), 0},
       {"huge", "9223372036854775807", "1", "9223372036854775808.000000", "-2147483648", "2147483647", "0"}},
  };
  for (const auto& c : counters) {
    SCOPED_TRACE(c.value.name);
    EXPECT_EQ(c.cells, CounterRow(1, c.value));
  }
  struct TimerCase {
    TimerValue value;
    Cells cells;
  };
  // Nanoseconds are shown as milliseconds: a total of 2000000 is 2.000000, and its mean over 4
  // samples, 500000, is 0.500000.
  const TimerCase timers[] = {
      {{"render", 2000000, 4, 1500000, 2500000, 500000},
       {"render", "2.000000", "4", "0.500000", "1.500000", "2.500000", "0.500000"}},
      {{"idle", 2000000, 0, 0, 0, -1000000}, {"idle", "2.000000", "0", "0.000000", "0.000000", "0.000000", "-1.000000"}},
  };
  for (const auto& c : timers) {
    SCOPED_TRACE(c.value.name);
    EXPECT_EQ(c.cells, TimerRow(1, c.value));
  }
  // The largest nanosecond values still give a defined millisecond text (single precision).
  const Cells huge = TimerRow(1, TimerValue{"huge", std::numeric_limits<int64_t>::max(), 1,
                                            std::numeric_limits<int64_t>::min(), 0, 0});
  // The exact quotient would be 9223372036854.775807; single precision gives 9223372013568.
  EXPECT_EQ("9223372013568.000000", huge[1]);
  EXPECT_EQ("-9223372013568.000000", huge[4]);
}

TEST(StatsMapsTest, StringPrintfFormatsAnyLength) {
  EXPECT_EQ("", StringPrintf("%s", ""));
  EXPECT_EQ("a 1 2.500000", StringPrintf("%s %d %f", "a", 1, 2.5));
  const std::string longText(5000, 'x');
  EXPECT_EQ(longText + "!", StringPrintf("%s!", longText.c_str()));
}

}  // namespace
