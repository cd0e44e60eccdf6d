#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <zmq.hpp>

#include "handlers.h"

namespace standin {

// The request socket: a ROUTER, so that the stand-in can leave a request unanswered or answer
// it later while it goes on serving others. A client's REQ socket puts an envelope before the
// request (its routing id, a request id when it correlates, an empty delimiter); the answer
// goes back behind the same envelope. The request itself is three frames: the sender's
// identity, the full type name and the payload.
class RequestServer {
 public:
  RequestServer(zmq::context_t& zmqContext, StandInContext& context, const HandlerTable& handlers);
  RequestServer(const RequestServer&) = delete;
  RequestServer& operator=(const RequestServer&) = delete;

  // Binds tcp://127.0.0.1:<port>.
  bool Bind(int32_t port);
  zmq::socket_t& Socket() { return socket_; }
  // Takes every request waiting on the socket.
  void ReceiveWaiting();
  void SetLinger(int milliseconds) { socket_.set(zmq::sockopt::linger, milliseconds); }
  // A member every request and answer entry of the journal gets (which device was asked).
  void SetJournalTag(const std::string& key, const std::string& value) { journalTag_ = {key, value}; }

 private:
  void Handle(const std::vector<std::string>& envelope, const std::string& typeName, const std::string& payload);
  Answer Decide(const std::string& typeName, const std::string& payload, const Override& rule);
  void Send(const std::vector<std::string>& envelope, const std::string& requestType, Answer answer,
            const std::string& mode);

  zmq::socket_t socket_;
  StandInContext& context_;
  const HandlerTable& handlers_;
  std::map<std::string, int64_t> overridesUsed_;
  std::pair<std::string, std::string> journalTag_;
};

// `payload` without any top-level field numbered `field` (a reply missing a required field);
// false when the bytes are not a well-formed message.
bool DropField(const std::string& payload, int32_t field, std::string& result);

}  // namespace standin
