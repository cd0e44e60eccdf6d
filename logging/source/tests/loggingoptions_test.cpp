/*
 * Tests the command-line logging options: ApplyCommandLine feeds a getopt_long table to
 * HandleLoggingOption, StateOf reads back the level and the console and file-handler settings, and
 * table-driven cases compare these with the expected state and with the raw records the options
 * logged. Every case runs through RunWithPrivateHome, so the default log file name and
 * configuration folder come from a fresh temporary home. Further tests check that a file name is
 * taken from the next element only when it is not an option, that -Vh prints the help text, that
 * unknown identifiers are refused, and that GetLoggingArguments turns a set-up back into arguments
 * that rebuild it.
 */
#include "loggingoptions.h"

#include <getopt.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "argumentvector.h"
#include "capturedoutput.h"
#include "fileloghandler.h"
#include "logfiletestutil.h"
#include "osutils.h"
#include "recordinghandler.h"
#include "temphome.h"

namespace {

using testsupport::ArgumentVector;

// Parses a command line with getopt_long the way the front end does, handing the logging
// options to HandleLoggingOption; false at the first refused option.
bool ApplyCommandLine(Logger& logger, const std::vector<std::string>& elements) {
  static const option kOptions[] = {
      {"verbosity", required_argument, nullptr, LOGGING_OPTION_VERBOSITY},
      {"console", no_argument, nullptr, LOGGING_OPTION_CONSOLE},
      {"no-console", no_argument, nullptr, LOGGING_OPTION_NO_CONSOLE},
      {"console-color", no_argument, nullptr, LOGGING_OPTION_CONSOLE_COLOR},
      {"no-console-color", no_argument, nullptr, LOGGING_OPTION_NO_CONSOLE_COLOR},
      {"logfile", optional_argument, nullptr, LOGGING_OPTION_LOGFILE},
      {"no-logfile", no_argument, nullptr, LOGGING_OPTION_NO_LOGFILE},
      {"logfile-color", no_argument, nullptr, LOGGING_OPTION_LOGFILE_COLOR},
      {"no-logfile-color", no_argument, nullptr, LOGGING_OPTION_NO_LOGFILE_COLOR},
      {"logfile-buffer", no_argument, nullptr, LOGGING_OPTION_LOGFILE_BUFFER},
      {"no-logfile-buffer", no_argument, nullptr, LOGGING_OPTION_NO_LOGFILE_BUFFER},
      {"logfile-maxsize", required_argument, nullptr, LOGGING_OPTION_LOGFILE_MAXSIZE},
      {nullptr, 0, nullptr, 0},
  };
  ArgumentVector line(elements);
  // optind 0 makes getopt start its scan over for each new vector; opterr 0 keeps getopt from
  // printing its own errors.
  optind = 0;
  opterr = 0;
  int option = 0;
  // "-V" is the only short option and takes an argument, so "-V5" hands "5" to the handler.
  while ((option = getopt_long(line.argc(), line.argv(), "V:", kOptions, nullptr)) != -1) {
    // getopt's error codes end the parse as a refusal before any handler call.
    if (option == '?' || option == ':') return false;
    // No help flag is passed, so help items have nowhere to report.
    if (!HandleLoggingOption(option, optarg, line.argc(), line.argv(), nullptr, logger)) return false;
  }
  return true;
}

// The state of a logger that the options change.
struct LoggerState {
  // The defaults match a fresh Logger(true) in AppliesTheOptionTable, as the rows that turn a
  // setting off and on again expect LoggerState().
  int level = LOG_INFO;
  bool consoleDisabled = false;
  bool consoleColor = true;
  bool file = false;
  bool fileColor = false;
  bool fileBuffering = true;
  // "(default)" stands for the handler's default file name, so rows need not know the private
  // home's path.
  std::string fileName = "(default)";
  uint64_t maxSize = FileLogHandler::kDefaultMaxSize;
};

LoggerState StateOf(Logger& logger) {
  LoggerState state;
  state.level = logger.GetLevel();
  LogHandler* out = logger.FindHandler(LOG_TARGET_STDOUT);
  LogHandler* err = logger.FindHandler(LOG_TARGET_STDERR);
  // Both console streams are expected to change together, so one value per setting describes them.
  state.consoleDisabled = out->disabled() && err->disabled();
  EXPECT_EQ(out->disabled(), err->disabled());
  EXPECT_EQ(out->color(), err->color());
  state.consoleColor = out->color();
  // Without a file handler the file fields keep their defaults and file stays false.
  if (auto* file = dynamic_cast<FileLogHandler*>(logger.GetFileHandler())) {
    state.file = true;
    state.fileColor = file->color();
    state.fileBuffering = file->buffering();
    // The default file name is mapped to "(default)" to compare with the rows.
    state.fileName = file->GetFileName() == FileLogHandler::GetDefaultFileName() ? "(default)" : file->GetFileName();
    state.maxSize = file->maxSize();
  }
  return state;
}

struct OptionCase {
  const char* name;
  std::vector<std::string> elements;
  bool result;
  LoggerState state;
  std::vector<std::string> records;  // what the options logged, as the console prints it
};

LoggerState Level(int level) {
  LoggerState state;
  state.level = level;
  return state;
}

LoggerState WithFile(LoggerState state, std::string name = "(default)") {
  state.file = true;
  state.fileName = std::move(name);
  return state;
}

TEST(LoggingOptionsTest, AppliesTheOptionTable) {
  LoggerState consoleOff;
  consoleOff.consoleDisabled = true;
  LoggerState consoleOffNoColor = consoleOff;
  consoleOffNoColor.consoleColor = false;
  LoggerState noColor;
  noColor.consoleColor = false;
  LoggerState infoNoConsoleColorFile = WithFile(consoleOff);
  infoNoConsoleColorFile.fileColor = true;
  LoggerState namedColorFile = WithFile(consoleOff, "x.log");
  namedColorFile.fileColor = true;
  LoggerState unbuffered = WithFile(LoggerState());
  unbuffered.fileBuffering = false;
  LoggerState colorFile = WithFile(LoggerState());
  colorFile.fileColor = true;
  LoggerState small = WithFile(LoggerState());
  small.maxSize = 100;

  // Levels run 0 fatal to 5 trace; names match by a prefix of at least two letters, so "-Vi" fails
  // while "-Vfa" means fatal and "-Vf" alone means the file. Items c, C, f, F and b switch
  // console, console colour, file, file colour and buffering, with "-" turning off and "+" on.
  // Numbers above 5 clamp with a warning, and items applied before a refused one stay applied, as
  // "-V4x" leaves verbose.
  const OptionCase cases[] = {
      {"number", {"-V5"}, true, Level(LOG_TRACE), {}},
      {"name", {"-Vtrace"}, true, Level(LOG_TRACE), {}},
      {"two letters of a name", {"-Vtr"}, true, Level(LOG_TRACE), {}},
      {"long option", {"--verbosity", "5"}, true, Level(LOG_TRACE), {}},
      {"every prefix of info", {"-V5", "-Vin", "-V5", "-Vinf", "-V5", "-Vinfo"}, true, Level(LOG_INFO), {}},
      {"fatal by name", {"-Vfatal"}, true, Level(LOG_FATAL), {}},
      {"f followed by a names fatal", {"-Vfa"}, true, Level(LOG_FATAL), {}},
      {"zero", {"-V0"}, true, Level(LOG_FATAL), {}},
      {"leading zero", {"-V01"}, true, Level(LOG_ERROR), {}},
      {"large number clamps", {"-V9"}, true, Level(LOG_TRACE), {"warning: Log level clamped to 5 (trace) in -V9"}},
      {"huge number clamps", {"-V99999999999999999999999"}, true, Level(LOG_TRACE),
       {"warning: Log level clamped to 5 (trace) in -V99999999999999999999999"}},
      {"minus with a level", {"-V-3"}, false, Level(LOG_INFO),
       {"error: Using '-' with log level makes no sense in -V-3"}},
      {"unknown item", {"-Vx"}, false, Level(LOG_INFO), {"error: Unexpected option at x in -Vx"}},
      {"one letter is no name", {"-Vi"}, false, Level(LOG_INFO), {"error: Unexpected option at i in -Vi"}},
      {"items after a level", {"-Vinfox"}, false, Level(LOG_INFO), {"error: Unexpected option at x in -Vinfox"}},
      {"two dashes", {"-V--c"}, false, Level(LOG_INFO), {"error: Multiple '-' in -V at -c"}},
      {"earlier items stay applied", {"-V4x"}, false, Level(LOG_VERBOSE), {"error: Unexpected option at x in -V4x"}},
      {"compact string, next element is an option", {"-Vinfo-c+Ff", "-V4"}, true,
       [&] {
         // The "f" does not take "-V4" as its file name because it looks like an option; "-V4"
         // then raises the level to verbose.
         LoggerState s = infoNoConsoleColorFile;
         s.level = LOG_VERBOSE;
         return s;
       }(),
       {}},
      {"compact string takes the file name", {"-Vinfo-c+Ff", "x.log"}, true, namedColorFile, {}},
      {"f with a separate element", {"-Vf", "x.log"}, true, WithFile(LoggerState(), "x.log"), {}},
      {"f at the end", {"-Vf"}, true, WithFile(LoggerState()), {}},
      {"console off and colour off", {"-V-cC"}, true, consoleOffNoColor, {}},
      {"console off, colour on", {"-V-c+C"}, true, consoleOff, {}},
      {"console back on", {"-V-c", "-Vc"}, true, LoggerState(), {}},
      {"file off again", {"-Vf", "-V-f"}, true, LoggerState(), {}},
      {"file colour", {"-VF"}, true, colorFile, {}},
      {"file colour off", {"-VF", "-V-F"}, true, WithFile(LoggerState()), {}},
      {"file buffering off", {"-V-b"}, true, unbuffered, {}},
      {"file buffering back on", {"-V-b", "-Vb"}, true, WithFile(LoggerState()), {}},
      {"--console", {"--no-console", "--console"}, true, LoggerState(), {}},
      {"--no-console", {"--no-console"}, true, consoleOff, {}},
      {"--no-console-color", {"--no-console-color"}, true, noColor, {}},
      {"--console-color", {"--no-console-color", "--console-color"}, true, LoggerState(), {}},
      {"--logfile", {"--logfile"}, true, WithFile(LoggerState()), {}},
      {"--logfile with a name", {"--logfile", "y.log"}, true, WithFile(LoggerState(), "y.log"), {}},
      {"--logfile ignores =", {"--logfile=z.log"}, true, WithFile(LoggerState()), {}},
      {"--no-logfile", {"--logfile", "--no-logfile"}, true, LoggerState(), {}},
      {"--logfile-color", {"--logfile-color"}, true, colorFile, {}},
      {"--no-logfile-color", {"--logfile-color", "--no-logfile-color"}, true, WithFile(LoggerState()), {}},
      {"--no-logfile-buffer", {"--no-logfile-buffer"}, true, unbuffered, {}},
      {"--logfile-buffer", {"--no-logfile-buffer", "--logfile-buffer"}, true, WithFile(LoggerState()), {}},
      {"--logfile-maxsize with text after the number", {"--logfile-maxsize", "100k"}, true, small, {}},
      {"--logfile-maxsize with spaces before it", {"--logfile-maxsize", "  100"}, true, small, {}},
      {"--logfile-maxsize of zero", {"--logfile-maxsize", "0"}, false, LoggerState(),
       {"error: Expected positive size, got 0 for --logfile-maxsize"}},
      {"--logfile-maxsize below zero", {"--logfile-maxsize", "-5"}, false, LoggerState(),
       {"error: Expected positive size, got -5 for --logfile-maxsize"}},
      {"--logfile-maxsize without a number", {"--logfile-maxsize", "abc"}, false, LoggerState(),
       {"error: Expected integral size, got abc for --logfile-maxsize"}},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row runs in its own child with a private home, so one row's file handler or settings
    // never reach the next.
    RunWithPrivateHome([&c] {
      // QNLOG_COLOR is set to "1" for every row, so all rows start from one fixed colour state.
      testsupport::ScopedEnv color("QNLOG_COLOR", "1");
      // The bare logger's recorder catches what the options log, while logger is a separate logger
      // that the options configure.
      ScopedBareLogger bare;
      RecordingHandler* console = bare.AddRecorder();
      Logger logger(true);
      // Options must print nothing to standard output.
      testsupport::CapturedOutput out(STDOUT_FILENO);
      EXPECT_EQ(c.result, ApplyCommandLine(logger, c.elements));
      const LoggerState state = StateOf(logger);
      EXPECT_EQ(c.state.level, state.level);
      EXPECT_EQ(c.state.consoleDisabled, state.consoleDisabled);
      EXPECT_EQ(c.state.consoleColor, state.consoleColor);
      EXPECT_EQ(c.state.file, state.file);
      EXPECT_EQ(c.state.fileColor, state.fileColor);
      EXPECT_EQ(c.state.fileBuffering, state.fileBuffering);
      EXPECT_EQ(c.state.fileName, state.fileName);
      EXPECT_EQ(c.state.maxSize, state.maxSize);
      std::vector<std::string> printed;
      for (const LogRecord& record : console->records()) {
        // Every record the options log is raw and is compared as "level: message".
        EXPECT_TRUE(record.raw);
        printed.push_back(std::string(LogLevelName(record.level)) + ": " + record.message);
      }
      EXPECT_EQ(c.records, printed);
      EXPECT_EQ("", out.Text());
    });
  }
}

TEST(LoggingOptionsTest, FileNameIsConsumedFromTheCommandLine) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    Logger logger(true);
    ArgumentVector line({"-Vf", "x.log", "--list-channels"});
    // optind points at the element after the option, as getopt leaves it; the file name there is
    // consumed and optind moves to 3.
    optind = 2;
    EXPECT_TRUE(HandleLoggingOption(LOGGING_OPTION_VERBOSITY, "f", line.argc(), line.argv(), nullptr, logger));
    EXPECT_EQ(3, optind);
    ArgumentVector last({"--logfile", "--list-channels"});
    optind = 2;
    // "--list-channels" looks like an option, so it is not taken as a file name and optind stays
    // 2; the name set earlier remains.
    EXPECT_TRUE(HandleLoggingOption(LOGGING_OPTION_LOGFILE, nullptr, last.argc(), last.argv(), nullptr, logger));
    EXPECT_EQ(2, optind);
    EXPECT_EQ("x.log", dynamic_cast<FileLogHandler*>(logger.GetFileHandler())->GetFileName());
  });
}

