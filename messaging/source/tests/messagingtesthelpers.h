#pragma once

#include <zmq.h>

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <zmq.hpp>

#include "messageaddress.h"
#include "temphome.h"
#include "zmqmessage.h"
#include "zmqmessagecontext.h"

namespace messagingtest {

// How long a subscription may take to reach its publisher on a loaded machine.
constexpr auto kSubscribeWait = std::chrono::seconds(20);
// How far a timed wait may overrun on a loaded machine; a wait that ignored its time-out
// (the 60 s socket option, or no limit at all) still shows.
constexpr auto kOverrun = std::chrono::seconds(5);

// Request/reply pipes read the registry's identity, and the registry lives in the user
// configuration folder: the whole test program runs with a private HOME.
class PrivateHomeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { home = std::make_unique<testsupport::ScopedTempHome>(); }
  void TearDown() override { home.reset(); }

 private:
  std::unique_ptr<testsupport::ScopedTempHome> home;
};

inline MessageAddress LocalSocket(int port) {
  return MessageAddress(MessageAddress::SOCKET, "localhost:" + std::to_string(port), "");
}

inline std::string Endpoint(int port) { return "tcp://127.0.0.1:" + std::to_string(port); }

inline void SetPayload(AMessage& message, const std::string& bytes) {
  zmq_msg_t* payload = GetZMQPayload(&message);
  zmq_msg_close(payload);
  zmq_msg_init_size(payload, bytes.size());
  if (!bytes.empty()) memcpy(zmq_msg_data(payload), bytes.data(), bytes.size());
}

inline std::string PayloadOf(const AMessage& message) {
  zmq_msg_t* payload = const_cast<zmq_msg_t*>(GetZMQPayload(&message));
  return std::string(static_cast<const char*>(zmq_msg_data(payload)), zmq_msg_size(payload));
}

// A message context of its own over a ZeroMQ context of its own, outside the process-wide
// manager, so that every test starts from nothing and ends with every socket closed.
class ContextFixture : public ::testing::Test {
 protected:
  ContextFixture() : context(std::make_unique<ZMQMessageContext>(LocalSocket(1), zmqContext)) {}

  AMessagePipeProvider& Provider() { return *context->pipeProvider; }

  // Declared first: the context and its sockets go before the ZeroMQ context is terminated.
  zmq::context_t zmq{1};
  void* const zmqContext = zmq.handle();
  std::unique_ptr<ZMQMessageContext> context;
};

}  // namespace messagingtest
