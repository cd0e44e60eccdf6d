/*
 * Creates ZeroMQ sockets in an owning handle whose closer sets zero linger, so queued messages are
 * dropped on close.
 */
#include "zmqsocket.h"

#include <zmq.hpp>

void ZMQSocketCloser::operator()(void* socket) const {
  const int linger = 0;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_close(socket);
}

ScopedZMQSocket CreateZMQSocket(void* zmqContext, int type) {
  void* socket = zmq_socket(zmqContext, type);
  if (socket == nullptr) throw zmq::error_t();
  return ScopedZMQSocket(socket);
}
