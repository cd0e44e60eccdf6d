/*
 * Turns log records into console text: level names, letters and colours, ANSI colour escapes,
 * three forms of the bracketed source location, and the whole console line. FormatConsoleLine
 * builds the line from the handler's colour switch and the logger's level. The location helpers
 * map paths to base names through SourceFileName's process-wide cache, and WriteColor checks the
 * colour switch that ApplyLogColorEnvironment may set from QNLOG_COLOR.
 */
#include "loghandler.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "osutils.h"

namespace {

// Indexed directly by level, so the order of all three tables follows the level values from
// LOG_FATAL to LOG_TRACE; IsKnownLevel guards each lookup.
constexpr char kLevelNames[][8] = {"FATAL", "error", "warning", "info", "verbose", "trace"};
constexpr char kLevelLetters[][2] = {"F", "E", "W", "I", "V", "T"};
constexpr int kLevelColors[] = {LOG_COLOR_RED, LOG_COLOR_RED, LOG_COLOR_YELLOW,
                                LOG_COLOR_RESET, LOG_COLOR_BRIGHT_BLUE, LOG_COLOR_GREY};
// Indexed by LogColor value; index 0 is empty, so the reset escape comes out as ESC [ m.
constexpr const char* kColorParameters[] = {"", "1;37", "2", "35", "1;34", "1;30", "1;33", "1;31"};

bool IsKnownLevel(int level) { return level >= LOG_FATAL && level <= LOG_TRACE; }

// GetBaseName of a record's source file. The same few files log again and again, so the names
// are kept: in a table that lives as long as the process (records are logged from static
// destructors too) and in plain per-thread slots that answer without a lock.
const char* SourceFileName(const char* file) {
  struct Slot {
    const char* file;
    const char* path;  // the table's copy of the text
    const char* name;
  };
  constexpr size_t kSlots = 32;
  thread_local Slot slots[kSlots] = {};
  // The address, with its low three bits dropped, picks one of 32 slots; two files that land on
  // the same slot evict each other.
  Slot& slot = slots[(reinterpret_cast<uintptr_t>(file) >> 3) % kSlots];
  // The text is compared too: a record built by hand may reuse an address for another path.
  if (slot.file == file && strcmp(slot.path, file) == 0) return slot.name;
  struct Table {
    std::mutex mutex;
    std::unordered_map<std::string, std::string> names;
  };
  static Table* const table = new Table;
  std::lock_guard<std::mutex> lock(table->mutex);
  auto found = table->names.find(file);
  if (found == table->names.end()) found = table->names.emplace(file, GetBaseName(file)).first;
  // The slot points into the map's strings; unordered_map elements keep their address when it
  // rehashes, so these pointers stay valid.
  slot = {file, found->first.c_str(), found->second.c_str()};
  return slot.name;
}

void AppendFileAndLine(std::string& out, const LogRecord& record) {
  out += SourceFileName(record.file);
  out += ':';
  out += std::to_string(record.line);
}

}  // namespace

const char* LogLevelName(int level) { return IsKnownLevel(level) ? kLevelNames[level] : "???"; }

const char* LogLevelLetter(int level) { return IsKnownLevel(level) ? kLevelLetters[level] : "?"; }

int LogLevelColor(int level) { return IsKnownLevel(level) ? kLevelColors[level] : LOG_COLOR_RED; }

const char* LogColorParameters(int colorIndex) {
  // An out-of-range index gives "", the same as reset, rather than reading past the table.
  if (colorIndex < 0 || colorIndex >= static_cast<int>(std::size(kColorParameters))) return "";
  return kColorParameters[colorIndex];
}

void LogHandler::WriteColor(std::string& out, int colorIndex) const {
  if (!color()) return;
  out += "\x1b[";
  out += LogColorParameters(colorIndex);
  out += 'm';
}

