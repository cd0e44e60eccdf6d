/*
 * Turns the logging options of a command line into changes on a Logger, and turns a logger's
 * settings back into such options. HandleLoggingOption builds a LoggingOptionHandler for one
 * parsed option and dispatches through ApplyLongOption; the text of -V or --verbosity goes to
 * ApplyItems, which walks it one character at a time, keeps an on/off state set by '+' and '-',
 * and hands whatever is not a one-letter item to ReadLevel. The handler reads the option parser's
 * optind, both to name the element in its error messages and, for the file item, to take the next
 * element as the file name. GetLoggingArguments compares a logger with a freshly built default
 * logger and emits arguments only for the settings that differ.
 */
#include "loggingoptions.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "fileloghandler.h"
#include "loghandler.h"
#include "osutils.h"

namespace {

// Indexed by level value, from LOG_FATAL at 0 to LOG_TRACE at 5, so ReadLevel can use its
// candidate level as the index.
constexpr const char* kLevelOptionNames[] = {"fatal", "error", "warning", "info", "verbose", "trace"};
// A level name is recognised from this many of its first letters on.
constexpr size_t kLevelNameMinimum = 2;

// Printed to standard output by the 'h' item, through Help.
constexpr char kLoggingHelp[] =
    "Verbosity/logging help:\n"
    "  The -V or --verbosity option controls this.\n"
    "\n"
    "  -V<level> | --verbosity <level>\n"
    "      (0|fatal, 1|error, 2|warning, 3|info, 4|verbose,\n"
    "       5|trace)\n"
    "  -V-c | --no-console              - disable logging to console\n"
    "  -V[+]c | --console               - enable logging to console\n"
    "  -V-C | --no-console-color        - disable color on console\n"
    "  -V[+]C | --console-color         - enable color on console\n"
    "  -V-f                             - disable logging to file\n"
    "  -V[+]f | --logfile [FILE]        - enable logging to file\n"
    "  -V-F | --no-logfile-color        - disable color in file\n"
    "  -V[+]F | --logfile-color         - enable color in file\n"
    "  -V-b | --no-logfile-buffer       - disable per-process buffering in logfiles\n"
    "  -V[+]b | --logfile-buffer        - enable buffering in logfile (default)\n"
    "\n"
    "  Examples:\n"
    "    '-Vinfo-c+Ff' turns off console logging and logs in color to the default file\n"
    "    '--verbosity 3 --no-console --logfile --logfile-color' is equivalent\n";

constexpr char kNoFileLogging[] = "cannot log to file on this platform";

// Sent as a raw record to the process logger, not to the logger being configured. A raw record
// reaches even disabled handlers, so the message still shows when the options have just turned the
// console off.
void OptionError(int level, const std::string& text) {
  LogMessage(true, "", __FILE__, __LINE__, "HandleLoggingOption", level, "%s", text.c_str());
}

// Applies the logging options of one command-line element to a logger.
class LoggingOptionHandler {
 public:
  LoggingOptionHandler(Logger& logger, int argc, char* const argv[], bool* helpShown)
      : logger_(logger), argc_(argc), argv_(argv), helpShown_(helpShown) {}

  bool ApplyItems(const char* items);
  bool ApplyLongOption(int option, const char* argument);

 private:
  // The command-line element `back` places before the parser's current index.
  std::string Element(int back) const {
    // Back 1 is the element the parser has just consumed. FileMaxSize passes 2 to reach past a
    // separate argument to its option.
    const int index = optind - back;
    if (argv_ == nullptr || index < 0 || index >= argc_ || argv_[index] == nullptr) return "";
    return argv_[index];
  }
  bool ReadLevel(const char*& cursor, bool on, bool reportErrors, bool* matched);
  void Console(bool on);
  void ConsoleColor(bool on);
  void File(bool on);
  void FileColor(bool on);
  void FileBuffering(bool on);
  // "On" makes both console handlers exist first; "off" changes only the ones there are.
  void ChangeConsoles(bool create, const std::function<void(LogHandler&)>& change);
  // Changes the file handler, made when missing; a file handler of another class cannot log.
  void ChangeFile(const std::function<void(FileLogHandler&)>& change);
  bool FileMaxSize(const char* argument);
  void Help();

