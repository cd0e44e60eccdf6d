#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace standin {

using Clock = std::chrono::steady_clock;

// Timed actions of the stand-in's one thread: periodic events, late registration, delayed
// answers and scenario actions that happen some time after start. The main loop sleeps in its
// socket poll until the next one is due, so nothing here needs a lock.
class Scheduler {
 public:
  using Action = std::function<void()>;

  void At(Clock::time_point due, Action action) { actions_.emplace(std::make_pair(due, next_++), std::move(action)); }
  void After(int64_t delayMs, Action action) { At(Clock::now() + std::chrono::milliseconds(delayMs), std::move(action)); }
  // Runs `action` now and then every `periodMs` while it returns true.
  void Every(int64_t periodMs, std::function<bool()> action) {
    After(0, [this, periodMs, action = std::move(action)]() {
      if (action()) EveryFromNow(periodMs, action);
    });
  }

  // Milliseconds until the next action is due (0 when one is due), or `cap` when none is closer.
  int64_t MillisecondsToNext(int64_t cap) const {
    if (actions_.empty()) return cap;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(actions_.begin()->first.first - Clock::now());
    return std::max<int64_t>(0, std::min<int64_t>(cap, wait.count() + 1));
  }

  // Runs every action that is due; actions may schedule more.
  void RunDue() {
    const auto now = Clock::now();
    while (!actions_.empty() && actions_.begin()->first.first <= now) {
      Action action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
  }

 private:
  void EveryFromNow(int64_t periodMs, std::function<bool()> action) {
    After(periodMs, [this, periodMs, action = std::move(action)]() {
      if (action()) EveryFromNow(periodMs, action);
    });
  }

  // Ordered by due time, then by the order of scheduling.
  std::map<std::pair<Clock::time_point, uint64_t>, Action> actions_;
  uint64_t next_ = 0;
};

}  // namespace standin
