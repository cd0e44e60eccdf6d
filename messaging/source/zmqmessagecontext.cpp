#include "zmqmessagecontext.h"

#include <zmq.h>

#include <google/protobuf/message_lite.h>
#include <google/protobuf/stubs/logging.h>

#include <memory>
#include <mutex>
#include <string>

#include <zmq.hpp>

#include "logger.h"
#include "zmqmessage.h"
#include "zmqmessagepipebase.h"
#include "zmqmessagepipeprovider.h"

namespace {

// The message runtime's own complaints (a payload missing a required field, ...) go through
// the logger at verbose level instead of straight onto standard error, as a refused decode is
// the caller's to report. Only a fatal one, after which the runtime aborts, is an error.
void LogProtobufRecord(google::protobuf::LogLevel level, const char* filename, int line, const std::string& message) {
  if (level == google::protobuf::LOGLEVEL_FATAL) {
    QNLOG_ERROR("%s:%d: %s", filename, line, message.c_str());
  } else {
    QNLOG_VERBOSE("%s:%d: %s", filename, line, message.c_str());
  }
}

}  // namespace

ZMQMessageContext::ZMQMessageContext(const MessageAddress& address, void* zmqContext)
    : AMessageContext(address, std::make_unique<ZMQMessagePipeProvider>(this)), zmqContext(zmqContext) {
  // Every message of ours is decoded through a context, so the first one routes the runtime's
  // log for the whole process.
  static std::once_flag routed;
  std::call_once(routed, [] { google::protobuf::SetLogHandler(&LogProtobufRecord); });
}

bool ZMQMessageContext::DecodeMessage(const AMessage* wireMessage, google::protobuf::MessageLite* protoMessage) {
  if (wireMessage == nullptr || protoMessage == nullptr) return false;
  if (wireMessage->GetTypeName() != protoMessage->GetTypeName()) return false;
  const zmq_msg_t* payload = GetZMQPayload(wireMessage);
  if (payload == nullptr) return false;
  zmq_msg_t* bytes = const_cast<zmq_msg_t*>(payload);
  return protoMessage->ParseFromArray(zmq_msg_data(bytes), static_cast<int>(zmq_msg_size(bytes)));
}

bool ZMQMessageContext::EncodeMessage(const google::protobuf::MessageLite* protoMessage, AMessage* wireMessage) {
  if (wireMessage == nullptr) {
    QNLOG_ERROR("wireMessage is null");
    return false;
  }
  zmq_msg_t* payload = GetZMQPayload(wireMessage);
  if (payload == nullptr) {
    QNLOG_ERROR("expected ZMQMessage for message %s", wireMessage->ToString().c_str());
    return false;
  }
  if (protoMessage == nullptr) {
    QNLOG_ERROR("protoMessage is null");
    return false;
  }
  // Serialising a message with a missing required field aborts in the runtime: refuse it first.
  if (!protoMessage->IsInitialized()) {
    QNLOG_ERROR("protoMessage '%s' is not initialized", protoMessage->GetTypeName().c_str());
    return false;
  }
  const size_t size = protoMessage->ByteSizeLong();
  zmq_msg_close(payload);
  if (zmq_msg_init_size(payload, size) != 0) {
    zmq_msg_init(payload);
    throw zmq::error_t();
  }
  return protoMessage->SerializeToArray(zmq_msg_data(payload), static_cast<int>(size));
}

bool ZMQMessageContext::PollReaders(const std::vector<AMessageReader*>& readers, ReceivedMessages& received,
                                    int64_t timeout, bool* timedOut) {
  if (timedOut != nullptr) *timedOut = false;
  received.clear();
  std::vector<zmq_pollitem_t> items;
  std::vector<AMessageReader*> itemReaders;
  for (AMessageReader* reader : readers) {
    auto* zmqPipe = dynamic_cast<ZMQMessagePipeBase*>(reader);
    if (zmqPipe == nullptr) {
      QNLOG_WARNING("Ignoring non-ZMQ reader: %p", static_cast<void*>(reader));
      continue;
    }
    void* socket = zmqPipe->GetSocketHandle();
    bool alreadyPolled = false;
    for (const zmq_pollitem_t& item : items) alreadyPolled = alreadyPolled || item.socket == socket;
    if (alreadyPolled) continue;
    items.push_back(zmq_pollitem_t{socket, 0, ZMQ_POLLIN, 0});
    itemReaders.push_back(reader);
  }
  if (items.empty()) return false;
  if (zmq_poll(items.data(), static_cast<int>(items.size()), ToZMQPollTimeout(timeout)) < 0) {
    QNLOG_ERROR("Error in zmq_poll: %s", zmq_strerror(zmq_errno()));
    return false;
  }
  for (size_t index = 0; index < items.size(); ++index) {
    if ((items[index].revents & ZMQ_POLLIN) == 0) continue;
    AMessageReader* reader = itemReaders[index];
    // A request/reply socket holds one message at a time and refuses a second receive until
    // it has sent: it is read once, where a second try would only log that refusal.
    const bool oneMessage = dynamic_cast<AMessagePipeRequestReply*>(reader) != nullptr;
    while (AMessage* message = reader->ReceiveNext(0, nullptr)) {
      received.emplace_back(reader, message);
      if (oneMessage) break;
    }
  }
  return true;
}
