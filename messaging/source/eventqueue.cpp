/*
 * Keeps received events per type name in deques under one mutex. QueueEvent wraps the raw pointer
 * in a shared pointer and appends it. TakeNextEvent and TakeAllEvents find a list through
 * FindList, which they call with the lock held, then remove from its front or drain it.
 */
#include "eventqueue.h"

#include "logger.h"

namespace {
constexpr size_t kInitialBuckets = 8;
}

EventQueue::EventQueue() : queues(kInitialBuckets) {}

void EventQueue::QueueEvent(AMessage* event) {
  Event owned(event);
  // A null event is dropped without taking the lock.
  if (!owned) return;
  // Logged before locking, which keeps the lock's hold short.
  QNLOG_TRACE("Queueing %s event", owned->GetTypeName().c_str());
  std::lock_guard<std::mutex> lock(mutex);
  queues[owned->GetTypeName()].push_back(std::move(owned));
}

std::deque<EventQueue::Event>* EventQueue::FindList(const std::string& typeName) {
  if (typeName.empty()) {
    for (auto& entry : queues) {
      // The empty name takes the first non-empty list in unordered_map order, which need not match
      // arrival order across types.
      if (!entry.second.empty()) return &entry.second;
    }
    return nullptr;
  }
  const auto found = queues.find(typeName);
  // An entry whose deque is empty counts as no list, so callers never see an empty front.
  return found == queues.end() || found->second.empty() ? nullptr : &found->second;
}

EventQueue::Event EventQueue::TakeNextEvent(const std::string& typeName) {
  std::lock_guard<std::mutex> lock(mutex);
  std::deque<Event>* list = FindList(typeName);
  if (list == nullptr) return nullptr;
  Event event = std::move(list->front());
  list->pop_front();
  QNLOG_VERBOSE("Taking %s event", event->GetTypeName().c_str());
  return event;
}

std::vector<EventQueue::Event> EventQueue::TakeAllEvents(const std::string& typeName) {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Event> events;
  std::deque<Event>* list = FindList(typeName);
  if (list == nullptr) return events;
  events.assign(std::make_move_iterator(list->begin()), std::make_move_iterator(list->end()));
  // The emptied deque stays in the map under its type name.
  list->clear();
  QNLOG_VERBOSE("Taking %u %s events", static_cast<unsigned>(events.size()), typeName.c_str());
  return events;
}

void EventQueue::Clear() {
  std::lock_guard<std::mutex> lock(mutex);
  queues.clear();
}