TEST(LoggingOptionsTest, HelpItemPrintsTheHelp) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    Logger logger(true);
    ArgumentVector line({"-Vh"});
    optind = 2;
    bool helpShown = false;
    testsupport::CapturedOutput out(STDOUT_FILENO);
    // The help item reports through helpShown and returns true.
    EXPECT_TRUE(HandleLoggingOption(LOGGING_OPTION_VERBOSITY, "h", line.argc(), line.argv(), &helpShown, logger));
    EXPECT_TRUE(helpShown);
    const std::string help = out.Text();
    // The first 24 characters are the heading line.
    EXPECT_EQ("Verbosity/logging help:\n", help.substr(0, 24));
    for (const char* piece :
         {"The -V or --verbosity option controls this.", "-V<level> | --verbosity <level>", "-V-c | --no-console",
          "-V[+]c | --console", "-V-C | --no-console-color", "-V[+]C | --console-color", "-V-f ",
          "-V[+]f | --logfile [FILE]", "-V-F | --no-logfile-color", "-V[+]F | --logfile-color",
          "-V-b | --no-logfile-buffer", "-V[+]b | --logfile-buffer", "- disable logging to console",
          "- enable buffering in logfile (default)", "(0|fatal, 1|error, 2|warning, 3|info, 4|verbose,", "5|trace)",
          "'-Vinfo-c+Ff' turns off console logging and logs in color to the default file",
          "'--verbosity 3 --no-console --logfile --logfile-color' is equivalent"}) {
      EXPECT_NE(std::string::npos, help.find(piece)) << piece;
    }
  });
}

