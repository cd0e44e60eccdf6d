// The event queue, monitor and dispatcher, over a real publisher and subscriber.
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "eventdispatcher.h"
#include "eventmonitor.h"
#include "eventqueue.h"
#include "logger.h"
#include "rawzmqpeer.h"
#include "socketutils.h"
#include "tests/messagingtesthelpers.h"
#include "zrpevents.pb.h"

namespace {

using messagingtest::kOverrun;
using messagingtest::kSubscribeWait;
using messagingtest::LocalSocket;
using messagingtest::PayloadOf;
using testsupport::CapturedOutput;

// The returned event is a raw pointer; QueueEvent takes it, and the tests that dispatch directly
// wrap it in unique_ptr. The payload defaults to empty.
AMessage* MakeEvent(const std::string& typeName, const std::string& payload = "") {
  auto* event = new ZMQChannelMessage();
  event->SetTypeName(typeName);
  messagingtest::SetPayload(*event, payload);
  return event;
}

// Events are kept in one list per type and taken in arrival order. An empty or unknown type gives
// nullptr from TakeNextEvent and an empty vector from TakeAllEvents.
TEST(EventQueueTest, TakesByTypeInArrivalOrder) {
  EventQueue queue;
  queue.QueueEvent(MakeEvent("A", "A1"));
  queue.QueueEvent(MakeEvent("B", "B1"));
  queue.QueueEvent(MakeEvent("A", "A2"));
  EXPECT_EQ("A1", PayloadOf(*queue.TakeNextEvent("A")));
  EXPECT_EQ("A2", PayloadOf(*queue.TakeNextEvent("A")));
  EXPECT_EQ(nullptr, queue.TakeNextEvent("A"));
  const std::vector<EventQueue::Event> all = queue.TakeAllEvents("B");
  ASSERT_EQ(1u, all.size());
  EXPECT_EQ("B1", PayloadOf(*all[0]));
  EXPECT_EQ(nullptr, queue.TakeNextEvent("B"));
  EXPECT_TRUE(queue.TakeAllEvents("B").empty());
  EXPECT_EQ(nullptr, queue.TakeNextEvent("C"));
}

// "A" is queued and taken first, so its list exists but is empty, and the empty name must skip it
// and take B's two events.
TEST(EventQueueTest, EmptyTypeNameTakesTheFirstNonEmptyList) {
  EventQueue queue;
  queue.QueueEvent(MakeEvent("A", "A1"));
  EXPECT_NE(nullptr, queue.TakeNextEvent("A"));
  queue.QueueEvent(MakeEvent("B", "B1"));
  queue.QueueEvent(MakeEvent("B", "B2"));
  // Verbose level is needed for the "Taking" line, and the old level is restored so later tests
  // log as before.
  const int savedLevel = GetLogger().SetLevel(LOG_VERBOSE);
  std::vector<EventQueue::Event> all;
  {
    CapturedOutput output(STDOUT_FILENO);
    all = queue.TakeAllEvents("");
    // The double space is part of the logged text.
    EXPECT_NE(std::string::npos, output.Text().find("Taking 2  events")) << output.Text();
  }
  GetLogger().SetLevel(savedLevel);
  ASSERT_EQ(2u, all.size());
  EXPECT_EQ("B1", PayloadOf(*all[0]));
  EXPECT_EQ("B2", PayloadOf(*all[1]));
  EXPECT_EQ(nullptr, queue.TakeNextEvent(""));
  queue.QueueEvent(MakeEvent("C"));
  queue.Clear();
  EXPECT_EQ(nullptr, queue.TakeNextEvent(""));
}

TEST(EventQueueTest, TakenEventsOutliveTheQueue) {
  EventQueue::Event kept;
  {
    EventQueue queue;
    queue.QueueEvent(MakeEvent("A", "kept"));
    queue.QueueEvent(MakeEvent("A", "dropped with the queue"));
    // The taken Event owns its message, so it stays valid after the queue and the other queued
    // event are destroyed.
    kept = queue.TakeNextEvent("A");
  }
  EXPECT_EQ("kept", PayloadOf(*kept));
}

// Our own sender and listener in one context; events are published until the first one
// arrives, since a subscription takes time to reach the publisher.
class EventPipesTest : public messagingtest::ContextFixture {
 protected:
  EventPipesTest() {
    EXPECT_TRUE(GetEphemeralPort(port));
    sender = Provider().GetEventSender(LocalSocket(port), "", false);
    // The sender and the listener share a port on this host within one context.
    listener = Provider().GetEventListener(LocalSocket(port), "", true);
    // Every type name published below begins with this subscription.
    listener->Subscribe("qn.zrp");
  }