  Logger& logger_;
  int argc_;
  char* const* argv_;
  bool* helpShown_;
};

// How many letters of `name` stand at the text, from its first on.
size_t MatchedLetters(const char* text, const char* name) {
  size_t count = 0;
  while (name[count] != '\0' && text[count] == name[count]) ++count;
  return count;
}

// Reads one level at the cursor and advances the cursor past it, setting matched only on success.
// A number takes the level of the same value: "3" gives info. A name needs at least two letters to
// match: "in" or "info" gives info, and the cursor moves past the matched letters only. When
// nothing matches and reportErrors is false, the call returns true with matched false, so the
// caller can treat the text as something else.
bool LoggingOptionHandler::ReadLevel(const char*& cursor, bool on, bool reportErrors, bool* matched) {
  *matched = false;
  const char* end = cursor;
  const bool isNumber = isdigit(static_cast<unsigned char>(*cursor)) != 0;
  uint64_t value = 0;
  while (isdigit(static_cast<unsigned char>(*end))) {
    // Saturates: any number past the last level means the last level.
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*end - '0'), 1000);
    ++end;
  }
  int level = -1;
  const char* after = end;
  // A 0 cannot be found by the loop, whose number test skips LOG_FATAL, so it is set here before
  // the loop.
  if (isNumber && value == 0) level = LOG_FATAL;
  for (int candidate = LOG_FATAL; level < 0 && candidate <= LOG_TRACE; ++candidate) {
    if (candidate > LOG_FATAL && isNumber && value == static_cast<uint64_t>(candidate)) {
      level = candidate;
      break;
    }
    const size_t letters = MatchedLetters(cursor, kLevelOptionNames[candidate]);
    if (letters >= kLevelNameMinimum) {
      level = candidate;
      after = cursor + letters;
    }
  }
  if (level < 0) {
    if (!isNumber) {
      if (!reportErrors) return true;
      OptionError(LOG_ERROR, std::string("Unexpected option at ") + cursor + " in " + Element(1));
      return false;
    }
    // A number with no level, such as 9, clamps to trace with a warning rather than failing.
    OptionError(LOG_WARNING, "Log level clamped to 5 (trace) in " + Element(1));
    level = LOG_TRACE;
  }
  if (!on) {
    OptionError(LOG_ERROR, "Using '-' with log level makes no sense in " + Element(1));
    return false;
  }
  logger_.SetLevel(level);
  cursor = after;
  *matched = true;
  return true;
}

// The on/off state stays as it is after an item: "-cC" turns off both the console and its color,
// and only '+' turns it back on. A second '-' without a '+' in between is refused, so "-c-C"
// fails.
bool LoggingOptionHandler::ApplyItems(const char* items) {
  bool on = true;
  const char* cursor = items != nullptr ? items : "";
  while (*cursor != '\0') {
    switch (*cursor) {
      case '+':
        on = true;
        ++cursor;
        continue;
      case '-':
        if (!on) {
          OptionError(LOG_ERROR, std::string("Multiple '-' in -V at ") + cursor);
          return false;
        }
        on = false;
        ++cursor;
        continue;
      case 'c':
        Console(on);
        ++cursor;
        continue;
      case 'C':
        ConsoleColor(on);
        ++cursor;
        continue;
      case 'F':
        FileColor(on);
        ++cursor;
        continue;
      case 'b':
        FileBuffering(on);
        ++cursor;
        continue;
      case 'f':
        // "fa", "fat", ... name the level fatal rather than the file item.
        if (cursor[1] != '\0') {
          bool matched = false;
          if (!ReadLevel(cursor, on, false, &matched)) return false;
          if (matched) continue;
        }
        File(on);
        ++cursor;
        continue;
      case 'h':
        Help();
        ++cursor;
        continue;
      default: {
        bool matched = false;
        // With reportErrors set, every true result has matched a level and moved the cursor
        // forward at least one character, so the loop cannot stall.
        if (!ReadLevel(cursor, on, true, &matched)) return false;
      }
    }
  }
  return true;
}

