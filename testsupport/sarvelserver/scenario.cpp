/*
 * Turns a scenario's JSON text into a Scenario, strictly. Each object is read through an
 * ObjectReader that checks each member's kind and range and, at the end, refuses members nobody
 * asked for. All readers share one error string that keeps only the first failure, so reading goes
 * on after a fault and the caller sees the earliest one. Members left out keep whatever the
 * Scenario held before, normally its defaults. Overrides are parsed per request type into the map
 * that the request server consults.
 */
#include "scenario.h"

#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <sstream>

#include <json/reader.h>

#include "journal.h"

namespace standin {
namespace {

// Reads the members of one object, each by its kind, and refuses members it was not asked for.
class ObjectReader {
 public:
  // A non-object records an error, and every later read then finds nothing, so that is the only
  // message it gives.
  ObjectReader(const Json::Value& object, std::string path, std::string& error)
      : object_(object), path_(std::move(path)), error_(error) {
    if (!object_.isObject()) Fail(path_ + " must be an object");
  }

  // True while no reader sharing the error string has failed.
  bool Ok() const { return error_.empty(); }

  void Bool(const char* key, bool& out) {
    if (const Json::Value* value = Take(key)) {
      if (value->isBool()) out = value->asBool();
      else Fail(Path(key) + " must be true or false");
    }
  }
  // The minimum lets callers refuse negatives or zero: periodMs passes 1, so 0 fails, while the
  // delays pass 0.
  void Int(const char* key, int64_t& out, int64_t minimum = std::numeric_limits<int64_t>::min()) {
    if (const Json::Value* value = Take(key)) {
      if (value->isInt64() && value->asInt64() >= minimum) out = value->asInt64();
      else Fail(Path(key) + " must be an integer of at least " + std::to_string(minimum));
    }
  }
  // Only values that fit in 32 bits are accepted; there is no minimum.
  void Int(const char* key, int32_t& out) {
    if (const Json::Value* value = Take(key)) {
      if (value->isInt()) out = value->asInt();
      else Fail(Path(key) + " must be a 32-bit integer");
    }
  }
  void String(const char* key, std::string& out) {
    if (const Json::Value* value = Take(key)) {
      if (value->isString()) out = value->asString();
      else Fail(Path(key) + " must be a text");
    }
  }
  void String(const char* key, std::optional<std::string>& out) {
    std::string text;
    // An absent or null member leaves out unchanged, so null means the default; any other value
    // must be a string.
    if (object_.isObject() && object_.isMember(key) && !object_[key].isNull()) {
      String(key, text);
      out = text;
    } else {
      // Still marks the key as taken, so Finish accepts an explicit null.
      Take(key);
    }
  }
  // A member object for a nested reader; null when absent.
  const Json::Value* Object(const char* key) { return Take(key); }
  void Any(const char* key, Json::Value& out) {
    if (const Json::Value* value = Take(key)) out = *value;
  }
  std::string Path(const std::string& key) const { return path_ + "." + key; }

  // Refuses the members nobody asked for.
  void Finish() {
    if (!object_.isObject()) return;
    for (const std::string& key : object_.getMemberNames()) {
      // Only the first extra member is reported, since Fail keeps the earliest error.
      if (!taken_.count(key)) Fail("unknown key " + Path(key));
    }
  }

 private:
  const Json::Value* Take(const char* key) {
    // The key is recorded even when absent, which is harmless because Finish only looks at members
    // that are present.
    taken_.insert(key);
    if (!object_.isObject() || !object_.isMember(key)) return nullptr;
    return &object_[key];
  }
  void Fail(const std::string& message) {
    // Later failures are dropped, keeping the earliest message.
    if (error_.empty()) error_ = message;
  }

