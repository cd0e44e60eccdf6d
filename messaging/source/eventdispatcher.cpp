#include "eventdispatcher.h"

#include <algorithm>

#include "logger.h"

EventDispatcher::EventDispatcher(AMessageContext* context) : context(context) {}

EventDispatcher::Registration EventDispatcher::Register(const std::string& typeName, SharedHandler handler) {
  handlers[typeName].push_back(handler);
  return Registration{typeName, std::move(handler)};
}

void EventDispatcher::Unregister(const std::string& typeName, const SharedHandler& handler) {
  std::vector<SharedHandler>& list = handlers[typeName];
  const auto found = std::find(list.begin(), list.end(), handler);
  if (found != list.end()) list.erase(found);
}

bool EventDispatcher::DispatchEvent(AMessage* event) {
  if (event == nullptr) return false;
  // A copy: a handler may register or unregister while it runs.
  const std::vector<SharedHandler> list = handlers[event->GetTypeName()];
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
