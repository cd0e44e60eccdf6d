#pragma once

#include <memory>

// Closes a ZeroMQ socket with a linger of 0: whatever it still queues is dropped at once,
// so a peer that is gone never holds up the close or the process exit.
struct ZMQSocketCloser {
  void operator()(void* socket) const;
};

// Owns a raw ZeroMQ socket until a pipe or client takes it over (release) or it is dropped.
using ScopedZMQSocket = std::unique_ptr<void, ZMQSocketCloser>;

// A new socket of the type in the context; raises zmq::error_t when none can be made.
ScopedZMQSocket CreateZMQSocket(void* zmqContext, int type);