  // The reader holds a reference, so the JSON value must outlive it.
  const Json::Value& object_;
  std::string path_;
  std::string& error_;
  std::set<std::string> taken_;
};

// durationMs and address are read only when pointers are given, so of the three periodic objects
// only started accepts them; in hello or heartbeat they are unknown keys.
void ReadPeriodic(ObjectReader& parent, const char* key, PeriodicEvent& event, std::string& error,
                  int64_t* durationMs = nullptr, std::optional<std::string>* address = nullptr) {
  const Json::Value* object = parent.Object(key);
  if (object == nullptr) return;
  ObjectReader reader(*object, parent.Path(key), error);
  reader.Bool("enabled", event.enabled);
  reader.Int("periodMs", event.periodMs, 1);
  // A negative duration is refused; 0 passes.
  if (durationMs) reader.Int("durationMs", *durationMs, 0);
  if (address) reader.String("address", *address);
  reader.Finish();
}

bool ReadMode(const std::string& text, Override::Mode& mode) {
  // These names match ModeName in the request server, which writes them to the journal.
  static const std::pair<const char*, Override::Mode> kModes[] = {
      {"reply", Override::REPLY},           {"error", Override::OWN_ERROR},
      {"protocolError", Override::PROTOCOL_ERROR}, {"wrongType", Override::WRONG_TYPE},
      {"missingField", Override::MISSING_FIELD},   {"raw", Override::RAW},
      {"silence", Override::SILENCE},
  };
  for (const auto& [name, value] : kModes) {
    if (text == name) {
      mode = value;
      return true;
    }
  }
  return false;
}

void ReadOverrides(const Json::Value& object, const std::string& path, Scenario& scenario, std::string& error) {
  if (!object.isObject()) {
    error = path + " must be an object";
    return;
  }
  // Each member name is a request type name, and its value describes one Override.
  for (const std::string& typeName : object.getMemberNames()) {
    Override entry;
    ObjectReader reader(object[typeName], path + "." + typeName, error);
    // A missing mode means reply.
    std::string mode = "reply";
    std::string payloadHex;
    reader.String("mode", mode);
    reader.String("text", entry.text);
    reader.String("typeName", entry.typeName);
    reader.String("payloadHex", payloadHex);
    reader.Int("field", entry.field);
    reader.Int("delayMs", entry.delayMs, 0);
    reader.Int("count", entry.count, 0);
    reader.Finish();
    // Stops at the first invalid entry; entries before it are already in the map.
    if (!error.empty()) return;
    if (!ReadMode(mode, entry.mode)) {
      error = reader.Path("mode") + ": unknown mode \"" + mode +
              "\" (reply, error, protocolError, wrongType, missingField, raw, silence)";
      return;
    }
    if (!FromHex(payloadHex, entry.payload)) {
      error = reader.Path("payloadHex") + " is not a hex text";
      return;
    }
    // raw sends exactly typeName, so it must be given; wrongType instead falls back to
    // qn.zrp.Ping.Reply.
    if (entry.mode == Override::RAW && entry.typeName.empty()) {
      error = reader.Path("typeName") + " is needed by the raw mode";
      return;
    }
    if (entry.mode == Override::WRONG_TYPE && entry.typeName.empty()) entry.typeName = "qn.zrp.Ping.Reply";
    // Assignment replaces any earlier override for the same type.
    scenario.overrides[typeName] = entry;
  }
}

}  // namespace

bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error) {
  error.clear();
  Json::Value root;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Duplicate keys fail the parse rather than one of them silently winning.
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> parser(builder.newCharReader());
  std::string parseErrors;
  // Any JSON syntax error stops here, with the parser's messages.
  if (!parser->parse(text.data(), text.data() + text.size(), &root, &parseErrors)) {
    error = "not JSON: " + parseErrors;
    return false;
  }
  ObjectReader top(root, "scenario", error);
  top.String("name", scenario.name);
  top.Int("protocol", scenario.protocol);
  top.Int("minimumProtocol", scenario.minimumProtocol);
  // Each nested reader shares error, so a fault anywhere is reported with its full path, such as
  // scenario.registration.delayMs.
  if (const Json::Value* object = top.Object("registration")) {
    ObjectReader reader(*object, top.Path("registration"), error);
    reader.Bool("register", scenario.registerLine);
    reader.Int("delayMs", scenario.registerDelayMs, 0);
    reader.String("memoryEventAddress", scenario.memoryEventAddress);
    reader.Finish();
  }
  ReadPeriodic(top, "hello", scenario.hello, error);
  ReadPeriodic(top, "heartbeat", scenario.heartbeat, error);
  ReadPeriodic(top, "started", scenario.started, error, &scenario.startedDurationMs, &scenario.startedAddress);
  top.String("eventAddress", scenario.eventAddressText);
  if (const Json::Value* object = top.Object("kill")) {
    ObjectReader reader(*object, top.Path("kill"), error);
    reader.Bool("reply", scenario.killReply);
    reader.Bool("exit", scenario.killExit);
    reader.Bool("unregister", scenario.killUnregister);
    reader.Finish();
  }
  if (const Json::Value* object = top.Object("version")) {
    ObjectReader reader(*object, top.Path("version"), error);
    reader.String("out", scenario.versionOut);
    reader.String("err", scenario.versionErr);
    reader.Int("exitCode", scenario.versionExitCode);
    reader.Int("hangMs", scenario.versionHangMs, 0);
    // -1 is the lowest allowed value and means the filler never ends.
    reader.Int("outBytes", scenario.versionOutBytes, -1);
    reader.Int("errBytes", scenario.versionErrBytes, -1);
    reader.Finish();
  }
  if (const Json::Value* object = top.Object("overrides")) {
    // ReadOverrides assigns error directly, so it runs only when nothing has failed yet, which
    // keeps the first message.
    if (error.empty()) ReadOverrides(*object, top.Path("overrides"), scenario, error);
  }
  // Any accepts a value of any kind, so an absent data keeps the previous value and the object
  // check comes afterwards.
  top.Any("data", scenario.data);
  top.Finish();
  // Checked last so that an earlier, more specific error wins.
  if (error.empty() && !scenario.data.isObject()) error = "scenario.data must be an object";
  return error.empty();
}

bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error) {
  // Read in binary so the bytes reach the JSON parser unchanged.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the scenario " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScenario(text.str(), scenario, error);
}

}  // namespace standin
