#pragma once

#include <zmq.h>

#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

// The poll time-out for a messaging time-out: the unlimited value and negative values wait
// without limit (-1); larger values are clamped to what zmq_poll takes, never cut to their
// low bits.
long ToZMQPollTimeout(int64_t timeout);

// Waits for the events on one socket: 1 when ready; 0 on a time-out, which sets the flag
// when one is given; -1 when the poll failed, zmq_errno() telling why.
int PollZMQSocket(void* socket, short events, int64_t timeout, bool* timedOut);

// How a send or receive waits for its socket, as PollFor chose it for the caller's time-out.
struct ZMQWait {
  enum Mode {
    kDontWait,   // time-out 0: ZMQ_DONTWAIT on the first frame
    kUnlimited,  // the first frame blocks under the socket's own time-out option
    kBounded,    // the first frame blocks at most `timeout` ms (the socket's time-out option)
    kReady,      // a poll found the socket ready; the first frame blocks as for kUnlimited
  };
  Mode mode = kUnlimited;
  short events = 0;
  int64_t timeout = 0;
  int flags() const { return mode == kDontWait ? ZMQ_DONTWAIT : 0; }
};

// How a send or receive of one message ended.
enum class ZMQTransfer {
  kDone,
  // The wait ran out (the timed-out flag is set) or the poll failed (logged).
  kWaitFailed,
  // Anything else; with a time-out of 0 a socket that was not ready sets the timed-out flag.
  kFailed,
};

// What the three ZeroMQ pipes share: the socket under its mutex, bounded waits and the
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
  // Waits as the time-out says and sends the frames as one message (ZMQ_POLLOUT), or fills
  // the frames with one received message (ZMQ_POLLIN). The timed-out flag, when given, ends
  // true only when the wait ran out, or with a time-out of 0 when the socket was not ready.
  ZMQTransfer SendFor(int64_t timeout, std::span<zmq_msg_t* const> frames, bool* timedOut);
  ZMQTransfer ReceiveFor(int64_t timeout, std::span<zmq_msg_t* const> frames, bool* timedOut);

  // Chooses the wait for the time-out; with pollNow, polls the socket at once instead.
  // False when that poll ran out of time or failed.
  bool PollFor(short events, ZMQWait& wait, int64_t timeout, bool* timedOut, bool pollNow = false);
  // One multi-part message, frame by frame. wouldBlock ends true when the first frame found
  // the socket not ready (the wait ran out); refused ends true when the first frame of a
  // bounded wait failed for another reason, with nothing logged, for the caller to poll.
  bool SendMessages(const ZMQWait& wait, std::span<zmq_msg_t* const> frames, bool& wouldBlock, bool& refused);
  bool RecvMessages(const ZMQWait& wait, std::span<zmq_msg_t* const> frames, bool& wouldBlock, bool& refused);

  // Called under the mutex when a receive took a message it then refused (too few or too
  // many frames), so a pipe whose socket must answer before it reads again can do so.
  virtual void OnMalformedMessageTaken() {}

  std::mutex mutex;
  void* socket;
  const std::thread::id creatorThread;
  const bool ownsSocket;

 private:
  using Transfer = bool (ZMQMessagePipeBase::*)(const ZMQWait&, std::span<zmq_msg_t* const>, bool&, bool&);
  ZMQTransfer WaitAndTransfer(short events, Transfer transfer, int64_t timeout, std::span<zmq_msg_t* const> frames,
                              bool* timedOut);
  // Sets the socket's time-out option for the first frame (under the mutex); the option
  // the socket was made with serves unlimited waits. False (with errno) when it failed.
  bool ApplySocketTimeout(int option, const ZMQWait& wait);
  // False when a frame could not be read (logged).
  bool DrainExtraFrames(int lastFrameNumber);

  // The send and receive time-out options the socket was made with, and those it has now.
  int defaultSendTimeout = -1;
  int defaultRecvTimeout = -1;
  int sendTimeout = -1;
  int recvTimeout = -1;
};
