/*
 * Sends and receives protobuf lite messages over the messaging pipes, encoding and decoding
 * through the AMessageContext of the writer or reader. Send and SendEvent build a wire message,
 * plain or channel-tagged, and pass it to EncodeAndSend, which names it after the payload's type,
 * encodes it and sends it. Receive, ReceiveOneOf and ReceiveAs take one wire message through
 * ReceiveFrom and decode it into the caller's messages through DecodeFirstOf. A message that fits
 * none goes to ReportUnexpectedErrorAndDelete. SendRequest and FinishExchange are the two halves
 * of a request-reply exchange; they log under the SendReceive name.
 */
#include "messageutils.h"

#include <google/protobuf/message_lite.h>

#include <exception>
#include <memory>
#include <string>

#include "logger.h"

namespace {

using google::protobuf::MessageLite;

// The steps of SendReceive are split over helpers, but their records name SendReceive, the
// function the caller called.
constexpr char kSendReceiveName[] = "MessageUtils::SendReceive";

// An error record in the name of `function` rather than of the helper that writes it.
#define QNLOG_ERROR_AS(function, ...)                                                                \
  do {                                                                                               \
    if (::GetLogger().GetLevel() >= LOG_ERROR)                                                       \
      ::LogMessage(false, "", __FILE__, __LINE__, (function), LOG_ERROR, __VA_ARGS__);               \
  } while (0)

// Shorthand for an error record attributed to SendReceive.
#define QNLOG_SENDRECEIVE_ERROR(...) QNLOG_ERROR_AS(kSendReceiveName, __VA_ARGS__)

// A null flag is allowed: callers may pass no time-out flag at all.
void ClearFlag(bool* flag) {
  if (flag != nullptr) *flag = false;
}

// The next message of `reader`; none after a time-out, or without a reader (logged).
std::unique_ptr<AMessage> ReceiveFrom(AMessageReader* reader, int64_t timeout, bool* timedOut) {
  if (reader == nullptr) {
    // Clears the flag so the caller does not read a stale time-out when there was no reader.
    ClearFlag(timedOut);
    QNLOG_ERROR("Message reader for receive command is nullptr");
    return nullptr;
  }
  // The returned wire message is owned here from now on. A null result from a time-out or error is
  // passed through.
  return std::unique_ptr<AMessage>(reader->ReceiveNext(timeout, timedOut));
}

// Decodes into the first alternative that takes the message; the index of that one, or -1.
int DecodeFirstOf(AMessageReader* reader, const AMessage* message, MessageLite* const alternatives[],
                  int count) {
  AMessageContext* const context = reader->GetContext();
  // Without a context nothing decodes, and the caller treats that like a type mismatch.
  if (context == nullptr) return -1;
  for (int index = 0; index < count; ++index) {
    // Order matters: the first alternative that decodes wins, so in ReceiveOneOf first is tried
    // before second.
    if (context->DecodeMessage(message, alternatives[index])) return index;
  }
  return -1;
}

// Sends `message` in a wire message from `create` (null when none could be made), typed with
// the message's type name; records name `function`, the caller's public call.
template <typename Sender, typename Create>
bool EncodeAndSend(const char* function, Sender* sender, const Create& create, const MessageLite& message,
                   int64_t timeout, bool* timedOut) {
  try {
    const auto wireMessage = create();
    if (!wireMessage) return false;
    // The wire name must equal the payload's type name, because the context decodes a frame only
    // into a message of that same name.
    wireMessage->SetTypeName(message.GetTypeName());
    AMessageContext* const context = sender->GetContext();
    if (context == nullptr || !context->EncodeMessage(&message, wireMessage.get())) {
      QNLOG_ERROR_AS(function, "Failed to encode message to %s", message.GetTypeName().c_str());
      return false;
    }
    // SendNext gets a borrowed pointer; the wire message is still owned here and freed on return.
    return sender->SendNext(wireMessage.get(), timeout, timedOut);
  } catch (const std::exception& error) {
    // A wire message whose payload cannot be allocated is a failed send, not a crash.
    QNLOG_ERROR_AS(function, "Failed to send %s: %s", message.GetTypeName().c_str(), error.what());
    // Reached also when create itself throws, since create runs inside the try block.
    return false;
  }
}

}  // namespace

