#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace standin {

// How the stand-in answers one request type instead of (or before) its normal handling.
struct Override {
  enum Mode {
    REPLY,          // the normal handling
    OWN_ERROR,      // the family's own Error with `text`
    PROTOCOL_ERROR, // the generic qn.zrp.Error with `text`
    WRONG_TYPE,     // a message of another type: `typeName` (default qn.zrp.Ping.Reply), `payloadHex`
    MISSING_FIELD,  // the normal answer without field `field` (0: an empty payload)
    RAW,            // `typeName` and `payloadHex` exactly
    SILENCE,        // no answer at all
  };
  Mode mode = REPLY;
  std::string text;
  std::string typeName;
  std::string payload;  // from payloadHex
  int32_t field = 0;
  int64_t delayMs = 0;
  // Applies to this many requests of the type, then the normal handling returns; 0: all.
  int64_t count = 0;
};

struct PeriodicEvent {
  bool enabled = true;
  int64_t periodMs = 200;
};

// Everything a test can set, with the defaults of a well-behaved server. Read from the JSON
// file named by SARVEL_STANDIN_SCENARIO; no file: all defaults. Unknown keys are refused, so
// a misspelt knob fails the stand-in's start instead of being silently ignored.
struct Scenario {
  std::string name = "SarvelServer";
  int32_t protocol = 12;
  int32_t minimumProtocol = 2;

  // Registry line.
  bool registerLine = true;
  int64_t registerDelayMs = 0;
  // The line's memory-event address; default: the stand-in's own memory-event socket. (A
  // registry line never holds a NONE address: readers refuse such a line.)
  std::optional<std::string> memoryEventAddress;

  PeriodicEvent hello;
  PeriodicEvent heartbeat;
  PeriodicEvent started;
  int64_t startedDurationMs = 5000;
  std::optional<std::string> startedAddress;  // default: the server's own address

  // Answer of qn.zrp.GetServerEventAddress; default: the real event address.
  std::optional<std::string> eventAddressText;

  // qn.zrp.KillServer: answer it, then stop (publish the stopping event, remove the line unless
  // told to stay registered, exit 0); with exit false the server keeps running and registered.
  bool killReply = true;
  bool killExit = true;
  bool killUnregister = true;

  // "-v": what it prints, its exit code, and how long it hangs first.
  std::string versionOut = "Sarvel Server (stand-in) version 1.0.0\n";
  std::string versionErr;
  int32_t versionExitCode = 0;
  int64_t versionHangMs = 0;
  // Filler bytes written after the text on each stream; -1: without end.
  int64_t versionOutBytes = 0;
  int64_t versionErrBytes = 0;

  std::map<std::string, Override> overrides;

  // The answers' data, read by the request families' handlers: "channels", "devices",
  // "mappings", "applications", "settings", "statuses", ... Free-form; each family's handler
  // documents the keys it reads.
  Json::Value data = Json::Value(Json::objectValue);
};

// False, with the reason in `error`, for an unreadable file, bad JSON, an unknown key or a value
// of the wrong kind.
bool LoadScenario(const std::string& path, Scenario& scenario, std::string& error);
bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error);

}  // namespace standin
