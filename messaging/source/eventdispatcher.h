#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "amessage.h"
#include "amessagecontext.h"
#include "eventqueue.h"

// Handler lists by event type name; handlers run on the thread that dispatches.
class EventDispatcher {
 public:
  using Handler = std::function<bool(AMessage*)>;
  using SharedHandler = std::shared_ptr<Handler>;

  struct Registration {
    std::string typeName;
    SharedHandler handler;
  };

  // The context's DecodeMessage serves the typed registrations; borrowed.
  explicit EventDispatcher(AMessageContext* context);

  Registration Register(const std::string& typeName, SharedHandler handler);
  // Removes the first entry that is this very handler object; a type left without handlers
  // loses its entry.
  void Unregister(const std::string& typeName, const SharedHandler& handler);
  // Calls every handler of the event's type, even after one failed; true when all succeeded
  // (and with none). A type without handlers gets no entry.
  bool DispatchEvent(AMessage* event);
  // Dispatches the queued events of every type that has handlers; other types stay queued.
  bool ProcessEvents(EventQueue& queue);
  Registration RegisterHandler(const std::string& typeName, Handler handler);
  void UnregisterRegistration(Registration registration);

  // Registers a handler of the generated message class T under T's full type name; the
  // event is decoded into a fresh T, and a type or parse mismatch fails the dispatch.
  template <typename T>
  Registration RegisterTyped(std::function<bool(T*)> typedHandler) {
    AMessageContext* const decoder = context;
    return RegisterHandler(T::default_instance().GetTypeName(), [decoder, typedHandler](AMessage* event) {
      T message;
      if (!decoder->DecodeMessage(event, &message)) return false;
      return typedHandler(&message);
    });
  }

  AMessageContext* const context;

 private:
  std::map<std::string, std::vector<SharedHandler>> handlers;
};
