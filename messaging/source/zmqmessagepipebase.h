#pragma once

#include <zmq.h>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The poll time-out for a messaging time-out: the unlimited value and negative values wait
// without limit (-1); larger values are clamped to what zmq_poll takes, never cut to their
// low bits.
long ToZMQPollTimeout(int64_t timeout);

// Waits for the events on one socket: 1 when ready; 0 on a time-out, which sets the flag
// when one is given; -1 when the poll failed, zmq_errno() telling why.
int PollZMQSocket(void* socket, short events, int64_t timeout, bool* timedOut);

// What the three ZeroMQ pipes share: the socket under its mutex, polled waits and the
// transfer of one multi-part message.
class ZMQMessagePipeBase {
 public:
  // With ownsSocket the pipe sets a linger of 0 (closing discards unsent messages, so no
  // run waits at exit for a peer that is gone) and closes the socket when destroyed.
  // A failing option raises zmq::error_t.
  ZMQMessagePipeBase(void* socket, bool ownsSocket);
  virtual ~ZMQMessagePipeBase();
  ZMQMessagePipeBase(const ZMQMessagePipeBase&) = delete;
  ZMQMessagePipeBase& operator=(const ZMQMessagePipeBase&) = delete;

  void* GetSocketHandle() const { return socket; }

 protected:
  // True when the caller may go on with a transfer using the returned flags.
  bool PollFor(short events, int& flags, int64_t timeout, bool* timedOut);
  // One multi-part message, frame by frame. wouldBlock (when given) ends true when the
  // first frame found the socket not ready, the one failure that a time-out of 0 reports
  // as a time-out.
  bool SendMessages(int flags, const std::vector<zmq_msg_t*>& frames, bool* wouldBlock = nullptr);
  bool RecvMessages(int flags, const std::vector<zmq_msg_t*>& frames, bool* wouldBlock = nullptr);

  std::mutex mutex;
  void* socket;
  const std::thread::id creatorThread;
  const bool ownsSocket;

 private:
  void DrainExtraFrames(int lastFrameNumber);
};
