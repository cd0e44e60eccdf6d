/*
 * Serves requests on a ROUTER socket. ReceiveWaiting drains every queued multipart message, splits
 * off the routing envelope and hands the type name and payload to Handle. Handle journals the
 * request and picks the scenario's override for that type while its count lasts. It then asks
 * Decide for an Answer and passes it to Send, either at once or through the scheduler after the
 * override's delay. Send journals the answer and, unless it is silent, writes it behind the same
 * envelope. DropField serves the missing-field mode by re-encoding a reply without one top-level
 * field.
 */
#include "requestserver.h"

#include <zmq_addon.hpp>

#include "logger.h"

namespace standin {
namespace {

// Gives each mode the same text ReadMode accepts in a scenario file, so journal entries name modes
// as the scenario does.
const char* ModeName(Override::Mode mode) {
  switch (mode) {
    case Override::REPLY: return "reply";
    case Override::OWN_ERROR: return "error";
    case Override::PROTOCOL_ERROR: return "protocolError";
    case Override::WRONG_TYPE: return "wrongType";
    case Override::MISSING_FIELD: return "missingField";
    case Override::RAW: return "raw";
    case Override::SILENCE: return "silence";
  }
  return "?";
}

// Decodes a base-128 varint starting at position, seven bits per byte with the low bits first, and
// advances position past it; false when the bytes end first or more than ten bytes carry the
// continuation bit.
bool ReadVarint(const std::string& bytes, size_t& position, uint64_t& value) {
  value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (position >= bytes.size()) return false;
    const auto byte = static_cast<unsigned char>(bytes[position++]);
    value |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

}  // namespace

// Walks the payload as protocol buffer wire format, copying each field's raw bytes unless its
// number equals field; for example, bytes 08 01 12 02 61 62 with field 1 give 12 02 61 62.
bool DropField(const std::string& payload, int32_t field, std::string& result) {
  result.clear();
  size_t position = 0;
  while (position < payload.size()) {
    const size_t start = position;
    uint64_t tag = 0;
    if (!ReadVarint(payload, position, tag)) return false;
    uint64_t length = 0;
    // The low three bits of the tag are the wire type; groups (3, 4) and unknown types count as
    // ill-formed.
    switch (tag & 7) {
      case 0:
        if (!ReadVarint(payload, position, length)) return false;
        break;
      case 1:
        position += 8;
        break;
      case 2:
        // Compares against the remaining byte count rather than adding to position, so a huge
        // length cannot wrap around.
        if (!ReadVarint(payload, position, length) || length > payload.size() - position) return false;
        position += length;
        break;
      case 5:
        position += 4;
        break;
      default:
        return false;
    }
    // Fixed-size types advance without a check, so this catches a fixed field cut short by the end
    // of the payload.
    if (position > payload.size()) return false;
    // start lies before the tag, so a kept field is copied whole, tag included.
    if (static_cast<int64_t>(tag >> 3) != field) result.append(payload, start, position - start);
  }
  return true;
}

RequestServer::RequestServer(zmq::context_t& zmqContext, StandInContext& context, const HandlerTable& handlers)
    : socket_(zmqContext, zmq::socket_type::router), context_(context), handlers_(handlers) {
  // With linger 0, closing the socket discards unsent answers instead of waiting for them.
  socket_.set(zmq::sockopt::linger, 0);
}

bool RequestServer::Bind(int32_t port) {
  try {
    // Binding to loopback means only local clients can reach the socket.
    socket_.bind("tcp://127.0.0.1:" + std::to_string(port));
    return true;
  } catch (const zmq::error_t& error) {
    QNLOG_ERROR("Cannot bind 127.0.0.1:%d: %s", port, error.what());
    return false;
  }
}

void RequestServer::ReceiveWaiting() {
  while (true) {
    std::vector<zmq::message_t> frames;
    try {
      // With dontwait, recv_multipart returns no value once the queue is empty, which ends the
      // loop.
      if (!zmq::recv_multipart(socket_, std::back_inserter(frames), zmq::recv_flags::dontwait)) return;
    } catch (const zmq::error_t& error) {
      QNLOG_ERROR("Cannot receive: %s", error.what());
      return;
    }
    std::vector<std::string> envelope;
    size_t index = 0;
    bool delimited = false;
    // The envelope ends with, and keeps, the first empty frame, so Send can put it back in front
    // of the answer unchanged.
    while (index < frames.size() && !delimited) {
      delimited = frames[index].size() == 0;
      envelope.push_back(frames[index++].to_string());
    }
    const size_t bodySize = frames.size() - index;
    if (!delimited || bodySize != 3) {
      Json::Value entry;
      entry["frames"] = static_cast<Json::UInt64>(frames.size());
      context_.journal.Write("malformedRequest", entry);
      // Without a delimiter there is no way back to a REQ client; with one, the client is told.
      if (delimited) Send(envelope, "", ProtocolError("Malformed request: expected 3 frames"), "malformed");
      continue;
    }
    // frames[index] is the sender's identity, which is not used.
    Handle(envelope, frames[index + 1].to_string(), frames[index + 2].to_string());
  }
}

void RequestServer::Handle(const std::vector<std::string>& envelope, const std::string& typeName,
                           const std::string& payload) {
  const Family* family = handlers_.Find(typeName);
  Json::Value entry;
  entry["type"] = typeName;
  entry["payloadHex"] = ToHex(payload);
  if (!journalTag_.first.empty()) entry[journalTag_.first] = journalTag_.second;
  Json::Value description;
  if (family != nullptr) {
    if (family->describe(payload, description)) {
      entry["payload"] = description;
    } else {
      entry["unparsable"] = true;
    }
  }
  context_.journal.Write("request", entry);

  Override rule;
  const auto found = context_.scenario.overrides.find(typeName);
  if (found != context_.scenario.overrides.end()) {
    // Counts every request of an overridden type, even after its count is spent; with count 2, the
    // first two requests (used 0 and 1) get the rule and the third gets the default REPLY rule.
    const int64_t used = overridesUsed_[typeName]++;
    if (found->second.count == 0 || used < found->second.count) rule = found->second;
  }
  Answer answer = Decide(typeName, payload, rule);
  if (rule.delayMs > 0) {
    // The lambda copies the envelope, type name and answer, because the arguments are gone by the
    // time it runs.
    context_.scheduler.After(rule.delayMs, [this, envelope, typeName, answer, mode = ModeName(rule.mode)]() {
      Send(envelope, typeName, answer, mode);
    });
  } else {
    Send(envelope, typeName, std::move(answer), ModeName(rule.mode));
  }
}

Answer RequestServer::Decide(const std::string& typeName, const std::string& payload, const Override& rule) {
  const Family* family = handlers_.Find(typeName);
  switch (rule.mode) {
    case Override::REPLY:
    case Override::MISSING_FIELD: {
      if (family == nullptr) return ProtocolError("Unknown request " + typeName);
      Answer answer = family->handle(payload, context_);
      // A silent answer has no payload to strip.
      if (rule.mode == Override::MISSING_FIELD && !answer.silent) {
        std::string stripped;
        // Field 0 or an unparsable reply leaves an empty payload; complete false is journaled as
        // incomplete.
        if (rule.field == 0 || !DropField(answer.payload, rule.field, stripped)) stripped.clear();
        answer.payload = stripped;
        answer.complete = false;
      }
      return answer;
    }
    case Override::OWN_ERROR:
      // ownError is a callable that a family may leave empty.
      if (family != nullptr && family->ownError) return family->ownError(rule.text);
      // A scenario that asks for an Error the family does not have is a fault of the test.
      QNLOG_ERROR("%s has no Error of its own; answering qn.zrp.Error", typeName.c_str());
      return ProtocolError(rule.text);
    case Override::PROTOCOL_ERROR:
      return ProtocolError(rule.text);
    case Override::WRONG_TYPE:
    case Override::RAW: {
      // For WRONG_TYPE, parsing fills in typeName when the scenario gave none.
      Answer answer;
      answer.typeName = rule.typeName;
      answer.payload = rule.payload;
      return answer;
    }
    case Override::SILENCE:
      return Silence();
  }
  // Reached only by a mode value outside the enumeration.
  return Silence();
}

void RequestServer::Send(const std::vector<std::string>& envelope, const std::string& requestType, Answer answer,
                         const std::string& mode) {
  Json::Value entry;
  entry["request"] = requestType;
  entry["mode"] = mode;
  if (!journalTag_.first.empty()) entry[journalTag_.first] = journalTag_.second;
  // Silent answers are still journaled and still run afterSent; only the socket write is skipped.
  if (answer.silent) {
    entry["silent"] = true;
  } else {
    entry["type"] = answer.typeName;
    entry["payloadHex"] = ToHex(answer.payload);
    if (!answer.complete) entry["incomplete"] = true;
    std::vector<zmq::const_buffer> frames;
    // The buffers point into envelope and answer, which both stay alive until send_multipart
    // returns.
    for (const std::string& frame : envelope) frames.push_back(zmq::buffer(frame));
    // The scenario name goes first as the server's identity, mirroring the three body frames of a
    // request.
    frames.push_back(zmq::buffer(context_.scenario.name));
    frames.push_back(zmq::buffer(answer.typeName));
    frames.push_back(zmq::buffer(answer.payload));
    try {
      // A ROUTER drops what it cannot route (a client that went away) instead of blocking.
      zmq::send_multipart(socket_, frames, zmq::send_flags::dontwait);
    } catch (const zmq::error_t& error) {
      QNLOG_ERROR("Cannot answer %s: %s", requestType.c_str(), error.what());
      entry["sendError"] = error.what();
    }
  }
  context_.journal.Write("answer", entry);
  // afterSent runs after the journal write, so whatever it does comes after the answer's entry.
  if (answer.afterSent) answer.afterSent();
}

}  // namespace standin
