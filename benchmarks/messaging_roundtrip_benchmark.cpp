// The round trip of a small request and its reply on loopback TCP, through our
// request/reply pipes and through bare cppzmq sockets, in one run, so their ratio shows
// what the pipes add (bounded waits, the pipe's lock, the wire-message objects). The bare
// sockets get the options the pipe provider gives ours (a relaxed, correlated request
// socket puts a request id on the wire), so both sides move the same frames.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zmq.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <zmq.hpp>

#include "socketutils.h"
#include "zmqmessage.h"
#include "zmqmessagecontext.h"

namespace {

constexpr int64_t kTimeoutMs = 1000;
const std::string kTypeName = "qn.zrp.GetChannelInfos";
const std::string kReplyTypeName = "qn.zrp.GetChannelInfos.Reply";
const std::string kPayload(16, 'p');

MessageAddress LocalSocket(int port) {
  return MessageAddress(MessageAddress::SOCKET, "localhost:" + std::to_string(port), "");
}

void SetPayload(AMessage& message, const std::string& bytes) {
  zmq_msg_t* payload = GetZMQPayload(&message);
  zmq_msg_close(payload);
  zmq_msg_init_size(payload, bytes.size());
  memcpy(zmq_msg_data(payload), bytes.data(), bytes.size());
}

void BM_RoundTripThroughPipes(benchmark::State& state) {
  // Declared first: the message context and its sockets go before the ZeroMQ context.
  zmq::context_t zmqContext(1);
  ZMQMessageContext context(LocalSocket(1), zmqContext.handle());
  int port = 0;
  if (!GetEphemeralPort(port)) {
    state.SkipWithError("no free port");
    return;
  }
  AMessagePipeRequestReply* server = context.pipeProvider->GetRequestReplyServer(LocalSocket(port), "");
  AMessagePipeRequestReply* client = context.pipeProvider->GetRequestReplyClient(LocalSocket(port), "");
  if (server == nullptr || client == nullptr) {
    state.SkipWithError("no pipes");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread echo([&]() {
    while (!stop) {
      std::unique_ptr<AMessage> request(server->ReceiveNext(50, nullptr));
      if (!request) continue;
      std::unique_ptr<AMessage> reply(server->CreateMessage());
      reply->SetTypeName(kReplyTypeName);
      SetPayload(*reply, kPayload);
      server->SendNext(reply.get(), kTimeoutMs, nullptr);
    }
  });
  for (auto _ : state) {
    std::unique_ptr<AMessage> request(client->CreateMessage());
    request->SetTypeName(kTypeName);
    SetPayload(*request, kPayload);
    if (!client->SendNext(request.get(), kTimeoutMs, nullptr)) state.SkipWithError("send failed");
    std::unique_ptr<AMessage> reply(client->ReceiveNext(kTimeoutMs, nullptr));
    if (!reply) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(reply);
  }
  stop = true;
  echo.join();
}

void SendFrames(zmq::socket_t& socket, const std::string& typeName) {
  socket.send(zmq::message_t(), zmq::send_flags::sndmore);
  socket.send(zmq::message_t(typeName.data(), typeName.size()), zmq::send_flags::sndmore);
  socket.send(zmq::message_t(kPayload.data(), kPayload.size()), zmq::send_flags::none);
}

bool ReceiveFrames(zmq::socket_t& socket) {
  zmq::message_t frame;
  do {
    if (!socket.recv(frame, zmq::recv_flags::none)) return false;
  } while (frame.more());
  return true;
}

void BM_RoundTripThroughBareSockets(benchmark::State& state) {
  zmq::context_t context(1);
  zmq::socket_t server(context, zmq::socket_type::rep);
  zmq::socket_t client(context, zmq::socket_type::req);
  server.set(zmq::sockopt::linger, 0);
  server.set(zmq::sockopt::rcvtimeo, 50);
  server.set(zmq::sockopt::sndtimeo, static_cast<int>(kTimeoutMs));
  client.set(zmq::sockopt::linger, 0);
  client.set(zmq::sockopt::req_relaxed, 1);
  client.set(zmq::sockopt::req_correlate, 1);
  client.set(zmq::sockopt::rcvtimeo, static_cast<int>(kTimeoutMs));
  client.set(zmq::sockopt::sndtimeo, static_cast<int>(kTimeoutMs));
  server.bind("tcp://127.0.0.1:*");
  client.connect(server.get(zmq::sockopt::last_endpoint));
  std::atomic<bool> stop{false};
  std::thread echo([&]() {
    while (!stop) {
      if (!ReceiveFrames(server)) continue;
      SendFrames(server, kReplyTypeName);
    }
  });
  for (auto _ : state) {
    SendFrames(client, kTypeName);
    if (!ReceiveFrames(client)) state.SkipWithError("no reply");
  }
  stop = true;
  echo.join();
}

BENCHMARK(BM_RoundTripThroughBareSockets)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RoundTripThroughPipes)->UseRealTime()->MinTime(2.0);

}  // namespace

// Request/reply pipes read the registry of running servers: keep it in a private HOME.
int main(int argc, char** argv) {
  char folder[] = "/tmp/pellix-benchmark-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  setenv("HOME", folder, 1);
  unsetenv("USERPROFILE");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(folder);
  return 0;
}
