#include "eventdispatcher.h"

#include <algorithm>

#include "logger.h"

EventDispatcher::EventDispatcher(AMessageContext* context) : context(context) {}

EventDispatcher::Registration EventDispatcher::Register(const std::string& typeName, SharedHandler handler) {
  handlers[typeName].push_back(handler);
  return Registration{typeName, std::move(handler)};
}

// A type keeps an entry only while it has handlers: ProcessEvents takes the events of every
// type with an entry, and the events of a type nobody handles must stay queued.
void EventDispatcher::Unregister(const std::string& typeName, const SharedHandler& handler) {
  const auto entry = handlers.find(typeName);
  if (entry == handlers.end()) return;
  std::vector<SharedHandler>& list = entry->second;
  const auto found = std::find(list.begin(), list.end(), handler);
  if (found != list.end()) list.erase(found);
  if (list.empty()) handlers.erase(entry);
}

bool EventDispatcher::DispatchEvent(AMessage* event) {
  if (event == nullptr) return false;
  const auto entry = handlers.find(event->GetTypeName());
  if (entry == handlers.end()) return true;
  // A copy: a handler may register or unregister while it runs.
  const std::vector<SharedHandler> list = entry->second;
  bool allSucceeded = true;
  for (const SharedHandler& handler : list) {
    if (!(*handler)(event)) allSucceeded = false;
  }
  return allSucceeded;
}

bool EventDispatcher::ProcessEvents(EventQueue& queue) {
  if (handlers.empty()) return true;
  std::vector<std::string> typeNames;
  for (const auto& entry : handlers) typeNames.push_back(entry.first);
  bool allSucceeded = true;
  for (const std::string& typeName : typeNames) {
    // A handler may have unregistered the last handler of a later type.
    if (handlers.count(typeName) == 0) continue;
    for (const EventQueue::Event& event : queue.TakeAllEvents(typeName)) {
      if (!DispatchEvent(event.get())) {
        QNLOG_ERROR("Failed to process event message %s", event->GetTypeName().c_str());
        allSucceeded = false;
      }
    }
  }
  return allSucceeded;
}

EventDispatcher::Registration EventDispatcher::RegisterHandler(const std::string& typeName, Handler handler) {
  return Register(typeName, std::make_shared<Handler>(std::move(handler)));
}

void EventDispatcher::UnregisterRegistration(Registration registration) {
  Unregister(registration.typeName, registration.handler);
}