  void Publish(const std::string& typeName, const google::protobuf::MessageLite& message) {
    std::unique_ptr<AChannelMessage> event(sender->CreateChannelMessage());
    event->SetTypeName(typeName);
    ASSERT_TRUE(context->EncodeMessage(&message, event.get()));
    // The send is bounded by 1000 ms.
    ASSERT_TRUE(sender->SendNext(event.get(), 1000, nullptr));
  }

  void PublishUntilQueued(EventMonitor& monitor, const std::string& typeName) {
    qn::zrp::HelloEvent hello;
    hello.set_value_1("hello");
    // Publishing repeats until one event arrives or kSubscribeWait runs out. The events of that
    // type are taken away, so later checks start from an empty list.
    const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
    while (std::chrono::steady_clock::now() < deadline) {
      Publish(typeName, hello);
      ASSERT_TRUE(monitor.ConsumeEvents(50));
      std::vector<EventQueue::Event> events = monitor.GetQueue().TakeAllEvents(typeName);
      if (!events.empty()) return;
    }
    FAIL() << "no event arrived";
  }

  // Consumes until the queue holds `count` events of the type, or the time is up.
  size_t ConsumeUntilQueued(EventMonitor& monitor, const std::string& typeName, size_t count) {
    std::vector<EventQueue::Event> taken;
    const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
    // The queue is drained before each consume, so events already queued count. A failed
    // ConsumeEvents ends the loop with the count reached so far.
    while (taken.size() < count && std::chrono::steady_clock::now() < deadline) {
      for (EventQueue::Event& event : monitor.GetQueue().TakeAllEvents(typeName)) taken.push_back(std::move(event));
      if (taken.size() < count && !monitor.ConsumeEvents(50)) break;
    }
    return taken.size();
  }

