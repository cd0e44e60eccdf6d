/*
 * Sends or receives one multi-part ZeroMQ message per call within a caller's time-out. SendFor and
 * ReceiveFor both go through WaitAndTransfer. PollFor first picks a wait mode: no wait, unlimited,
 * bounded by the socket's own time-out option, or an explicit poll. SendMessages or RecvMessages
 * then moves the frames under the pipe's mutex. A bounded first frame that fails for a reason
 * other than EAGAIN is retried once after a real poll. ApplySocketTimeout remembers the option
 * values last set, and RecvMessages drains and reports messages whose frame count is wrong.
 */
#include "zmqmessagepipebase.h"

#include <cerrno>
#include <climits>

#include <zmq.hpp>

#include "logger.h"
#include "zmqmessage.h"

namespace {

// Throws zmq::error_t, which carries zmq_errno(), so constructing a pipe fails loudly instead of
// starting with unknown time-outs.
int GetIntOption(void* socket, int option) {
  int value = 0;
  size_t size = sizeof value;
  if (zmq_getsockopt(socket, option, &value, &size) != 0) throw zmq::error_t();
  return value;
}

}  // namespace

long ToZMQPollTimeout(int64_t timeout) {
  // Examples: -5 and INT64_MAX give -1 (wait forever); 3000000000 gives INT_MAX; 500 stays 500.
  if (timeout < 0 || timeout == INT64_MAX) return -1;
  return timeout > INT_MAX ? INT_MAX : static_cast<long>(timeout);
}

int PollZMQSocket(void* socket, short events, int64_t timeout, bool* timedOut) {
  zmq_pollitem_t item{socket, 0, events, 0};
  const int ready = zmq_poll(&item, 1, ToZMQPollTimeout(timeout));
  if (ready == 0 && timedOut != nullptr) *timedOut = true;
  // Collapses zmq_poll's count of ready items to 1, 0 or -1. The flag is only ever set here, never
  // cleared; PollFor clears it before the first wait.
  return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

ZMQMessagePipeBase::ZMQMessagePipeBase(void* socket, bool ownsSocket)
    : socket(socket), creatorThread(std::this_thread::get_id()), ownsSocket(ownsSocket) {
  // Only an owned socket is changed or read. An unowned pipe keeps the -1 defaults, which
  // ApplySocketTimeout never uses because it returns early for such pipes.
  if (ownsSocket) {
    const int linger = 0;
    if (zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger) != 0) throw zmq::error_t();
    defaultSendTimeout = sendTimeout = GetIntOption(socket, ZMQ_SNDTIMEO);
    defaultRecvTimeout = recvTimeout = GetIntOption(socket, ZMQ_RCVTIMEO);
  }
}

ZMQMessagePipeBase::~ZMQMessagePipeBase() {
  // The mutex keeps the close from overlapping a transfer or poll that holds it on another thread.
  std::lock_guard<std::mutex> lock(mutex);
  if (ownsSocket && socket != nullptr) {
    QNLOG_TRACE("CLOSING ZMQ_SOCKET = %p", socket);
    zmq_close(socket);
  }
  socket = nullptr;
}

ZMQTransfer ZMQMessagePipeBase::SendFor(int64_t timeout, std::span<zmq_msg_t* const> frames, bool* timedOut) {
  return WaitAndTransfer(ZMQ_POLLOUT, &ZMQMessagePipeBase::SendMessages, timeout, frames, timedOut);
}

ZMQTransfer ZMQMessagePipeBase::ReceiveFor(int64_t timeout, std::span<zmq_msg_t* const> frames, bool* timedOut) {
  return WaitAndTransfer(ZMQ_POLLIN, &ZMQMessagePipeBase::RecvMessages, timeout, frames, timedOut);
}

