// Whatever frames a peer sends: the reply pipe answers every request it took (or the peer
// would wait and the socket could read nothing more), and neither pipe leaves a piece of a
// message behind to be read as the start of the next one.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <zmq.hpp>

#include "fuzzsupport.h"
#include "zmqmessage.h"
#include "zmqmessagepipeeventlistener.h"
#include "zmqmessagepiperequestreply.h"

namespace {

constexpr int64_t kWaitMs = 2000;
constexpr size_t kMaxFrames = 6;

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Raw peers on in-process transports, and the pipes under test on the other ends.
struct World {
  zmq::context_t context;
  zmq::socket_t client{context, zmq::socket_type::dealer};
  zmq::socket_t server{context, zmq::socket_type::rep};
  zmq::socket_t publisher{context, zmq::socket_type::pair};
  zmq::socket_t subscriber{context, zmq::socket_type::pair};
  std::unique_ptr<ZMQMessagePipeRequestReply> replyPipe;
  std::unique_ptr<ZMQMessagePipeEventListener> eventPipe;

  World() {
    server.bind("inproc://fuzz-requests");
    client.connect("inproc://fuzz-requests");
    subscriber.bind("inproc://fuzz-events");
    publisher.connect("inproc://fuzz-events");
    replyPipe = std::make_unique<ZMQMessagePipeRequestReply>(
        nullptr, MessageAddress(MessageAddress::LOOPBACK, "fuzz-requests", ""), server.handle(), "", false);
    eventPipe = std::make_unique<ZMQMessagePipeEventListener>(
        nullptr, MessageAddress(MessageAddress::LOOPBACK, "fuzz-events", ""), subscriber.handle(), false);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

void SendFrames(zmq::socket_t& socket, const std::vector<std::string>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

// The whole answer the client got, or false when none came in time.
bool ReceiveAnswer(zmq::socket_t& socket) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  if (zmq::poll(&item, 1, std::chrono::milliseconds(kWaitMs)) <= 0) return false;
  zmq::message_t frame;
  do {
    if (!socket.recv(frame)) return false;
  } while (frame.more());
  return true;
}

bool HasPending(zmq::socket_t& socket) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  return zmq::poll(&item, 1, std::chrono::milliseconds(0)) > 0;
}

void RequestReply(World& world, std::vector<std::string> frames) {
  // The dealer speaks for a request socket: the empty delimiter, then the request's frames.
  frames.insert(frames.begin(), std::string());
  SendFrames(world.client, frames);
  bool timedOut = false;
  std::unique_ptr<AMessage> request(world.replyPipe->ReceiveNext(kWaitMs, &timedOut));
  if (timedOut) Fail("the reply pipe did not read a request that was there");
  if (request) {
    std::unique_ptr<AMessage> reply(world.replyPipe->CreateMessage());
    reply->SetTypeName(request->GetTypeName());
    if (!world.replyPipe->SendNext(reply.get(), kWaitMs, nullptr)) Fail("the reply pipe could not answer");
  }
  if (!ReceiveAnswer(world.client)) Fail("a request was left without an answer");
  if (HasPending(world.server)) Fail("a piece of a request was left in the reply socket");
}

void Event(World& world, const std::vector<std::string>& frames) {
  SendFrames(world.publisher, frames);
  bool timedOut = false;
  std::unique_ptr<AMessage> event(world.eventPipe->ReceiveNext(kWaitMs, &timedOut));
  if (timedOut) Fail("the event pipe did not read an event that was there");
  if (event) event->ToString();
  if (HasPending(world.subscriber)) Fail("a piece of an event was left in the listening socket");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  TheWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool events = input.ConsumeBool();
  const size_t count = input.ConsumeIntegralInRange<size_t>(1, kMaxFrames);
  std::vector<std::string> frames;
  for (size_t i = 0; i + 1 < count; ++i) frames.push_back(input.ConsumeRandomLengthString(256));
  frames.push_back(input.ConsumeRemainingBytesAsString());
  if (events) {
    Event(TheWorld(), frames);
  } else {
    RequestReply(TheWorld(), frames);
  }
  return 0;
}
