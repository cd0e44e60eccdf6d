// Whatever frames a peer sends: the reply pipe answers every request it took (or the peer
// would wait and the socket could read nothing more), the request pipe can send again after
// any reply, and no pipe leaves a piece of a message behind to be read as the start of the
// next one.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <chrono>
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

// Raw peers on in-process transports, and the pipes under test on the other ends. The pipes
// own their sockets, as the pipes the provider makes do.
struct World {
  zmq::context_t context;
  zmq::socket_t client{context, zmq::socket_type::dealer};
  zmq::socket_t publisher{context, zmq::socket_type::pair};
  zmq::socket_t router{context, zmq::socket_type::router};
  void* server = PipeSocket(ZMQ_REP, "inproc://fuzz-requests", true);
  void* subscriber = PipeSocket(ZMQ_PAIR, "inproc://fuzz-events", true);
  void* requester = PipeSocket(ZMQ_REQ, "inproc://fuzz-replies", false);
  std::unique_ptr<ZMQMessagePipeRequestReply> replyPipe;
  std::unique_ptr<ZMQMessagePipeEventListener> eventPipe;
  std::unique_ptr<ZMQMessagePipeRequestReply> requestPipe;

  World() {
    client.connect("inproc://fuzz-requests");
    publisher.connect("inproc://fuzz-events");
    router.bind("inproc://fuzz-replies");
    if (zmq_connect(requester, "inproc://fuzz-replies") != 0) fuzzsupport::Fail("the request socket could not connect");
    replyPipe = std::make_unique<ZMQMessagePipeRequestReply>(
        nullptr, MessageAddress(MessageAddress::LOOPBACK, "fuzz-requests", ""), server, "", true);
    eventPipe = std::make_unique<ZMQMessagePipeEventListener>(
        nullptr, MessageAddress(MessageAddress::LOOPBACK, "fuzz-events", ""), subscriber, true);
    requestPipe = std::make_unique<ZMQMessagePipeRequestReply>(
        nullptr, MessageAddress(MessageAddress::LOOPBACK, "fuzz-replies", ""), requester, "client", true);
  }

  void* PipeSocket(int type, const char* endpoint, bool bind) {
    void* socket = zmq_socket(context.handle(), type);
    if (socket == nullptr || (bind && zmq_bind(socket, endpoint) != 0)) fuzzsupport::Fail("a pipe socket could not be made");
    return socket;
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Waits for a message on the socket; libFuzzer's timers interrupt waits, which then go on.
bool WaitReadable(void* socket, int64_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    zmq_pollitem_t item{socket, 0, ZMQ_POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = zmq_poll(&item, 1, left.count() > 0 ? static_cast<long>(left.count()) : 0);
    if (ready > 0) return true;
    if (ready == 0 && left.count() <= 0) return false;
    if (ready < 0 && zmq_errno() != EINTR) return false;
    if (ready == 0) continue;
  }
}

void SendFrames(zmq::socket_t& socket, const std::vector<std::string>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    socket.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

// The whole answer the client got, or false when none came in time.
bool ReceiveAnswer(zmq::socket_t& socket) {
  if (!WaitReadable(socket.handle(), kWaitMs)) return false;
  zmq::message_t frame;
  do {
    if (!socket.recv(frame)) return false;
  } while (frame.more());
  return true;
}

bool HasPending(void* socket) { return WaitReadable(socket, 0); }

void RequestReply(World& world, std::vector<std::string> frames) {
  // The dealer speaks for a request socket: the empty delimiter, then the request's frames.
  frames.insert(frames.begin(), std::string());
  SendFrames(world.client, frames);
  bool timedOut = false;
  std::unique_ptr<AMessage> request(world.replyPipe->ReceiveNext(kWaitMs, &timedOut));
  if (timedOut) fuzzsupport::Fail("the reply pipe did not read a request that was there");
  if (request) {
    std::unique_ptr<AMessage> reply(world.replyPipe->CreateMessage());
    reply->SetTypeName(request->GetTypeName());
    if (!world.replyPipe->SendNext(reply.get(), kWaitMs, nullptr)) fuzzsupport::Fail("the reply pipe could not answer");
  }
  if (!ReceiveAnswer(world.client)) fuzzsupport::Fail("a request was left without an answer");
  if (HasPending(world.server)) fuzzsupport::Fail("a piece of a request was left in the reply socket");
}

// A server's reply of any frames: the request pipe takes it or refuses it, and can send the
// next request either way.
void Reply(World& world, const std::vector<std::string>& frames) {
  std::unique_ptr<AMessage> request(world.requestPipe->CreateMessage());
  request->SetTypeName("qn.zrp.Hello");
  if (!world.requestPipe->SendNext(request.get(), kWaitMs, nullptr)) fuzzsupport::Fail("the request pipe could not send");
  if (!WaitReadable(world.router.handle(), kWaitMs)) fuzzsupport::Fail("the request did not arrive");
  zmq::message_t routingId;
  if (!world.router.recv(routingId)) fuzzsupport::Fail("the request could not be read");
  zmq::message_t frame;
  bool more = routingId.more();
  while (more) {
    if (!world.router.recv(frame)) fuzzsupport::Fail("the request could not be read");
    more = frame.more();
  }
  // The routing id and the empty delimiter a request socket needs, then the reply's frames.
  world.router.send(routingId, zmq::send_flags::sndmore);
  world.router.send(zmq::message_t(), zmq::send_flags::sndmore);
  SendFrames(world.router, frames);
  bool timedOut = false;
  std::unique_ptr<AMessage> reply(world.requestPipe->ReceiveNext(kWaitMs, &timedOut));
  if (timedOut) fuzzsupport::Fail("the request pipe did not read a reply that was there");
  if (reply) reply->ToString();
  if (HasPending(world.requester)) fuzzsupport::Fail("a piece of a reply was left in the request socket");
}

void Event(World& world, const std::vector<std::string>& frames) {
  SendFrames(world.publisher, frames);
  bool timedOut = false;
  std::unique_ptr<AMessage> event(world.eventPipe->ReceiveNext(kWaitMs, &timedOut));
  if (timedOut) fuzzsupport::Fail("the event pipe did not read an event that was there");
  if (event) event->ToString();
  if (HasPending(world.subscriber)) fuzzsupport::Fail("a piece of an event was left in the listening socket");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::QuietStart();
  TheWorld();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int kind = input.ConsumeIntegralInRange<int>(0, 2);
  const size_t count = input.ConsumeIntegralInRange<size_t>(1, kMaxFrames);
  std::vector<std::string> frames;
  for (size_t i = 0; i + 1 < count; ++i) frames.push_back(input.ConsumeRandomLengthString(256));
  frames.push_back(input.ConsumeRemainingBytesAsString());
  switch (kind) {
    case 0:
      RequestReply(TheWorld(), frames);
      break;
    case 1:
      Event(TheWorld(), frames);
      break;
    default:
      Reply(TheWorld(), frames);
      break;
  }
  return 0;
}