bool MessageUtils::Send(AMessageWriter* writer, const MessageLite& message, int64_t timeout, bool* timedOut) {
  // Cleared first, so any false return leaves the flag false unless SendNext reports a time-out.
  ClearFlag(timedOut);
  if (writer == nullptr) {
    QNLOG_ERROR("Message writer for send is nullptr");
    return false;
  }
  // Creation is deferred into EncodeAndSend's try block, so allocation exceptions there become a
  // failed send.
  const auto create = [writer] { return std::unique_ptr<AMessage>(writer->CreateMessage()); };
  return EncodeAndSend("MessageUtils::Send", writer, create, message, timeout, timedOut);
}

bool MessageUtils::SendEvent(AMessagePipeEventSender* sender, int32_t channelIndex, const std::string& channelName,
                             const MessageLite& message, int64_t timeout, bool* timedOut) {
  ClearFlag(timedOut);
  if (sender == nullptr) {
    QNLOG_ERROR("Message sender for send is nullptr");
    return false;
  }
  // channelName is captured by reference; the lambda is called only within this call.
  const auto create = [sender, &channelName, channelIndex] {
    std::unique_ptr<AChannelMessage> wireMessage(sender->CreateChannelMessage());
    // A null channel message makes EncodeAndSend return false without a log record.
    if (wireMessage) {
      wireMessage->SetChannelName(channelName);
      wireMessage->SetChannelIndex(channelIndex);
    }
    return wireMessage;
  };
  return EncodeAndSend("MessageUtils::SendEvent", sender, create, message, timeout, timedOut);
}

bool MessageUtils::Receive(AMessageReader* reader, MessageLite& expected, int64_t timeout, bool* timedOut) {
  std::unique_ptr<AMessage> message = ReceiveFrom(reader, timeout, timedOut);
  if (!message) return false;
  MessageLite* const alternatives[] = {&expected};
  if (DecodeFirstOf(reader, message.get(), alternatives, 1) == 0) return true;
  QNLOG_ERROR("Unexpected message received, wanted %s, got %s", expected.GetTypeName().c_str(),
              message->GetTypeName().c_str());
  // release hands ownership over; the callee deletes the message and returns false.
  return ReportUnexpectedErrorAndDelete(reader, message.release());
}

bool MessageUtils::ReceiveOneOf(AMessageReader* reader, MessageLite& first, MessageLite& second, int64_t timeout,
                                bool* timedOut) {
  std::unique_ptr<AMessage> message = ReceiveFrom(reader, timeout, timedOut);
  if (!message) return false;
  MessageLite* const alternatives[] = {&first, &second};
  // Any alternative counts as success; the index itself is not returned.
  if (DecodeFirstOf(reader, message.get(), alternatives, 2) >= 0) return true;
  QNLOG_ERROR("Unexpected message received, wanted %s or %s, got %s", first.GetTypeName().c_str(),
              second.GetTypeName().c_str(), message->GetTypeName().c_str());
  return ReportUnexpectedErrorAndDelete(reader, message.release());
}

bool MessageUtils::ReceiveOneOf(AMessageReader* reader, MessageLite& first, MessageLite& second, MessageLite& third,
                                int64_t timeout, bool* timedOut) {
  std::unique_ptr<AMessage> message = ReceiveFrom(reader, timeout, timedOut);
  if (!message) return false;
  MessageLite* const alternatives[] = {&first, &second, &third};
  if (DecodeFirstOf(reader, message.get(), alternatives, 3) >= 0) return true;
  QNLOG_ERROR("Unexpected message received, wanted %s or %s or %s got %s", first.GetTypeName().c_str(),
              second.GetTypeName().c_str(), third.GetTypeName().c_str(), message->GetTypeName().c_str());
  return ReportUnexpectedErrorAndDelete(reader, message.release());
}