  int port = 0;
  AMessagePipeEventSender* sender = nullptr;
  AMessagePipeEventListener* listener = nullptr;
};

TEST_F(EventPipesTest, WaitForEventKeepsOtherTypesQueued) {
  EventMonitor monitor(listener);
  PublishUntilQueued(monitor, "qn.zrp.HelloEvent");
  qn::zrp::HelloEvent hello;
  hello.set_value_1("b");
  Publish("qn.zrp.ServerStoppingEvent", hello);
  Publish("qn.zrp.ServerStoppingEvent", hello);
  const auto start = std::chrono::steady_clock::now();
  // No event of this type is published, so the wait runs for its full 300 ms and returns nullptr.
  EXPECT_EQ(nullptr, monitor.WaitForEvent("qn.zrp.ServerStartedEvent", 300));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // The bounds allow 10 ms of clock slack below and kOverrun of scheduling delay above.
  EXPECT_GE(elapsed, std::chrono::milliseconds(290));
  EXPECT_LT(elapsed, std::chrono::milliseconds(300) + kOverrun);
  // The events of the other type that came during the wait stay queued (on a loaded
  // machine some may come only after it).
  EXPECT_EQ(2u, ConsumeUntilQueued(monitor, "qn.zrp.ServerStoppingEvent", 2));

  Publish("qn.zrp.ServerStartedEvent", hello);
  // The long limit only bounds the wait; the call returns as soon as the event arrives.
  EventQueue::Event started = monitor.WaitForEvent("qn.zrp.ServerStartedEvent", 10000);
  ASSERT_NE(nullptr, started);
  EXPECT_EQ("qn.zrp.ServerStartedEvent", started->GetTypeName());
}

TEST_F(EventPipesTest, QueuedEventIsReturnedWithoutTouchingTheListener) {
  EventMonitor monitor(listener);
  monitor.GetQueue().QueueEvent(MakeEvent("qn.zrp.HelloEvent"));
  // All pipes are cancelled first, so finding the event proves it came from the queue without a
  // read from the listener.
  Provider().CancelAllPipes();
  EXPECT_NE(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 0));
  // A cancelled listener ends the wait at once.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 5000));
  // Once cancelled, ConsumeEvents reports failure even with no time to wait.
  EXPECT_FALSE(monitor.ConsumeEvents(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kOverrun);
}

TEST_F(EventPipesTest, TimeOutOfZeroLooksOnceWithoutWaiting) {
  EventMonitor monitor(listener);
  const auto start = std::chrono::steady_clock::now();
  // With a zero time-out the call looks once and returns nullptr at once; ConsumeEvents(0)
  // succeeds with nothing pending.
  EXPECT_EQ(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 0));
  EXPECT_TRUE(monitor.ConsumeEvents(0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kOverrun);
}

TEST_F(EventPipesTest, DispatcherRunsTypedHandlersOnProcessedEvents) {
  EventMonitor monitor(listener);
  PublishUntilQueued(monitor, "qn.zrp.HelloEvent");
  EventDispatcher dispatcher(context.get());
  std::vector<uint32_t> crashed;
  // The typed handler receives the decoded message and records each application id.
  dispatcher.RegisterTyped<qn::zrp::DeviceApplicationCrashedEvent>(
      std::function<bool(qn::zrp::DeviceApplicationCrashedEvent*)>([&crashed](qn::zrp::DeviceApplicationCrashedEvent* event) {
        crashed.push_back(event->application_id());
        return true;
      }));
  qn::zrp::DeviceApplicationCrashedEvent crash;
  crash.set_application_id(7);
  crash.set_message("segfault");
  Publish(crash.GetTypeName(), crash);
  crash.set_application_id(8);
  Publish(crash.GetTypeName(), crash);
  qn::zrp::HelloEvent hello;
  hello.set_value_1("stays");
  Publish("qn.zrp.HelloEvent", hello);
  const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
  // Consuming and dispatching alternate until both crash events have been handled, in publish
  // order 7 then 8.
  while (crashed.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(monitor.ConsumeEvents(50));
    EXPECT_TRUE(dispatcher.ProcessEvents(monitor.GetQueue()));
  }
  EXPECT_EQ((std::vector<uint32_t>{7, 8}), crashed);
  // HelloEvent has no handler, so ProcessEvents leaves it queued, and WaitForEvent finds it there.
  EXPECT_NE(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 10000));
}

class EventMonitorTest : public messagingtest::ContextFixture {};

