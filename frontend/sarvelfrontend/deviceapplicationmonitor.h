#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "eventdispatcher.h"

// Follows one device application through the server's registered, started, crashed and
// unregistered events. The handlers run while the owner dispatches events; the monitor lives
// for one launch or kill and removes its handlers when it goes.
class DeviceApplicationMonitor {
 public:
  // An empty name or label matches any.
  DeviceApplicationMonitor(EventDispatcher& dispatcher, const std::string& name, const std::string& label);
  ~DeviceApplicationMonitor();
  DeviceApplicationMonitor(const DeviceApplicationMonitor&) = delete;
  DeviceApplicationMonitor& operator=(const DeviceApplicationMonitor&) = delete;

  bool IsReady() const;
  // No pid known, or no live process has it (a zombie has ended).
  bool IsTerminated() const;
  bool IsCrashed(std::string& crashText) const;
  bool IsUnregistered() const { return unregistered; }
  bool IsRegistered() const { return registered; }
  bool IsStarted(uint32_t& id) const;
  // Follows an application that already runs; returns whether a crash had been seen.
  bool Attach(uint32_t id, int64_t processId);
  std::string ToString() const;

 private:
  EventDispatcher& dispatcher;
  const std::string name;
  const std::string label;
  std::vector<EventDispatcher::Registration> registrations;
  uint32_t applicationId = 0;
  int64_t pid = 0;
  std::atomic<bool> registered{false};
  std::atomic<bool> started{false};
  std::atomic<bool> crashed{false};
  std::atomic<bool> unregistered{false};
  std::string crashMessage;
};
