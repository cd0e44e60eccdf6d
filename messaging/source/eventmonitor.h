#pragma once

#include <cstdint>
#include <string>

#include "amessagepipe.h"
#include "eventqueue.h"

// An event listener feeding an EventQueue, with waits for an event type. The listener is
// borrowed from its pipe provider.
class EventMonitor {
 public:
  explicit EventMonitor(AMessagePipeEventListener* listener);

  // Moves what the listener has into the queue (a bounded number of events per call),
  // waiting up to the time-out for the first event. False on a cancelled listener or a
  // receive error.
  bool ConsumeEvents(int64_t timeout);
  // The first event of the type (any type for the empty name), waiting up to the time-out;
  // events of other types stay queued.
  EventQueue::Event WaitForEvent(const std::string& typeName, int64_t timeout);

  EventQueue& GetQueue() { return queue; }

  AMessagePipeEventListener* const listener;

 private:
  EventQueue queue;
};