TEST_F(EventMonitorTest, MalformedEventEndsTheWaitAtOnce) {
  // A raw publisher lets the test send frames that the event sender would not build.
  testsupport::RawZmqPeer publisher(zmq::socket_type::pub);
  const int port = publisher.BindLoopback();
  AMessagePipeEventListener* listener = Provider().GetEventListener(LocalSocket(port), "", true);
  ASSERT_NE(nullptr, listener);
  listener->Subscribe("");
  EventMonitor monitor(listener);
  // The subscription is confirmed with events of another type: one that comes late is
  // queued and passed over, never taken for the event waited for.
  const std::string sync = std::string("qn.zrp.SyncEvent") + testsupport::Bytes({0, 0, 0, 0, 0, 0});
  EventQueue::Event first;
  const auto deadline = std::chrono::steady_clock::now() + kSubscribeWait;
  // Sync events are sent until one is waited through, which shows that the subscription has
  // reached the publisher.
  while (!first && std::chrono::steady_clock::now() < deadline) {
    publisher.SendFrames({sync, ""});
    first = monitor.WaitForEvent("qn.zrp.SyncEvent", 50);
  }
  ASSERT_NE(nullptr, first);
  // This HelloEvent frame lacks the bytes the sync frame carries, and the listener rejects it with
  // the logged frame error.
  publisher.SendFrames({"qn.zrp.HelloEvent", ""});
  CapturedOutput errors(STDERR_FILENO);
  const auto start = std::chrono::steady_clock::now();
  // The wait ends on the error, well before its 30000 ms limit; 15 s is the allowed bound.
  EXPECT_EQ(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 30000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  const std::string text = errors.Text();
  EXPECT_NE(std::string::npos, text.find("invalid event message frame")) << text;
  EXPECT_NE(std::string::npos, text.find("Error on event listener waiting for events")) << text;
}

class DispatcherTest : public messagingtest::ContextFixture {};

TEST_F(DispatcherTest, EveryHandlerRunsAndAnyFailureFailsTheDispatch) {
  EventDispatcher dispatcher(context.get());
  std::vector<std::string> calls;
  // The failing handler is registered first to show that later handlers still run after a failure.
  dispatcher.RegisterHandler("A", [&calls](AMessage*) { calls.push_back("false"); return false; });
  dispatcher.RegisterHandler("A", [&calls](AMessage*) { calls.push_back("true"); return true; });
  std::unique_ptr<AMessage> event(MakeEvent("A"));
  EXPECT_FALSE(dispatcher.DispatchEvent(event.get()));
  EXPECT_EQ((std::vector<std::string>{"false", "true"}), calls);
  std::unique_ptr<AMessage> unhandled(MakeEvent("B"));
  // A type with no handlers counts as a success.
  EXPECT_TRUE(dispatcher.DispatchEvent(unhandled.get()));
}

TEST_F(DispatcherTest, UnregisterRemovesOnlyTheFirstMatchingEntry) {
  EventDispatcher dispatcher(context.get());
  int calls = 0;
  auto handler = std::make_shared<EventDispatcher::Handler>([&calls](AMessage*) { ++calls; return true; });
  const EventDispatcher::Registration first = dispatcher.Register("A", handler);
  // The same handler is registered twice, so removing one registration leaves one call per
  // dispatch.
  dispatcher.Register("A", handler);
  dispatcher.UnregisterRegistration(first);
  std::unique_ptr<AMessage> event(MakeEvent("A"));
  EXPECT_TRUE(dispatcher.DispatchEvent(event.get()));
  EXPECT_EQ(1, calls);
  dispatcher.Unregister("A", handler);
  // The second Unregister finds nothing, and the one for a missing type does nothing, as does the
  // first.
  dispatcher.Unregister("A", handler);
  dispatcher.Unregister("missing", handler);
  EXPECT_TRUE(dispatcher.DispatchEvent(event.get()));
  EXPECT_EQ(1, calls);
}

TEST_F(DispatcherTest, TypedHandlerRefusesOtherTypesAndBadPayloads) {
  EventDispatcher dispatcher(context.get());
  int calls = 0;
  const EventDispatcher::Registration registration = dispatcher.RegisterTyped<qn::zrp::DeviceApplicationStartedEvent>(
      std::function<bool(qn::zrp::DeviceApplicationStartedEvent*)>([&calls](qn::zrp::DeviceApplicationStartedEvent*) {
        ++calls;
        return true;
      }));
  // The registration's type name is the message type's full protobuf name.
  EXPECT_EQ("qn.zrp.DeviceApplicationStartedEvent", registration.typeName);
  // A payload that does not parse as the message makes the dispatch fail without calling the
  // handler.
  std::unique_ptr<AMessage> garbage(MakeEvent("qn.zrp.DeviceApplicationStartedEvent", testsupport::Bytes({0x08})));
  EXPECT_FALSE(dispatcher.DispatchEvent(garbage.get()));
  std::unique_ptr<AMessage> otherType(MakeEvent("qn.zrp.DeviceApplicationCrashedEvent"));
  // Called directly with an event of another type, the typed handler refuses it.
  EXPECT_FALSE((*registration.handler)(otherType.get()));
  EXPECT_EQ(0, calls);
}

TEST_F(DispatcherTest, ProcessEventsLeavesTypesWithoutHandlersQueued) {
  EventDispatcher dispatcher(context.get());
  EventQueue queue;
  queue.QueueEvent(MakeEvent("A"));
  queue.QueueEvent(MakeEvent("B"));
  queue.QueueEvent(MakeEvent("C"));
  queue.QueueEvent(MakeEvent("D"));
  // Neither a dispatch of a type without handlers nor unregistering from one, nor a type
  // whose last handler went, makes its queued events be taken and dropped.
  std::unique_ptr<AMessage> unhandled(MakeEvent("B"));
  EXPECT_TRUE(dispatcher.DispatchEvent(unhandled.get()));
  auto handler = std::make_shared<EventDispatcher::Handler>([](AMessage*) { return true; });
  dispatcher.Unregister("C", handler);
  dispatcher.UnregisterRegistration(dispatcher.Register("D", handler));
  // At this point no type has a handler, so all four events stay queued.
  EXPECT_TRUE(dispatcher.ProcessEvents(queue));
  for (const char* type : {"C", "D"}) EXPECT_NE(nullptr, queue.TakeNextEvent(type)) << type;
  EXPECT_NE(nullptr, queue.TakeNextEvent("A"));
  queue.QueueEvent(MakeEvent("A"));
  queue.QueueEvent(MakeEvent("A"));
  dispatcher.RegisterHandler("A", [](AMessage*) { return false; });
  CapturedOutput errors(STDERR_FILENO);
  // Both A events are taken and handled even though the handler fails, and the failure is logged;
  // B, which has no handler, stays queued.
  EXPECT_FALSE(dispatcher.ProcessEvents(queue));
  EXPECT_NE(std::string::npos, errors.Text().find("Failed to process event message A"));
  EXPECT_EQ(nullptr, queue.TakeNextEvent("A"));
  EXPECT_NE(nullptr, queue.TakeNextEvent("B"));
}

}  // namespace

