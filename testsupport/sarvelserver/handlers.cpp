#include "handlers.h"

#include "zrp.pb.h"

namespace standin {

Answer AnswerWith(const google::protobuf::MessageLite& message) {
  Answer answer;
  answer.typeName = message.GetTypeName();
  // Partial: a handler may build an incomplete message on purpose; `complete` says so.
  message.SerializePartialToString(&answer.payload);
  answer.complete = message.IsInitialized();
  return answer;
}

Answer ProtocolError(const std::string& text) {
  qn::zrp::Error error;
  error.set_message(text);
  return AnswerWith(error);
}

Answer Silence() {
  Answer answer;
  answer.silent = true;
  return answer;
}

// Each group of request families registers itself here; add one line per new group.
void RegisterAllHandlers(HandlerTable& table) {
  RegisterServerHandlers(table);
  RegisterRecordingStatsAndRemoteHandlers(table);
  RegisterDeviceApplicationHandlers(table);
  RegisterDeviceConfigHandlers(table);
  RegisterChannelHandlers(table);
  RegisterChannelDataHandlers(table);
}

}  // namespace standin