bool ApplyLogColorEnvironment(LogHandler& handler) {
  const char* value = getenv("QNLOG_COLOR");
  if (value == nullptr) return false;
  const std::string_view text(value);
  // Only these four exact lowercase spellings turn colour off; any other set value, such as "OFF"
  // or "1", turns it on.
  const bool off = text == "0" || text == "off" || text == "no" || text == "false";
  handler.SetColor(!off);
  return true;
}

void FormatLogLocation(std::string& out, const LogRecord& record) {
  out += '[';
  if (record.file != nullptr) {
    AppendFileAndLine(out, record);
  } else {
    out += record.function != nullptr ? record.function : "???";
  }
  out += "] ";
}

void FormatLogLocationShort(std::string& out, const LogRecord& record) {
  out += '[';
  out += ShortenFunctionName(record, kShortLocationWidth);
  out += "] ";
}

void FormatLogLocationLong(std::string& out, const LogRecord& record) {
  out += '[';
  AppendFileAndLine(out, record);
  out += ' ';
  out += record.function != nullptr ? record.function : "";
  out += "] ";
}

std::string ShortenFunctionName(const LogRecord& record, size_t width) {
  const std::string_view name = record.function != nullptr ? record.function : "";
  const size_t last = name.rfind("::");
  // Keeps the last scope before the function: for "qn::gl::MakeCurrent" last is 6, the earlier
  // "::" is at 2, so the scope is "gl"; with a single "::" the whole prefix is kept.
  if (last != std::string_view::npos) {
    std::string_view scope = name.substr(0, last);
    if (last > 0) {
      const size_t before = name.rfind("::", last - 1);
      if (before != std::string_view::npos) scope = name.substr(before + 2, last - before - 2);
    }
    return std::string(scope.substr(0, width));
  }
  // Test bodies, lambdas and operators have no telling name: the source place says more.
  if (name == "TestBody" || name.find("lambda") != std::string_view::npos ||
      name.find("operator") != std::string_view::npos) {
    std::string place;
    if (record.file != nullptr) {
      // Only the base name is cut to width; the ":line" added after it can make the result longer
      // than width.
      place = std::string(SourceFileName(record.file)).substr(0, width);
      place += ':';
    }
    place += std::to_string(record.line);
    return place;
  }
  return std::string(name.substr(0, width));
}

bool ConsoleHandlerTakes(int target, const LogRecord& record) {
  // A stdout handler takes the records whose toStderr is false, a stderr handler those whose
  // toStderr is true; an empty record goes to neither.
  return (target == LOG_TARGET_STDERR) == record.toStderr && !record.IsEmpty();
}

std::string FormatConsoleLine(const LogHandler& handler, const LogRecord& record, size_t* prefixEnd) {
  std::string line;
  line.reserve(record.message.size() + 64);
  if (!record.raw) {
    handler.WriteColor(line, LOG_COLOR_PREFIX);
    if (record.tag != nullptr) {
      line += record.tag;
      line += ' ';
    }
    // The process id appears only when the logger's level is above info, that is at verbose or
    // trace.
    if (handler.logger().GetLevel() > LOG_INFO) {
      line += std::to_string(getpid());
      line += ' ';
    }
    line += LogLevelLetter(record.level);
    line += ' ';
    // Compared as unsigned, so only FATAL and error get the file and line.
    if (static_cast<unsigned>(record.level) <= LOG_ERROR) {
      FormatLogLocation(line, record);
    } else {
      FormatLogLocationShort(line, record);
    }
    handler.WriteColor(line, LOG_COLOR_RESET);
  }
  // For a raw record nothing has been written yet, so the prefix length is 0.
  if (prefixEnd != nullptr) *prefixEnd = line.size();
  handler.WriteColor(line, LogLevelColor(record.level));
  // Raw warning, error and FATAL records are marked with the level name; raw info and lower levels
  // print the message alone.
  if (record.raw && static_cast<unsigned>(record.level) <= LOG_WARNING) {
    line += LogLevelName(record.level);
    line += ": ";
  }
  line += record.message;
  line += '\n';
  handler.WriteColor(line, LOG_COLOR_RESET);
  return line;
}
