#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "amessage.h"

// Received events, kept per type name in arrival order. The only event class with a lock:
// events may be queued on one thread and taken on another.
class EventQueue {
 public:
  using Event = std::shared_ptr<AMessage>;

  EventQueue();
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  // Takes ownership of the event.
  void QueueEvent(AMessage* event);
  // The first event of the type, or of the first non-empty list for the empty type name;
  // an empty pointer when there is none.
  Event TakeNextEvent(const std::string& typeName);
  // All events of the type (same rule), in arrival order.
  std::vector<Event> TakeAllEvents(const std::string& typeName);
  void Clear();

 private:
  std::deque<Event>* FindList(const std::string& typeName);

  std::mutex mutex;
  std::unordered_map<std::string, std::deque<Event>> queues;
};
