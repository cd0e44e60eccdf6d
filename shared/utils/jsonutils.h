#pragma once

#include <json/value.h>

#include <cstdint>
#include <ostream>
#include <string>

// Reading the system's JSON files (channel maps, device configurations, property
// definitions): whole files with comments, "Includes" keys that merge other files into the
// object holding them, and typed field readers with uniform error records. No JsonCpp
// exception reaches the caller: every reader checks the value's kind first.

// The whole file, or the empty text with the error record "Failed to open %s".
std::string JsonFileToString(const std::string& path);

// Parses `text` (comments allowed, not kept); the reader's messages go to `errors`.
bool GetJsonRootOfString(const std::string& text, Json::Value& root, std::ostream& errors);

// Reads, parses and resolves the includes of a file; all problems of the load are
// reported together in the error record "Failed to parse JSON file '%s'\n%s". An included
// document must be an object: its members join the object that holds "Includes".
bool GetJsonRootOfFile(const std::string& path, Json::Value& root);

// As GetJsonRootOfFile, the problems written to `errors` instead of being logged. Merging
// goes on for the includes that did load, so `root` holds all that could be read.
bool LoadJsonFile(const std::string& path, Json::Value& root, std::ostream& errors);

// `folder` + `name`, else the data folder + `name`, else the data folder + the file-name
// part of `name`: the first that exists, or the empty text.
std::string FindJsonDataFile(const std::string& folder, const std::string& name);

// Field readers take the member's value (already looked up) and its name for messages.
// Out parameters are pointers so that the out and default forms cannot be confused.
bool GetBoolField(const Json::Value& value, const std::string& name, bool* out);
bool GetBoolField(const Json::Value& value, const std::string& name, bool defaultValue);
bool TryGetBoolField(const Json::Value& value, const std::string& name, bool* out);
bool GetDoubleField(const Json::Value& value, const std::string& name, double* out);
double GetDoubleField(const Json::Value& value, const std::string& name, double defaultValue);
bool GetIntField(const Json::Value& value, const std::string& name, int32_t* out);
int32_t GetIntField(const Json::Value& value, const std::string& name, int32_t defaultValue);
// Numbers, or text holding a number; null is false without a record.
bool TryGetDoubleField(const Json::Value& value, const std::string& name, double* out);
// 32-bit integers, integral reals in that range, or text holding one; anything past
// 32 bits is a conversion error.
bool TryGetIntField(const Json::Value& value, const std::string& name, int32_t* out);
bool TryGetStringField(const std::string& label, const Json::Value& value, std::string* out);
// `parent`'s member `member` as text; a missing member is fine only when `optional`, and
// leaves `out` at `defaultValue`. Errors name the field as label.member.
bool TryGetStringField(const std::string& parentLabel, const Json::Value& parent, const std::string& member,
                       std::string* out, bool optional, const std::string& defaultValue);
