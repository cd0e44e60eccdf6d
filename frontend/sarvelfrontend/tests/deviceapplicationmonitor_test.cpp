// What the device-application monitor concludes from a sequence of the server's events: the
// launch wait ends on its answer, so an event of another application, or one that does not
// decode, must never be taken for ours.
#include <zmq.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deviceapplicationmonitor.h"
#include "eventdispatcher.h"
#include "zmqmessage.h"
#include "zmqmessagecontext.h"
#include "zrpevents.pb.h"

namespace {

// The name and label every described event carries unless a case overrides them; each monitor is
// built with kName and, by default, kLabel.
const char kName[] = "tracker";
const char kLabel[] = "left";

// One kind for each event type sent here, plus a crash whose payload is sent without its message.
enum class Kind { Registered, Started, Crashed, Unregistered, UndecodableCrash };

// Fields left out of a brace list keep these defaults, so Started(5) still carries kName and
// kLabel; only registered and started events put them on the wire.
struct Event {
  Kind kind;
  uint32_t id;
  std::string name = kName;  // of a registration
  std::string label = kLabel;
  std::string message = "";  // of a crash
};

Event Registered(uint32_t id, const std::string& name = kName, const std::string& label = kLabel) {
  return {Kind::Registered, id, name, label};
}
Event Started(uint32_t id) { return {Kind::Started, id}; }
// The name and label are repeated only to reach the message field in the brace list.
Event Crashed(uint32_t id, const std::string& message) { return {Kind::Crashed, id, kName, kLabel, message}; }
Event Unregistered(uint32_t id) { return {Kind::Unregistered, id}; }
// A crash of this id without its required message: it does not decode.
Event UndecodableCrash(uint32_t id) { return {Kind::UndecodableCrash, id}; }

// A registered or started event: the id and the application's description.
template <typename EventMessage>
std::unique_ptr<google::protobuf::MessageLite> Described(const Event& event) {
  // Every event gets the same fixed values for the remaining description fields; the cases vary
  // only the id, name and label.
  auto message = std::make_unique<EventMessage>();
  message->set_application_id(event.id);
  qn::descriptors::data::DeviceApplicationDescription& description = *message->mutable_description();
  description.set_name(event.name);
  description.set_label(event.label);
  description.set_value_4(false);
  description.set_value_5(false);
  description.set_value_6(false);
  description.set_pid(4242);
  description.set_value_8(false);
  description.set_host("h1");
  return message;
}

// Puts raw bytes in place of the wire message's payload without going through the context's
// encoder. The old payload is closed before it is re-initialised at the new size, and an empty
// string leaves a zero-size payload without a copy.
void SetPayload(AMessage& wire, const std::string& bytes) {
  zmq_msg_t* payload = GetZMQPayload(&wire);
  zmq_msg_close(payload);
  zmq_msg_init_size(payload, bytes.size());
  if (!bytes.empty()) memcpy(zmq_msg_data(payload), bytes.data(), bytes.size());
}

// The event as it arrives from the server: its type name and its serialised bytes.
std::unique_ptr<AMessage> Wire(AMessageContext& context, const Event& event) {
  std::unique_ptr<google::protobuf::MessageLite> message;
  switch (event.kind) {
    case Kind::Registered:
      message = Described<qn::zrp::DeviceApplicationRegisteredEvent>(event);
      break;
    case Kind::Started:
      message = Described<qn::zrp::DeviceApplicationStartedEvent>(event);
      break;
    case Kind::Crashed:
    case Kind::UndecodableCrash: {
      auto crashed = std::make_unique<qn::zrp::DeviceApplicationCrashedEvent>();
      crashed->set_application_id(event.id);
      // Only a proper crash gets its message; the undecodable one leaves that required field
      // unset.
      if (event.kind == Kind::Crashed) crashed->set_message(event.message);
      message = std::move(crashed);
      break;
    }
    case Kind::Unregistered: {
      auto unregistered = std::make_unique<qn::zrp::DeviceApplicationUnregisteredEvent>();
      unregistered->set_application_id(event.id);
      message = std::move(unregistered);
      break;
    }
  }
  auto wire = std::make_unique<ZMQChannelMessage>();
  // Every wire message gets its type name, the undecodable one included, so that crash differs
  // from a proper one only in its payload.
  wire->SetTypeName(message->GetTypeName());
  if (event.kind == Kind::UndecodableCrash) {
    // Partial serialisation writes the bytes even though a required field is missing, which
    // checked serialisation would refuse.
    SetPayload(*wire, message->SerializePartialAsString());
  } else {
    // Every other event is encoded through the context; a failed encoding is recorded, but the
    // message is still returned and dispatched.
    EXPECT_TRUE(context.EncodeMessage(message.get(), wire.get()));
  }
  return wire;
}

// The monitor's answer in the order the launch wait asks: ready, crashed, unregistered.
std::string Outcome(const DeviceApplicationMonitor& monitor) {
  std::string crashText;
  // "unseen" means no registration matched the name and label, so the later questions are never
  // asked.
  if (!monitor.IsRegistered()) return "unseen";
  // The order matters: when the monitor is both ready and crashed, "ready" wins, which is what
  // "restarted after a crash" expects.
  if (monitor.IsReady()) return "ready";
  if (monitor.IsCrashed(crashText)) return "crashed (" + crashText + ")";
  if (monitor.IsUnregistered()) return "unregistered";
  return "waiting";
}

TEST(DeviceApplicationMonitorTest, FollowsOnlyItsOwnApplication) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::string outcome;
    // The "any label" case passes an empty label, so a registration labelled "right" is still
    // taken.
    std::string label = kLabel;  // the monitor's; empty matches any
  };
  // Each case lists events in arrival order and the expected outcome. For example, in "the first
  // registration holds", registrations of 5 and then 6 followed by a start of 6 must leave the
  // monitor waiting on 5.
  const Case cases[] = {
      {"registered", {Registered(5)}, "waiting"},
      {"started", {Registered(5), Started(5)}, "ready"},
      {"another name registered", {Registered(6, "viewer"), Started(6)}, "unseen"},
      {"another label registered", {Registered(6, kName, "right"), Started(6)}, "unseen"},
      {"any label", {Registered(6, kName, "right"), Started(6)}, "ready", ""},
      {"the first registration holds", {Registered(5), Registered(6), Started(6)}, "waiting"},
      {"another application started", {Registered(5), Started(6)}, "waiting"},
      {"crashed", {Registered(5), Crashed(5, "bad config")}, "crashed (bad config)"},
      {"crashed once started", {Registered(5), Started(5), Crashed(5, "later")}, "crashed (later)"},
      {"another application crashed", {Registered(5), Crashed(6, "not ours")}, "waiting"},
      {"another application crashed once started", {Registered(5), Started(5), Crashed(6, "not ours")}, "ready"},
      {"restarted after a crash", {Registered(5), Crashed(5, "first"), Started(5)}, "ready"},
      {"unregistered", {Registered(5), Started(5), Unregistered(5)}, "unregistered"},
      {"another application unregistered", {Registered(5), Started(5), Unregistered(6)}, "ready"},
      {"restarted after unregistering", {Registered(5), Unregistered(5), Started(5)}, "ready"},
      {"an undecodable crash", {Registered(5), Started(5), UndecodableCrash(5)}, "ready"},
  };
  ZMQMessageContext context(MessageAddress(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new dispatcher and monitor for each case, so events from one case never reach another
    // case's monitor.
    EventDispatcher dispatcher(&context);
    DeviceApplicationMonitor monitor(dispatcher, kName, c.label);
    for (const Event& event : c.events) {
      const std::unique_ptr<AMessage> wire = Wire(context, event);
      // An event that does not decode fails its dispatch.
      EXPECT_EQ(event.kind != Kind::UndecodableCrash, dispatcher.DispatchEvent(wire.get()));
    }
    // Only the final state is compared, after every event of the case has been dispatched.
    EXPECT_EQ(c.outcome, Outcome(monitor));
  }
}

}  // namespace
