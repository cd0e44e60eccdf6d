#pragma once

#include <google/protobuf/message_lite.h>
#include <json/value.h>
#include <zmq.hpp>

#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "eventpublisher.h"
#include "journal.h"
#include "registration.h"
#include "scenario.h"
#include "scheduler.h"

namespace standin {

// A socket the main loop polls besides the request socket; `onReadable` takes what waits on it.
struct PolledSocket {
  zmq::socket_ref socket;
  std::function<void()> onReadable;
};

// What a handler sees of the running stand-in.
struct StandInContext {
  const Scenario& scenario;
  // The scenario's data, which stateful families change (a mapping added is listed next time).
  Json::Value data;
  Journal& journal;
  Scheduler& scheduler;
  EventPublisher& events;      // the event address (hello, started, stopping, family events)
  EventPublisher& heartbeats;  // the heartbeat address of the registry line
  EventPublisher& memoryEvents;  // the memory-event address of the registry line
  Registration& registration;
  std::string address;         // the request address in text form
  // Ends the main loop with exit status 0 after publishing the stopping event; removes the
  // registry line when `unregister`.
  std::function<void(const std::string& reason, bool unregister)> stop;
  // For sockets of a handler group's own (a sparse device's request socket).
  zmq::context_t* zmqContext = nullptr;
  // Sockets the main loop polls besides the request socket; their owners keep them open
  // until the loop ends.
  std::vector<PolledSocket> polledSockets;
};

// One answer on the request socket.
struct Answer {
  bool silent = false;
  std::string typeName;
  std::string payload;
  bool complete = true;  // false: the message lacks a required field (sent as it is)
  // Runs once the answer is on its way (at once for silence): a stop after the reply.
  std::function<void()> afterSent;
};

Answer AnswerWith(const google::protobuf::MessageLite& message);
// The generic qn.zrp.Error.
Answer ProtocolError(const std::string& text);
Answer Silence();

// A request family: how to show a request in the journal, its normal handling, and its own
// Error for the "error" override (absent for families without one).
struct Family {
  // False when the payload does not parse; `description` then stays empty.
  std::function<bool(const std::string& payload, Json::Value& description)> describe;
  std::function<Answer(const std::string& payload, StandInContext& context)> handle;
  std::function<Answer(const std::string& text)> ownError;
};

class HandlerTable {
 public:
  void Add(const std::string& requestType, Family family) { families_[requestType] = std::move(family); }
  const Family* Find(const std::string& requestType) const {
    const auto found = families_.find(requestType);
    return found == families_.end() ? nullptr : &found->second;
  }
  // Runs once the sockets are bound and before the first request: timed scenario actions
  // (a device that appears later) are scheduled here.
  void AddStartHook(std::function<void(StandInContext&)> hook) { startHooks_.push_back(std::move(hook)); }
  void RunStartHooks(StandInContext& context) const {
    for (const auto& hook : startHooks_) hook(context);
  }

 private:
  std::map<std::string, Family> families_;
  std::vector<std::function<void(StandInContext&)>> startHooks_;
};

// Registers the family of `Request` (a generated request class). `OwnError` is the family's
// nested Error when it has one. A request that does not parse with all its required fields is
// answered with a qn.zrp.Error, as the real server refuses it. `describe` gives the journal a
// readable form of the request's fields; without it only the payload's hex is journalled.
template <typename Request, typename OwnError = void>
void AddFamily(HandlerTable& table, std::function<Answer(const Request&, StandInContext&)> handle,
               std::function<Json::Value(const Request&)> describe = {}) {
  const std::string typeName = Request::default_instance().GetTypeName();
  Family family;
  family.describe = [describe](const std::string& payload, Json::Value& description) {
    Request request;
    if (!request.ParsePartialFromString(payload)) return false;
    description = describe ? describe(request) : Json::Value(Json::objectValue);
    if (!request.IsInitialized()) description["incomplete"] = true;
    return true;
  };
  family.handle = [handle, typeName](const std::string& payload, StandInContext& context) {
    Request request;
    if (!request.ParseFromString(payload)) return ProtocolError("Cannot parse the request " + typeName);
    return handle(request, context);
  };
  if constexpr (!std::is_void_v<OwnError>) {
    family.ownError = [](const std::string& text) {
      OwnError error;
      error.set_message(text);
      return AnswerWith(error);
    };
  }
  table.Add(typeName, std::move(family));
}

// One call per request-family group; RegisterAllHandlers (handlers.cpp) calls each of them.
void RegisterServerHandlers(HandlerTable& table);
void RegisterRecordingStatsAndRemoteHandlers(HandlerTable& table);
void RegisterDeviceConfigHandlers(HandlerTable& table);
void RegisterChannelHandlers(HandlerTable& table);
void RegisterChannelDataHandlers(HandlerTable& table);

void RegisterDeviceApplicationHandlers(HandlerTable& table);

void RegisterAllHandlers(HandlerTable& table);

}  // namespace standin
