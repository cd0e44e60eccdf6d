#include "jsonutils.h"

#include <fcntl.h>
#include <json/reader.h>
#include <json/writer.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "logger.h"
#include "osutils.h"
#include "uniquefd.h"

namespace {

constexpr char kIncludesKey[] = "Includes";
// Far above any document of this system; a file past it is refused before it fills the memory.
constexpr size_t kMaxJsonFileSize = size_t{16} << 20;

enum class ReadResult { OK, NOT_OPENED, REFUSED };

// The whole file, at most kMaxJsonFileSize bytes. With `regularOnly` anything but a regular
// file is refused before a byte is read: a FIFO would wait for a writer forever, a device
// such as /dev/zero never ends. NOT_OPENED leaves `reason` empty (errno tells why).
ReadResult ReadJsonText(const std::string& path, bool regularOnly, std::string& text, std::string& reason) {
  text.clear();
  // Non-blocking only for the open, so that opening a FIFO does not wait for its writer.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
  if (!fd.IsValid()) return ReadResult::NOT_OPENED;
  struct stat status = {};
  if (fstat(fd.Get(), &status) != 0 || S_ISDIR(status.st_mode)) return ReadResult::NOT_OPENED;
  if (regularOnly && !S_ISREG(status.st_mode)) {
    reason = "'" + path + "' is not a regular file";
    return ReadResult::REFUSED;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t count = read(fd.Get(), buffer, sizeof buffer);
    if (count == 0) return ReadResult::OK;
    if (count < 0) {
      if (errno == EINTR) continue;
      text.clear();
      return ReadResult::NOT_OPENED;
    }
    if (text.size() + static_cast<size_t>(count) > kMaxJsonFileSize) {
      text.clear();
      reason = "'" + path + "' is larger than " + std::to_string(kMaxJsonFileSize) + " bytes";
      return ReadResult::REFUSED;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
}

// What resolving includes builds up over one document. Each included file is read and resolved
// once, whatever number of mentions name it; every mention still merges its content, so the
// values merged in are counted and bounded: forty mentions of a file that itself holds forty
// mentions of another multiply at every level.
constexpr uint64_t kMaxIncludedValues = uint64_t{1} << 20;

struct LoadedInclude {
  bool loaded = false;
  Json::Value root;
  uint64_t valueCount = 0;
};

struct IncludeState {
  // The files whose includes are being resolved, outermost first. A file that appears in it
  // again would include itself without end.
  std::vector<std::string> chain;
  // By file and the folder its own includes are found from.
  std::map<std::string, LoadedInclude> loaded;
  uint64_t includedValues = 0;
};

uint64_t CountValues(const Json::Value& value) {
  uint64_t count = 1;
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& member : value) count += CountValues(member);
  }
  return count;
}

std::string Styled(const Json::Value& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The same file however it is named (relative, through links or "..").
std::string FileIdentity(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : GetFullPath(path);
}

bool LoadJsonFileInChain(const std::string& path, Json::Value& root, std::ostream& errors, IncludeState& state);

// Stream extraction: leading blanks skipped, trailing text ignored, a number out of the
// type's range a failure. `out` is left alone on failure.
template <typename Number>
bool ReadNumberFromText(const std::string& text, Number* out) {
  std::istringstream stream(text);
  Number number = 0;
  if (!(stream >> number)) return false;
  *out = number;
  return true;
}
bool GetJsonRootOfFileInChain(const std::string& path, Json::Value& root, IncludeState& state);
bool ProcessJsonIncludes(const std::string& label, const std::string& folder, Json::Value& value,
                         std::ostream& errors, IncludeState& state);

// The including document wins for every scalar it sets, arrays collect the elements of all
// documents in order, objects combine member by member.
bool MergeJsonValues(const std::string& label, const Json::Value& included, Json::Value& existing,
                     std::ostream& errors) {
  if ((included.isArray() && existing.isObject()) || (included.isObject() && existing.isArray())) {
    errors << label << ": mismatched content (including '" << Styled(included) << "', existing '"
           << Styled(existing) << "')" << std::endl;
    return false;
  }
  bool result = true;
  switch (existing.type()) {
    case Json::nullValue:
      existing = included;
      break;
    case Json::arrayValue:
      if (included.isArray()) {
        for (const Json::Value& element : included) existing.append(element);
      } else {
        existing = included;
      }
      break;
    case Json::objectValue:
      if (included.isObject()) {
        for (const std::string& name : included.getMemberNames()) {
          if (!MergeJsonValues(label + "." + name, included[name], existing[name], errors)) result = false;
        }
      } else {
        existing = included;
      }
      break;
    default:
      break;
  }
  return result;
}

bool ApplyJsonIncludes(const std::string& label, const std::string& folder, Json::Value& object,
                       std::ostream& errors, IncludeState& state) {
  Json::Value includes;
  object.removeMember(kIncludesKey, &includes);
  if (!includes.isArray()) {
    errors << "Expected string array for \"Includes\" key in " << label << std::endl;
    return false;
  }
  bool result = true;
  for (const Json::Value& include : includes) {
    if (!include.isString()) {
      errors << "Expected string for \"Includes\" key in " << label << ", got " << Styled(include) << std::endl;
      result = false;
      continue;
    }
    const std::string name = include.asString();
    const std::string path = FindJsonDataFile(folder, name);
    if (path.empty()) {
      errors << "Could not locate '" << name << "' for \"Includes\" key in " << label << std::endl;
      result = false;
      continue;
    }
    const std::string identity = FileIdentity(path);
    bool circular = false;
    for (const std::string& loading : state.chain) circular = circular || loading == identity;
    if (circular) {
      errors << "Circular include of '" << path << "' for \"Includes\" key in " << label << std::endl;
      result = false;
      continue;
    }
    // Its own includes are resolved from its folder, which a link may make another one.
    const std::string key = identity + '\n' + FileIdentity(GetDirectoryName(path));
    auto found = state.loaded.find(key);
    if (found == state.loaded.end()) {
      LoadedInclude load;
      load.loaded = GetJsonRootOfFileInChain(path, load.root, state);
      load.valueCount = CountValues(load.root);
      found = state.loaded.emplace(key, std::move(load)).first;
    }
    const LoadedInclude& loadedInclude = found->second;
    if (!loadedInclude.loaded) {
      errors << "Failed to load '" << path << "'" << std::endl;
      result = false;
      continue;
    }
    if (!loadedInclude.root.isObject() && !loadedInclude.root.isArray()) {
      // Only members can join the object that holds "Includes": a number, text, bool or null
      // would replace that whole object, and its later members would be looked up in a scalar.
      // An array is refused by the merge, as a mismatch.
      errors << label << ": included document '" << path << "' is not an object (got '" << Styled(loadedInclude.root)
             << "')" << std::endl;
      result = false;
      continue;
    }
    if (loadedInclude.valueCount > kMaxIncludedValues - state.includedValues) {
      errors << "Including '" << path << "' in " << label << " passes the limit of " << kMaxIncludedValues
             << " included values for one document" << std::endl;
      result = false;
      continue;
    }
    state.includedValues += loadedInclude.valueCount;
    // The loaded document has its includes resolved already: it merges as it is.
    if (!MergeJsonValues(label, loadedInclude.root, object, errors)) result = false;
  }
  return result;
}

bool ProcessJsonIncludes(const std::string& label, const std::string& folder, Json::Value& value,
                         std::ostream& errors, IncludeState& state) {
  bool result = true;
  if (value.isObject()) {
    for (const std::string& name : value.getMemberNames()) {
      if (name == kIncludesKey) {
        if (!ApplyJsonIncludes(label, folder, value, errors, state)) result = false;
      } else if (value.isMember(name)) {
        if (!ProcessJsonIncludes(label + "." + name, folder, value[name], errors, state)) result = false;
      }
    }
  } else if (value.isArray()) {
    for (Json::ArrayIndex index = 0; index < value.size(); ++index) {
      if (!ProcessJsonIncludes(label + "." + std::to_string(index), folder, value[index], errors, state)) {
        result = false;
      }
    }
  }
  return result;
}

bool LoadJsonFileInChain(const std::string& path, Json::Value& root, std::ostream& errors, IncludeState& state) {
  // The document the caller names may come through a pipe; an included one is a file.
  std::string text;
  std::string reason;
  switch (ReadJsonText(path, !state.chain.empty(), text, reason)) {
    case ReadResult::OK:
      break;
    case ReadResult::NOT_OPENED:
      QNLOG_ERROR("Failed to open %s", path.c_str());
      return false;
    case ReadResult::REFUSED:
      errors << reason << std::endl;
      return false;
  }
  if (text.empty()) return false;
  if (!GetJsonRootOfString(text, root, errors)) return false;
  state.chain.push_back(FileIdentity(path));
  const bool included = ProcessJsonIncludes(path, GetDirectoryName(path), root, errors, state);
  state.chain.pop_back();
  if (!included) return false;
  if (GetLogger().GetLevel() >= LOG_VERBOSE) {
    QNLOG_VERBOSE("%s", ("JSON content from " + path + ":\n" + Styled(root)).c_str());
  }
  return true;
}

bool GetJsonRootOfFileInChain(const std::string& path, Json::Value& root, IncludeState& state) {
  std::ostringstream errors;
  if (LoadJsonFileInChain(path, root, errors, state)) return true;
  QNLOG_ERROR("Failed to parse JSON file '%s'\n%s", path.c_str(), errors.str().c_str());
  return false;
}

}  // namespace

std::string JsonFileToString(const std::string& path) {
  std::string text;
  std::string reason;
  switch (ReadJsonText(path, false, text, reason)) {
    case ReadResult::OK:
      break;
    case ReadResult::NOT_OPENED:
      QNLOG_ERROR("Failed to open %s", path.c_str());
      break;
    case ReadResult::REFUSED:
      QNLOG_ERROR("Failed to open %s: %s", path.c_str(), reason.c_str());
      break;
  }
  return text;
}

bool GetJsonRootOfString(const std::string& text, Json::Value& root, std::ostream& errors) {
  Json::Reader reader;
  try {
    if (reader.parse(text, root, false)) return true;
  } catch (const Json::Exception& error) {
    // The reader throws rather than reports when nesting passes its depth limit.
    errors << error.what() << std::endl;
    return false;
  }
  errors << reader.getFormattedErrorMessages();
  return false;
}

bool GetJsonRootOfFile(const std::string& path, Json::Value& root) {
  // The walks check each value's kind before they use it; should one still miss, the library's
  // exception is a failed load here, never an abort of the caller.
  try {
    IncludeState state;
    return GetJsonRootOfFileInChain(path, root, state);
  } catch (const Json::Exception& error) {
    QNLOG_ERROR("Failed to parse JSON file '%s'\n%s", path.c_str(), error.what());
    return false;
  }
}

bool LoadJsonFile(const std::string& path, Json::Value& root, std::ostream& errors) {
  try {
    IncludeState state;
    return LoadJsonFileInChain(path, root, errors, state);
  } catch (const Json::Exception& error) {
    errors << error.what() << std::endl;
    return false;
  }
}

std::string FindJsonDataFile(const std::string& folder, const std::string& name) {
  const std::string dataFolder = GetDataDirectory();
  for (const std::string& candidate : {folder + name, dataFolder + name, dataFolder + GetBaseName(name)}) {
    QNLOG_VERBOSE("Trying %s", candidate.c_str());
    if (FileExists(candidate)) return candidate;
  }
  QNLOG_VERBOSE("Failed!");
  return "";
}

bool GetBoolField(const Json::Value& value, const std::string& name, bool* out) {
  if (TryGetBoolField(value, name, out)) return true;
  QNLOG_ERROR("%s field does not exist", name.c_str());
  return false;
}

bool GetBoolField(const Json::Value& value, const std::string& /*name*/, bool defaultValue) {
  return value.isBool() ? value.asBool() : defaultValue;
}

bool TryGetBoolField(const Json::Value& value, const std::string& /*name*/, bool* out) {
  *out = value.isBool() && value.asBool();
  return value.isBool();
}

bool GetDoubleField(const Json::Value& value, const std::string& name, double* out) {
  if (TryGetDoubleField(value, name, out)) return true;
  *out = 0;
  QNLOG_ERROR("%s field does not exist", name.c_str());
  return false;
}

double GetDoubleField(const Json::Value& value, const std::string& name, double defaultValue) {
  double result = 0;
  return TryGetDoubleField(value, name, &result) ? result : defaultValue;
}

bool GetIntField(const Json::Value& value, const std::string& name, int32_t* out) {
  if (TryGetIntField(value, name, out)) return true;
  *out = 0;
  QNLOG_ERROR("%s field does not exist", name.c_str());
  return false;
}

int32_t GetIntField(const Json::Value& value, const std::string& name, int32_t defaultValue) {
  int32_t result = 0;
  return TryGetIntField(value, name, &result) ? result : defaultValue;
}

bool TryGetDoubleField(const Json::Value& value, const std::string& name, double* out) {
  *out = 0;
  if (value.isNull()) return false;
  if (value.isNumeric()) {
    *out = value.asDouble();
    return true;
  }
  if (value.isString()) {
    if (ReadNumberFromText(value.asString(), out)) return true;
    QNLOG_ERROR("%s field string does not contain a double", name.c_str());
    return false;
  }
  QNLOG_ERROR("%s field is not a double", name.c_str());
  return false;
}

bool TryGetIntField(const Json::Value& value, const std::string& name, int32_t* out) {
  *out = 0;
  if (value.isNull()) return false;
  if (value.isInt()) {
    *out = value.asInt();
    return true;
  }
  if (value.isNumeric()) {
    const double number = value.asDouble();
    // Casting a double outside the int range is undefined: such a number cannot convert.
    const bool inRange = number >= static_cast<double>(std::numeric_limits<int32_t>::min()) &&
                         number <= static_cast<double>(std::numeric_limits<int32_t>::max());
    if (inRange && static_cast<double>(static_cast<int32_t>(number)) == number) {
      QNLOG_WARNING("%s field contains a double instead of an int but value converts without truncation",
                    name.c_str());
      *out = static_cast<int32_t>(number);
      return true;
    }
    QNLOG_ERROR("%s field contains a double instead of an int, value will not convert without truncation",
                name.c_str());
    return false;
  }
  if (value.isString()) {
    if (ReadNumberFromText(value.asString(), out)) return true;
    QNLOG_ERROR("%s field string does not contain an int", name.c_str());
    return false;
  }
  QNLOG_ERROR("%s field is not an int", name.c_str());
  return false;
}

bool TryGetStringField(const std::string& label, const Json::Value& value, std::string* out) {
  if (value.isString()) {
    *out = value.asString();
    return true;
  }
  out->clear();
  QNLOG_ERROR("expected string for %s field", label.c_str());
  return false;
}

bool TryGetStringField(const std::string& parentLabel, const Json::Value& parent, const std::string& member,
                       std::string* out, bool optional, const std::string& defaultValue) {
  *out = defaultValue;
  // Only an object has members; asking anything else for one would throw.
  const bool present = parent.isObject() && parent.isMember(member);
  if (present && parent[member].isString()) {
    *out = parent[member].asString();
    return true;
  }
  if (!present && optional) return true;
  QNLOG_ERROR("expected string for %s.%s field", parentLabel.c_str(), member.c_str());
  return false;
}
