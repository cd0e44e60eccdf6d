#include "eventmonitor.h"

#include <algorithm>
#include <chrono>

#include "logger.h"

namespace {
// Longer waits are clamped here (about 34 years), so the deadline cannot overflow.
constexpr int64_t kLongestWaitMs = int64_t{1} << 40;
// A publisher as fast as our drain would otherwise keep one call draining for ever, past
// every caller's deadline; the rest waits for the next call.
constexpr int kMostEventsPerConsume = 256;
}

EventMonitor::EventMonitor(AMessagePipeEventListener* listener) : listener(listener) {}

bool EventMonitor::ConsumeEvents(int64_t timeout) {
  if (listener->cancelled) return false;
  bool timedOut = false;
  AMessage* event = listener->ReceiveNext(timeout, &timedOut);
  if (event != nullptr) {
    int drained = 0;
    do {
      queue.QueueEvent(event);
      if (++drained == kMostEventsPerConsume) break;
      event = listener->ReceiveNext(0, nullptr);
    } while (event != nullptr);
    return true;
  }
  if (timedOut) return true;
  QNLOG_ERROR("Error on event listener waiting for events");
  return false;
}

EventQueue::Event EventMonitor::WaitForEvent(const std::string& typeName, int64_t timeout) {
  if (EventQueue::Event event = queue.TakeNextEvent(typeName)) return event;
  const auto start = std::chrono::steady_clock::now();
  const bool unlimited = timeout < 0 || timeout == kMessageTimeoutInfinite;
  const auto deadline = unlimited ? std::chrono::steady_clock::time_point::max()
                                  : start + std::chrono::milliseconds(std::min(timeout, kLongestWaitMs));
  int64_t remaining = timeout;
  while (ConsumeEvents(remaining)) {
    if (EventQueue::Event event = queue.TakeNextEvent(typeName)) return event;
    if (unlimited) continue;
    remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now())
                    .count() /
                1000000;
    if (remaining <= 0) break;
  }
  return nullptr;
}