ZMQTransfer ZMQMessagePipeBase::WaitAndTransfer(short events, Transfer transfer, int64_t timeout,
                                                std::span<zmq_msg_t* const> frames, bool* timedOut) {
  ZMQWait wait;
  if (!PollFor(events, wait, timeout, timedOut)) return ZMQTransfer::kWaitFailed;
  bool wouldBlock = false;
  bool refused = false;
  // First try. A kReady or kUnlimited wait blocks here, while kBounded blocks at most the time-out
  // through the socket option.
  bool done = (this->*transfer)(wait, frames, wouldBlock, refused);
  if (refused) {
    // A socket that refuses at once (a request socket in the wrong state, a terminated
    // context) is waited on as a poll would: until it is ready, the time runs out, or the
    // poll reports the failure.
    if (!PollFor(events, wait, timeout, timedOut, true)) return ZMQTransfer::kWaitFailed;
    done = (this->*transfer)(wait, frames, wouldBlock, refused);
  }
  if (done) return ZMQTransfer::kDone;
  // Trace for time-out 200 on an owned socket: the mode is kBounded, SNDTIMEO is set to 200, the
  // send blocks up to 200 ms, EAGAIN sets wouldBlock, and the result is kWaitFailed with the flag
  // set, as a poll that ran out would give.
  if (wouldBlock && wait.mode == ZMQWait::kBounded) {
    if (timedOut != nullptr) *timedOut = true;
    return ZMQTransfer::kWaitFailed;
  }
  // With time-out 0, EAGAIN only means the socket was not ready. The call reports kFailed but
  // still flags the time-out.
  if (wouldBlock && wait.mode == ZMQWait::kDontWait && timedOut != nullptr) *timedOut = true;
  return ZMQTransfer::kFailed;
}

bool ZMQMessagePipeBase::PollFor(short events, ZMQWait& wait, int64_t timeout, bool* timedOut, bool pollNow) {
  wait.events = events;
  wait.timeout = timeout;
  if (!pollNow) {
    // A call from another thread is only traced, never refused; the mutex is what serialises
    // socket use.
    if (std::this_thread::get_id() != creatorThread) {
      QNLOG_TRACE("Accessing message pipe %p from wrong thread", static_cast<void*>(this));
    }
    if (timedOut != nullptr) *timedOut = false;
    if (timeout == 0) {
      wait.mode = ZMQWait::kDontWait;
      return true;
    }
    // Negative time-outs and INT64_MAX wait without limit.
    if (ToZMQPollTimeout(timeout) < 0) {
      wait.mode = ZMQWait::kUnlimited;
      return true;
    }
    // The first frame waits under the socket's time-out option, as long as a poll would
    // have, without a poll's own calls and wake-ups before every transfer. A socket the
    // pipe does not own keeps its options and is polled.
    if (ownsSocket) {
      wait.mode = ZMQWait::kBounded;
      return true;
    }
  }
  // Reached with pollNow, or for an unowned socket with a finite time-out whose options the pipe
  // must not change.
  int ready = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    ready = PollZMQSocket(socket, events, timeout, timedOut);
  }
  if (ready < 0) QNLOG_ERROR("Error in zmq_poll: %s", zmq_strerror(zmq_errno()));
  // kReady even when the poll failed or ran out; the caller then returns kWaitFailed without
  // transferring.
  wait.mode = ZMQWait::kReady;
  return ready > 0;
}

bool ZMQMessagePipeBase::ApplySocketTimeout(int option, const ZMQWait& wait) {
  // A kDontWait wait relies on the ZMQ_DONTWAIT flag, and unowned sockets are never changed.
  if (!ownsSocket || wait.mode == ZMQWait::kDontWait) return true;
  const bool sending = option == ZMQ_SNDTIMEO;
  int& current = sending ? sendTimeout : recvTimeout;
  // kBounded converts the time-out (3000000000 becomes INT_MAX). kUnlimited and kReady restore the
  // value read at construction, so a bounded call never leaks its limit into a later blocking one.
  const int wanted = wait.mode == ZMQWait::kBounded ? static_cast<int>(ToZMQPollTimeout(wait.timeout))
                                                    : (sending ? defaultSendTimeout : defaultRecvTimeout);
  // The cached value skips a setsockopt on each message when the same time-out repeats.
  if (wanted == current) return true;
  if (zmq_setsockopt(socket, option, &wanted, sizeof wanted) != 0) return false;
  current = wanted;
  return true;
}