namespace {

// A listener that always has another event ready, like a publisher as fast as the drain.
class EndlessListener : public AMessagePipeEventListener {
 public:
  // There is no context and an empty address; only ReceiveNext matters here.
  EndlessListener() : AMessagePipeEventListener(nullptr, MessageAddress()) {}
  AMessageContext* GetContext() const override { return nullptr; }
  const MessageAddress& GetAddress() const override { return address; }
  // It never reports a time-out and always returns a new heartbeat, which the caller then owns.
  AMessage* ReceiveNext(int64_t, bool* timedOut) override {
    if (timedOut != nullptr) *timedOut = false;
    return MakeEvent("qn.zrp.ServerHeartbeat");
  }
  void Subscribe(const std::string&) override {}
};

}  // namespace

TEST(EventMonitorDrainTest, AnEndlessStreamOfOtherEventsEndsTheWaitAtItsDeadline) {
  EndlessListener listener;
  EventMonitor monitor(&listener);
  const auto start = std::chrono::steady_clock::now();
  // Even though events keep arriving, the wait stops at its 200 ms deadline instead of draining
  // forever; 5 s is the allowed bound.
  EXPECT_EQ(nullptr, monitor.WaitForEvent("qn.zrp.HelloEvent", 200));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(monitor.ConsumeEvents(0));
}