// Each option shares its case with its "no-" form, and the call passes whether the option is the
// positive one.
bool LoggingOptionHandler::ApplyLongOption(int option, const char* argument) {
  switch (option) {
    case LOGGING_OPTION_VERBOSITY:
      return ApplyItems(argument);
    case LOGGING_OPTION_CONSOLE:
    case LOGGING_OPTION_NO_CONSOLE:
      Console(option == LOGGING_OPTION_CONSOLE);
      return true;
    case LOGGING_OPTION_CONSOLE_COLOR:
    case LOGGING_OPTION_NO_CONSOLE_COLOR:
      ConsoleColor(option == LOGGING_OPTION_CONSOLE_COLOR);
      return true;
    case LOGGING_OPTION_LOGFILE:
    case LOGGING_OPTION_NO_LOGFILE:
      File(option == LOGGING_OPTION_LOGFILE);
      return true;
    case LOGGING_OPTION_LOGFILE_COLOR:
    case LOGGING_OPTION_NO_LOGFILE_COLOR:
      FileColor(option == LOGGING_OPTION_LOGFILE_COLOR);
      return true;
    case LOGGING_OPTION_LOGFILE_BUFFER:
    case LOGGING_OPTION_NO_LOGFILE_BUFFER:
      FileBuffering(option == LOGGING_OPTION_LOGFILE_BUFFER);
      return true;
    case LOGGING_OPTION_LOGFILE_MAXSIZE:
      return FileMaxSize(argument);
    default:
      OptionError(LOG_ERROR, "Unhandled argument value " + std::to_string(option) + " for " + Element(1));
      return false;
  }
}

void LoggingOptionHandler::Console(bool on) {
  ChangeConsoles(on, [on](LogHandler& handler) { handler.SetDisabled(!on); });
}

void LoggingOptionHandler::ConsoleColor(bool on) {
  ChangeConsoles(on, [on](LogHandler& handler) { handler.SetColor(on); });
}

// Both the on and the off forms of Console and ConsoleColor come through here, so turning console
// logging or color on creates any missing console handler first.
void LoggingOptionHandler::ChangeConsoles(bool create, const std::function<void(LogHandler&)>& change) {
  if (create) {
    for (int target : {LOG_TARGET_STDOUT, LOG_TARGET_STDERR}) {
      if (LogHandler* handler = logger_.GetOrCreateHandler(target)) change(*handler);
    }
    return;
  }
  for (LogHandler* handler : logger_.GetHandlers()) {
    if (handler->target() == LOG_TARGET_STDOUT || handler->target() == LOG_TARGET_STDERR) change(*handler);
  }
}

// Turning the file off deletes the handler, because RemoveHandler returns its ownership to this
// caller.
void LoggingOptionHandler::File(bool on) {
  if (!on) {
    LogHandler* handler = logger_.GetFileHandler();
    if (handler != nullptr && logger_.RemoveHandler(handler)) delete handler;
    return;
  }
  LogHandler* handler = logger_.GetOrCreateHandler(LOG_TARGET_FILE);
  // The next element names the file unless it is another option.
  if (argv_ == nullptr || optind < 0 || optind >= argc_ || argv_[optind] == nullptr || argv_[optind][0] == '-') return;
  // Consuming the element moves optind, so the parser does not read the file name as an operand.
  const std::string name = argv_[optind++];
  if (auto* file = dynamic_cast<FileLogHandler*>(handler)) {
    file->SetFileName(name);
  } else {
    fputs(kNoFileLogging, stderr);
  }
}

void LoggingOptionHandler::FileColor(bool on) {
  ChangeFile([on](FileLogHandler& file) { file.SetColor(on); });
}

void LoggingOptionHandler::FileBuffering(bool on) {
  ChangeFile([on](FileLogHandler& file) { file.SetBuffering(on); });
}

