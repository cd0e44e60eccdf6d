#pragma once

#include <cstdint>
#include <string>

#include "amessage.h"
#include "amessagecontext.h"
#include "amessagepipe.h"
#include "zrp.pb.h"

namespace google::protobuf {
class MessageLite;
}

// One typed message over a pipe, and one request answered by its reply, its own error or
// the generic qn.zrp.Error. Stateless: every wire message made or received here is deleted
// before the call returns; the caller's messages are filled in place.
//
// Time-outs are passed to the pipe unchanged (0: do not wait; kMessageTimeoutInfinite: no
// limit). A `timedOut` flag, when given, is cleared on entry and set when a wait ran out.
class MessageUtils {
 public:
  static bool Send(AMessageWriter* writer, const google::protobuf::MessageLite& message, int64_t timeout,
                   bool* timedOut = nullptr);
  static bool SendEvent(AMessagePipeEventSender* sender, int32_t channelIndex, const std::string& channelName,
                        const google::protobuf::MessageLite& message, int64_t timeout, bool* timedOut = nullptr);
  static bool Receive(AMessageReader* reader, google::protobuf::MessageLite& expected, int64_t timeout,
                      bool* timedOut = nullptr);
  // The first alternative, in argument order, that the received message decodes into wins.
  static bool ReceiveOneOf(AMessageReader* reader, google::protobuf::MessageLite& first,
                           google::protobuf::MessageLite& second, int64_t timeout, bool* timedOut = nullptr);
  static bool ReceiveOneOf(AMessageReader* reader, google::protobuf::MessageLite& first,
                           google::protobuf::MessageLite& second, google::protobuf::MessageLite& third,
                           int64_t timeout, bool* timedOut = nullptr);
  // A message of type `typeName` decoded into `view`, or else `second`.
  static bool ReceiveAs(AMessageReader* reader, const std::string& typeName, google::protobuf::MessageLite& view,
                        google::protobuf::MessageLite& second, int64_t timeout, bool* timedOut = nullptr);
  // Logs the text of a qn.zrp.Error that came in place of the wanted message; takes over and
  // deletes `message`. Always false.
  static bool ReportUnexpectedErrorAndDelete(AMessageReader* reader, AMessage* message);

  // True when the reply arrived; false for the generic error, a time-out or anything else.
  // The one time-out bounds the send wait and again the reply wait.
  template <typename Request, typename Reply>
  static bool SendReceive(AMessagePipeRequestReply* pipe, const Request& request, Reply& reply, int64_t timeout,
                          bool* timedOut = nullptr) {
    qn::zrp::Error protocolError;
    if (!SendRequest(pipe, request, timeout, timedOut)) return false;
    bool receiveTimedOut = false;
    const bool received = ReceiveOneOf(pipe, reply, protocolError, timeout, &receiveTimedOut);
    return FinishExchange(request, received, protocolError, receiveTimedOut, timedOut);
  }

  // As the first form, with the reply's bytes decoded into `view`: a message of another type
  // with the same fields on the wire, for a reply whose generated class would lose what the
  // caller needs (an enumeration value it does not know is moved out of its list).
  template <typename Request, typename Reply, typename View>
  static bool SendReceiveAs(AMessagePipeRequestReply* pipe, const Request& request, View& view, int64_t timeout,
                            bool* timedOut = nullptr) {
    qn::zrp::Error protocolError;
    if (!SendRequest(pipe, request, timeout, timedOut)) return false;
    bool receiveTimedOut = false;
    const bool received = ReceiveAs(pipe, Reply::default_instance().GetTypeName(), view, protocolError, timeout,
                                    &receiveTimedOut);
    return FinishExchange(request, received, protocolError, receiveTimedOut, timedOut);
  }

  // True when the reply or the request's own error arrived; the caller tells them apart by
  // the error's IsInitialized(). `Error` may be qn.zrp.Error itself, which then counts as the
  // request's own error.
  template <typename Request, typename Reply, typename Error>
  static bool SendReceive(AMessagePipeRequestReply* pipe, const Request& request, Reply& reply, Error& error,
                          int64_t timeout, bool* timedOut = nullptr) {
    qn::zrp::Error protocolError;
    if (!SendRequest(pipe, request, timeout, timedOut)) return false;
    bool receiveTimedOut = false;
    const bool received = ReceiveOneOf(pipe, reply, error, protocolError, timeout, &receiveTimedOut);
    return FinishExchange(request, received, protocolError, receiveTimedOut, timedOut);
  }

 private:
  // The common steps of SendReceive before and after the receive; they log as SendReceive.
  static bool SendRequest(AMessagePipeRequestReply* pipe, const google::protobuf::MessageLite& request,
                          int64_t timeout, bool* timedOut);
  static bool FinishExchange(const google::protobuf::MessageLite& request, bool received,
                             const qn::zrp::Error& protocolError, bool receiveTimedOut, bool* timedOut);
};
