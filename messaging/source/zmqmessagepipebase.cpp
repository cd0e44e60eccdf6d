#include "zmqmessagepipebase.h"

#include <cerrno>
#include <climits>

#include <zmq.hpp>

#include "logger.h"
#include "zmqmessage.h"

long ToZMQPollTimeout(int64_t timeout) {
  if (timeout < 0 || timeout == INT64_MAX) return -1;
  return timeout > INT_MAX ? INT_MAX : static_cast<long>(timeout);
}

int PollZMQSocket(void* socket, short events, int64_t timeout, bool* timedOut) {
  zmq_pollitem_t item{socket, 0, events, 0};
  const int ready = zmq_poll(&item, 1, ToZMQPollTimeout(timeout));
  if (ready == 0 && timedOut != nullptr) *timedOut = true;
  return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

ZMQMessagePipeBase::ZMQMessagePipeBase(void* socket, bool ownsSocket)
    : socket(socket), creatorThread(std::this_thread::get_id()), ownsSocket(ownsSocket) {
  if (ownsSocket) {
    const int linger = 0;
    if (zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger) != 0) throw zmq::error_t();
  }
}

ZMQMessagePipeBase::~ZMQMessagePipeBase() {
  std::lock_guard<std::mutex> lock(mutex);
  if (ownsSocket && socket != nullptr) {
    QNLOG_TRACE("CLOSING ZMQ_SOCKET = %p", socket);
    zmq_close(socket);
  }
  socket = nullptr;
}

bool ZMQMessagePipeBase::PollFor(short events, int& flags, int64_t timeout, bool* timedOut) {
  if (std::this_thread::get_id() != creatorThread) {
    QNLOG_TRACE("Accessing message pipe %p from wrong thread", static_cast<void*>(this));
  }
  if (timedOut != nullptr) *timedOut = false;
  flags = 0;
  if (timeout == 0) {
    flags = ZMQ_DONTWAIT;
    return true;
  }
  if (ToZMQPollTimeout(timeout) < 0) return true;
  int ready = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ready = PollZMQSocket(socket, events, timeout, timedOut);
  }
  if (ready < 0) QNLOG_ERROR("Error in zmq_poll: %s", zmq_strerror(zmq_errno()));
  return ready > 0;
}

bool ZMQMessagePipeBase::SendMessages(int flags, const std::vector<zmq_msg_t*>& frames, bool* wouldBlock) {
  if (wouldBlock != nullptr) *wouldBlock = false;
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t index = 0; index < frames.size(); ++index) {
    QNLOG_TRACE("Sending frame %d: %s", static_cast<int>(index), DumpZMQMessage(*frames[index]).c_str());
    const int more = index + 1 < frames.size() ? ZMQ_SNDMORE : 0;
    if (zmq_msg_send(frames[index], socket, flags | more) < 0) {
      const int error = zmq_errno();
      if (error == EAGAIN) {
        if (wouldBlock != nullptr) *wouldBlock = index == 0;
        return false;
      }
      QNLOG_ERROR("Failed to send message: %s", zmq_strerror(error));
      return false;
    }
    // The rest of a message that has begun must follow it.
    flags &= ~ZMQ_DONTWAIT;
  }
  return true;
}

bool ZMQMessagePipeBase::RecvMessages(int flags, const std::vector<zmq_msg_t*>& frames, bool* wouldBlock) {
  if (wouldBlock != nullptr) *wouldBlock = false;
  std::lock_guard<std::mutex> lock(mutex);
  for (size_t index = 0; index < frames.size(); ++index) {
    if (zmq_msg_recv(frames[index], socket, flags) < 0) {
      const int error = zmq_errno();
      if (error == EAGAIN) {
        if (wouldBlock != nullptr) *wouldBlock = index == 0;
        return false;
      }
      QNLOG_ERROR("Failed to receive message: %s", zmq_strerror(error));
      return false;
    }
    QNLOG_TRACE("Read frame %d: %s", static_cast<int>(index), DumpZMQMessage(*frames[index]).c_str());
    const bool more = zmq_msg_more(frames[index]) != 0;
    if (index + 1 < frames.size() && !more) {
      QNLOG_ERROR("expected MORE after frame: %s", DumpZMQMessage(*frames[index]).c_str());
      return false;
    }
    if (index + 1 == frames.size() && more) {
      DrainExtraFrames(static_cast<int>(index));
      return false;
    }
    flags &= ~ZMQ_DONTWAIT;
  }
  return true;
}

// Frames beyond the expected count belong to the message being read; left in the socket
// they would be read as the start of the next one and shift every later message.
void ZMQMessagePipeBase::DrainExtraFrames(int lastFrameNumber) {
  zmq::message_t extra;
  int number = lastFrameNumber;
  bool more = true;
  while (more) {
    if (zmq_msg_recv(extra.handle(), socket, 0) < 0) {
      QNLOG_ERROR("Failed to receive message: %s", zmq_strerror(zmq_errno()));
      return;
    }
    ++number;
    more = extra.more();
    QNLOG_ERROR("unexpected extra frame %d: %s", number, DumpZMQMessage(*extra.handle()).c_str());
  }
}