void LoggingOptionHandler::ChangeFile(const std::function<void(FileLogHandler&)>& change) {
  if (FileLogHandler* file = logger_.GetOrCreateFileHandler()) {
    change(*file);
  } else {
    fputs(kNoFileLogging, stderr);
  }
}

// Only text with no leading number is refused. Text after the digits is ignored, so "10k" gives
// 10.
bool LoggingOptionHandler::FileMaxSize(const char* argument) {
  const std::string text = argument != nullptr ? argument : "";
  char* end = nullptr;
  errno = 0;
  const long long size = strtoll(text.c_str(), &end, 10);
  if (end == text.c_str()) {
    OptionError(LOG_ERROR, "Expected integral size, got " + text + " for " + Element(2));
    return false;
  }
  if (size <= 0) {
    OptionError(LOG_ERROR, "Expected positive size, got " + text + " for " + Element(2));
    return false;
  }
  ChangeFile([size](FileLogHandler& file) { file.SetMaxSize(static_cast<uint64_t>(size)); });
  return true;
}

void LoggingOptionHandler::Help() {
  fputs(kLoggingHelp, stdout);
  fflush(stdout);
  // Lets the caller see that help was printed; the pointer may be null.
  if (helpShown_ != nullptr) *helpShown_ = true;
}

}  // namespace

bool HandleLoggingOption(int option, const char* argument, int argc, char* const argv[], bool* helpShown,
                         Logger& logger) {
  LoggingOptionHandler handler(logger, argc, argv, helpShown);
  return handler.ApplyLongOption(option, argument);
}

// Given level 4, no console handlers and a file handler with default settings, this returns
// "-V4-c" and "-Vf".
std::vector<std::string> GetLoggingArguments(Logger& logger) {
  std::vector<std::string> arguments;
  std::string items;
  const auto flush = [&arguments, &items] {
    if (items.empty()) return;
    arguments.push_back("-V" + items);
    items.clear();
  };
  // Built with the console handlers, it holds the defaults that the logger's settings are compared
  // against.
  Logger reference(true);
  if (logger.GetLevel() != kDefaultLogLevel) items += std::to_string(logger.GetLevel());

  LogHandler* out = logger.FindHandler(LOG_TARGET_STDOUT);
  LogHandler* err = logger.FindHandler(LOG_TARGET_STDERR);
  if (out == nullptr && err == nullptr) {
    items += "-c";
  } else if (out != nullptr && err != nullptr) {
    LogHandler* referenceOut = reference.FindHandler(LOG_TARGET_STDOUT);
    LogHandler* referenceErr = reference.FindHandler(LOG_TARGET_STDERR);
    const bool color = out->color() || err->color();
    const bool referenceColor = (referenceOut != nullptr && referenceOut->color()) ||
                                (referenceErr != nullptr && referenceErr->color());
    if (color != referenceColor) items += color ? "C" : "-C";
  }

  if (auto* file = dynamic_cast<FileLogHandler*>(logger.GetFileHandler())) {
    const FileLogHandler referenceFile(reference);
    // Flushed first because a '-' in the pending items would turn "f" into turning the file off;
    // "-cf" would disable the file.
    flush();
    items += "f";
    const std::string fileName = file->GetFileName();
    if (fileName != FileLogHandler::GetDefaultFileName()) {
      flush();
      // Pushed as its own element right after the one ending in "f", because File takes the next
      // element as the file name.
      arguments.push_back(GetFullPath(fileName));
    }
    if (file->color() != referenceFile.color()) items += file->color() ? "F" : "-F";
    if (file->buffering() != referenceFile.buffering()) items += file->buffering() ? "b" : "-b";
    // There is no -V letter for the size, so it goes as the long option with its value as the next
    // element.
    if (file->maxSize() != referenceFile.maxSize()) {
      flush();
      arguments.push_back("--logfile-maxsize");
      arguments.push_back(std::to_string(file->maxSize()));
    }
  }
  flush();
  return arguments;
}