bool MessageUtils::ReceiveAs(AMessageReader* reader, const std::string& typeName, MessageLite& view,
                             MessageLite& second, int64_t timeout, bool* timedOut) {
  std::unique_ptr<AMessage> message = ReceiveFrom(reader, timeout, timedOut);
  if (!message) return false;
  // The context decodes only into a message of the frame's own type name: the reply's frame
  // is renamed for the view, and only the reply's (a frame of the view's own name is refused).
  const std::string receivedName = message->GetTypeName();
  // Example: with typeName qn.zrp.Ping.Reply, a frame of that name is renamed to the view's type
  // and decoded into view, while a frame of any other name is decoded into second.
  const bool isReply = receivedName == typeName;
  if (isReply) message->SetTypeName(view.GetTypeName());
  MessageLite* const alternatives[] = {isReply ? &view : &second};
  if (DecodeFirstOf(reader, message.get(), alternatives, 1) == 0) return true;
  // The name is restored so the log and the Error decode below see the peer's own name; a renamed
  // frame would not decode as Error.
  message->SetTypeName(receivedName);
  QNLOG_ERROR("Unexpected message received, wanted %s or %s, got %s", typeName.c_str(),
              second.GetTypeName().c_str(), receivedName.c_str());
  return ReportUnexpectedErrorAndDelete(reader, message.release());
}

bool MessageUtils::ReportUnexpectedErrorAndDelete(AMessageReader* reader, AMessage* message) {
  // Ownership is taken at once, so every path deletes the message; null is accepted.
  const std::unique_ptr<AMessage> owned(message);
  qn::zrp::Error error;
  AMessageContext* const context = reader != nullptr ? reader->GetContext() : nullptr;
  // The peer's text is logged only when the unexpected frame decodes as qn::zrp::Error. The result
  // is always false, so callers return it directly.
  if (owned && context != nullptr && context->DecodeMessage(owned.get(), &error)) {
    // The text is the peer's: an argument, never the format.
    QNLOG_ERROR("(%s)", error.message().c_str());
  }
  return false;
}

bool MessageUtils::SendRequest(AMessagePipeRequestReply* pipe, const MessageLite& request, int64_t timeout,
                               bool* timedOut) {
  ClearFlag(timedOut);
  // Checked up front, so a missing context is reported with this record rather than as an encoding
  // failure.
  if (pipe == nullptr || pipe->GetContext() == nullptr) {
    QNLOG_SENDRECEIVE_ERROR("messaging context needs to be initialized prior to a Send/Receive");
    return false;
  }
  bool sendTimedOut = false;
  // A local flag, because the caller's may be null. A time-out is raised and logged only when the
  // caller passed a flag.
  if (Send(pipe, request, timeout, &sendTimedOut)) return true;
  if (sendTimedOut && timedOut != nullptr) {
    *timedOut = true;
    QNLOG_SENDRECEIVE_ERROR("timedOut to send command %s", request.GetTypeName().c_str());
  }
  return false;
}

bool MessageUtils::FinishExchange(const MessageLite& request, bool received, const qn::zrp::Error& protocolError,
                                  bool receiveTimedOut, bool* timedOut) {
  if (received) {
    // Only an error whose required fields are all set (IsInitialized) fails the exchange;
    // otherwise the reply counts as success.
    if (!protocolError.IsInitialized()) return true;
    QNLOG_SENDRECEIVE_ERROR("got protocol error from %s: %s", request.GetTypeName().c_str(),
                            protocolError.message().c_str());
    return false;
  }
  // Without a reply, the caller's flag is raised only when the receive timed out; other failures
  // return false silently.
  if (receiveTimedOut && timedOut != nullptr) {
    *timedOut = true;
    QNLOG_SENDRECEIVE_ERROR("timedOut to receive expected reply for %s", request.GetTypeName().c_str());
  }
  return false;
}