bool ZMQMessagePipeBase::SendMessages(const ZMQWait& wait, std::span<zmq_msg_t* const> frames, bool& wouldBlock,
                                      bool& refused) {
  wouldBlock = false;
  refused = false;
  std::lock_guard<std::mutex> lock(mutex);
  int flags = wait.flags();
  for (size_t index = 0; index < frames.size(); ++index) {
    QNLOG_TRACE("Sending frame %d: %s", static_cast<int>(index), DumpZMQMessage(*frames[index]).c_str());
    // Every frame but the last carries ZMQ_SNDMORE, so the peer gets them as one message.
    const int more = index + 1 < frames.size() ? ZMQ_SNDMORE : 0;
    if ((index == 0 && !ApplySocketTimeout(ZMQ_SNDTIMEO, wait)) || zmq_msg_send(frames[index], socket, flags | more) < 0) {
      const int error = zmq_errno();
      if (error == EAGAIN) {
        // EAGAIN on a later frame counts as a plain failure, not a time-out.
        wouldBlock = index == 0;
        return false;
      }
      // Not logged here: WaitAndTransfer polls and retries once, and only a second failure of
      // another kind is logged.
      if (index == 0 && wait.mode == ZMQWait::kBounded) {
        refused = true;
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

bool ZMQMessagePipeBase::RecvMessages(const ZMQWait& wait, std::span<zmq_msg_t* const> frames, bool& wouldBlock,
                                      bool& refused) {
  wouldBlock = false;
  refused = false;
  std::lock_guard<std::mutex> lock(mutex);
  int flags = wait.flags();
  for (size_t index = 0; index < frames.size(); ++index) {
    if ((index == 0 && !ApplySocketTimeout(ZMQ_RCVTIMEO, wait)) || zmq_msg_recv(frames[index], socket, flags) < 0) {
      const int error = zmq_errno();
      if (error == EAGAIN) {
        wouldBlock = index == 0;
        return false;
      }
      if (index == 0 && wait.mode == ZMQWait::kBounded) {
        refused = true;
        return false;
      }
      QNLOG_ERROR("Failed to receive message: %s", zmq_strerror(error));
      return false;
    }
    QNLOG_TRACE("Read frame %d: %s", static_cast<int>(index), DumpZMQMessage(*frames[index]).c_str());
    // Example with two slots: a header without MORE is malformed and is reported through the hook.
    // A payload that still has MORE sends the rest to DrainExtraFrames.
    const bool more = zmq_msg_more(frames[index]) != 0;
    if (index + 1 < frames.size() && !more) {
      QNLOG_ERROR("expected MORE after frame: %s", DumpZMQMessage(*frames[index]).c_str());
      OnMalformedMessageTaken();
      return false;
    }
    if (index + 1 == frames.size() && more) {
      // The hook runs only when the whole surplus was read. A failed drain leaves frames in the
      // socket and skips it.
      if (DrainExtraFrames(static_cast<int>(index))) OnMalformedMessageTaken();
      return false;
    }
    // Later frames of a started message are received blocking. ZeroMQ delivers a multi-part
    // message whole, so they are already there.
    flags &= ~ZMQ_DONTWAIT;
  }
  return true;
}

// Frames beyond the expected count belong to the message being read; left in the socket
// they would be read as the start of the next one and shift every later message.
bool ZMQMessagePipeBase::DrainExtraFrames(int lastFrameNumber) {
  // Blocking receives with no flags. Example: lastFrameNumber 1 and two extra frames log them as
  // frames 2 and 3.
  zmq::message_t extra;
  int number = lastFrameNumber;
  bool more = true;
  while (more) {
    if (zmq_msg_recv(extra.handle(), socket, 0) < 0) {
      QNLOG_ERROR("Failed to receive message: %s", zmq_strerror(zmq_errno()));
      return false;
    }
    ++number;
    more = extra.more();
    QNLOG_ERROR("unexpected extra frame %d: %s", number, DumpZMQMessage(*extra.handle()).c_str());
  }
  return true;
}