TEST(LoggingOptionsTest, RefusesAnUnknownIdentifier) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    Logger logger(true);
    ArgumentVector line({"--whatever"});
    optind = 2;
    // 12345 is no logging option identifier; the refusal names the element before optind and goes
    // to the process-wide logger.
    EXPECT_FALSE(HandleLoggingOption(12345, nullptr, line.argc(), line.argv(), nullptr, logger));
    EXPECT_EQ((std::vector<std::string>{"Unhandled argument value 12345 for --whatever"}), console->messages());
  });
}

struct ArgumentsCase {
  const char* name;
  std::vector<std::string> options;  // applied to a default logger first
  bool withoutConsole;
  std::vector<std::string> expected;  // "<full>" stands for the full path of "other/x.log"
};

TEST(LoggingOptionsTest, ArgumentsReproduceTheSetUpInAChild) {
  // Defaults give no arguments; any file setting, including maximum size or buffering, implies
  // "-Vf"; relative file names become full paths; a disabled console gives nothing, while a logger
  // without console handlers gives "-V-c".
  const ArgumentsCase cases[] = {
      {"default set-up", {}, false, {}},
      {"default file", {"-Vf"}, false, {"-Vf"}},
      {"default file without buffering", {"-V-b"}, false, {"-Vf-b"}},
      {"level and another file", {"-V4", "-Vf", "other/x.log"}, false, {"-V4", "-Vf", "<full>"}},
      {"file colour", {"-VF"}, false, {"-VfF"}},
      {"maximum size", {"--logfile-maxsize", "1000"}, false, {"-Vf", "--logfile-maxsize", "1000"}},
      {"everything", {"-V5C", "-VF-b+f", "other/x.log", "--logfile-maxsize", "77"}, false,
       {"-V5C", "-Vf", "<full>", "-VF-b", "--logfile-maxsize", "77"}},
      {"console colour", {"-VC"}, false, {"-VC"}},
      {"a disabled console is not passed on", {"-V-c"}, false, {}},
      {"no console handlers", {}, true, {"-V-c"}},
  };
  for (const ArgumentsCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunWithPrivateHome([&c] {
      // QNLOG_COLOR is unset for these rows, unlike the option table, which sets it.
      testsupport::ScopedEnv color("QNLOG_COLOR", std::nullopt);
      ScopedBareLogger bare;
      // Working from the private home makes "other/x.log" resolve under it, so GetFullPath gives
      // the same path the handler stored.
      ASSERT_EQ(0, chdir(GetHomeDirectory().c_str()));
      Logger logger(true);
      ASSERT_TRUE(ApplyCommandLine(logger, c.options));
      if (c.withoutConsole) {
        for (LogHandler* handler : logger.GetHandlers()) {
          // Only handlers that were actually removed are deleted; the file handler stays with the
          // logger.
          if (handler->target() != LOG_TARGET_FILE && logger.RemoveHandler(handler)) delete handler;
        }
      }
      std::vector<std::string> expected = c.expected;
      for (std::string& element : expected) {
        // The placeholder is swapped for the full path under the private home.
        if (element == "<full>") element = GetFullPath("other/x.log");
      }
      const std::vector<std::string> arguments = GetLoggingArguments(logger);
      EXPECT_EQ(expected, arguments);
      // A child given these arguments ends up with the same set-up.
      if (!c.withoutConsole) {
        // The round trip is skipped for the row without console handlers: a fresh Logger(true)
        // given "-V-c" has disabled consoles, which give no arguments instead of "-V-c".
        Logger child(true);
        ASSERT_TRUE(ApplyCommandLine(child, arguments));
        EXPECT_EQ(arguments, GetLoggingArguments(child));
      }
    });
  }
}

}  // namespace
