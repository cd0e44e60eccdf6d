/*
 * Checks the console output of log records, mostly through both console handler classes, each run
 * against the same expected text. The tests cover the exact line format, the split of records
 * between stdout and stderr, empty records, very long messages, ShortenFunctionName and the
 * QNLOG_COLOR variable. Cases that redirect descriptors, swap a stream under a handler or exit
 * without flushing run in a forked child, so the test process keeps its own streams.
 */
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "forkedchild.h"
#include "loghandler.h"
#include "recordinghandler.h"
#include "stdiologhandler.h"
#include "temphome.h"
#include "win32loghandler.h"

namespace {

LogRecord MakeRecord(int level, bool raw, const char* message, const char* file = "/src/dir/x", int line = 42,
                     const char* function = "ServerRegistry::GetServerAddress", const char* tag = nullptr) {
  LogRecord record;
  record.time = CurrentLogTime();
  record.level = level;
  record.raw = raw;
  // Warning, error and FATAL records go to stderr and all others to stdout, which fixes the stream
  // each case is captured from.
  record.toStderr = level <= LOG_WARNING;
  record.message = message;
  record.file = file;
  record.line = line;
  record.function = function;
  record.tag = tag;
  return record;
}

// What a console handler of the record's stream prints for it.
std::string ConsoleText(LogHandler& handler, const LogRecord& record) {
  // Captures the descriptor the record's stream writes to, so the text seen is exactly what the
  // handler wrote.
  testsupport::CapturedOutput out(record.toStderr ? STDERR_FILENO : STDOUT_FILENO);
  handler.Log(record);
  return out.Text();
}

struct LineCase {
  const char* name;
  LogRecord record;
  int loggerLevel;
  bool color;
  std::string expected;
};

// Both console classes print the same text; only the number of writes differs.
class ConsoleLineTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter picks the class: true gives Win32LogHandler, which the instantiation below names
  // "Terminal".
  std::unique_ptr<LogHandler> MakeHandler(Logger& logger, int target) {
    if (GetParam()) return std::make_unique<Win32LogHandler>(logger, target);
    return std::make_unique<StdioLogHandler>(logger, target);
  }
  // With QNLOG_COLOR unset, each handler starts from its class default; every case then sets
  // colour itself.
  testsupport::ScopedEnv noColorVariable_{"QNLOG_COLOR", std::nullopt};
};

TEST_P(ConsoleLineTest, PrintsTheExactLine) {
  const std::string pid = std::to_string(getpid());
  // The default file "/src/dir/x" shows as "x:42", and the default function shows as
  // "ServerRegistry" in the short location. In the colour cases the prefix is written in the
  // prefix colour and then reset, and the message follows in its level's colour. Info's colour is
  // the reset index, so its message starts with an empty escape.
  const LineCase cases[] = {
      {"raw info is the message alone", MakeRecord(LOG_INFO, true, "result"), LOG_INFO, false, "result\n"},
      {"raw warning carries the level name", MakeRecord(LOG_WARNING, true, "careful"), LOG_INFO, false,
       "warning: careful\n"},
      {"raw error", MakeRecord(LOG_ERROR, true, "refused"), LOG_INFO, false, "error: refused\n"},
      {"raw FATAL", MakeRecord(LOG_FATAL, true, "gone"), LOG_INFO, false, "FATAL: gone\n"},
      {"error gets file and line", MakeRecord(LOG_ERROR, false, "broken"), LOG_INFO, false, "E [x:42] broken\n"},
      {"FATAL gets file and line", MakeRecord(LOG_FATAL, false, "dead"), LOG_INFO, false, "F [x:42] dead\n"},
      {"warning gets the class", MakeRecord(LOG_WARNING, false, "several servers"), LOG_INFO, false,
       "W [ServerRegistry] several servers\n"},
      {"warning at verbose level carries the pid", MakeRecord(LOG_WARNING, false, "several servers"), LOG_VERBOSE,
       false, pid + " W [ServerRegistry] several servers\n"},
      {"info at trace level carries the pid", MakeRecord(LOG_INFO, false, "hi"), LOG_TRACE, false,
       pid + " I [ServerRegistry] hi\n"},
      {"tag comes first", MakeRecord(LOG_INFO, false, "hi", "a.cpp", 1, "main", "TAG"), LOG_INFO, false,
       "TAG I [main] hi\n"},
      {"error without a file names the function", MakeRecord(LOG_ERROR, false, "e", nullptr, 0, "A::B"), LOG_INFO,
       false, "E [A::B] e\n"},
      {"error without file and function", MakeRecord(LOG_ERROR, false, "e", nullptr, 3, nullptr), LOG_INFO, false,
       "E [???] e\n"},
      {"backslash paths", MakeRecord(LOG_ERROR, false, "e", "c:\\src\\y.cpp", 9), LOG_INFO, false,
       "E [y.cpp:9] e\n"},
      {"colour: error", MakeRecord(LOG_ERROR, false, "broken"), LOG_INFO, true,
       "\x1b[35mE [x:42] \x1b[m\x1b[1;31mbroken\n\x1b[m"},
      {"colour: warning", MakeRecord(LOG_WARNING, false, "w"), LOG_INFO, true,
       "\x1b[35mW [ServerRegistry] \x1b[m\x1b[1;33mw\n\x1b[m"},
      {"colour: info", MakeRecord(LOG_INFO, false, "i"), LOG_INFO, true, "\x1b[35mI [ServerRegistry] \x1b[m\x1b[mi\n\x1b[m"},
      {"colour: verbose", MakeRecord(LOG_VERBOSE, false, "v"), LOG_VERBOSE, true,
       "\x1b[35m" + pid + " V [ServerRegistry] \x1b[m\x1b[1;34mv\n\x1b[m"},
      {"colour: trace", MakeRecord(LOG_TRACE, false, "t"), LOG_TRACE, true,
       "\x1b[35m" + pid + " T [ServerRegistry] \x1b[m\x1b[1;30mt\n\x1b[m"},
      {"colour: raw error", MakeRecord(LOG_ERROR, true, "refused"), LOG_INFO, true,
       "\x1b[1;31merror: refused\n\x1b[m"},
      {"colour: raw info", MakeRecord(LOG_INFO, true, "result"), LOG_INFO, true, "\x1b[mresult\n\x1b[m"},
      {"unknown level", MakeRecord(9, false, "odd"), LOG_INFO, false, "? [ServerRegistry] odd\n"},
  };
  // Each case gets a fresh logger and handler, so a level or colour set by one case cannot carry
  // into the next.
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    Logger logger(false);
    logger.SetLevel(c.loggerLevel);
    std::unique_ptr<LogHandler> handler = MakeHandler(logger, c.record.toStderr ? LOG_TARGET_STDERR : LOG_TARGET_STDOUT);
    handler->SetColor(c.color);
    EXPECT_EQ(c.expected, ConsoleText(*handler, c.record));
  }
}

TEST_P(ConsoleLineTest, EachStreamTakesItsOwnLevels) {
  Logger logger(false);
  std::unique_ptr<LogHandler> out = MakeHandler(logger, LOG_TARGET_STDOUT);
  std::unique_ptr<LogHandler> err = MakeHandler(logger, LOG_TARGET_STDERR);
  out->SetColor(false);
  err->SetColor(false);
  // Trace "5" and raw info "raw 3" land on stdout because their level is above warning; raw error
  // keeps its level name on stderr.
  const LogRecord records[] = {MakeRecord(LOG_INFO, false, "3"), MakeRecord(LOG_WARNING, false, "2"),
                               MakeRecord(LOG_INFO, true, "raw 3"), MakeRecord(LOG_ERROR, true, "raw 1"),
                               MakeRecord(LOG_TRACE, false, "5")};
  testsupport::CapturedOutput outText(STDOUT_FILENO);
  testsupport::CapturedOutput errText(STDERR_FILENO);
  for (const LogRecord& record : records) {
    out->Log(record);
    err->Log(record);
  }
  EXPECT_EQ("I [ServerRegistry] 3\nraw 3\nT [ServerRegistry] 5\n", outText.Text());
  EXPECT_EQ("W [ServerRegistry] 2\nerror: raw 1\n", errText.Text());
}

TEST_P(ConsoleLineTest, EmptyRecordPrintsNothing) {
  Logger logger(false);
  std::unique_ptr<LogHandler> handler = MakeHandler(logger, LOG_TARGET_STDOUT);
  // A default record and one with an empty message both count as empty, so no prefix is printed
  // for them either.
  EXPECT_EQ("", ConsoleText(*handler, LogRecord()));
  LogRecord emptyWithFile = MakeRecord(LOG_INFO, false, "", "", 0);
  EXPECT_EQ("", ConsoleText(*handler, emptyWithFile));
}

INSTANTIATE_TEST_SUITE_P(BothConsoleClasses, ConsoleLineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("Terminal") : std::string("Redirected");
                         });

// A 100000-byte message must arrive whole and in order through the terminal class; QNLOG_COLOR set
// to "0" keeps escapes out of the comparison.
TEST(ConsoleHandlerTest, LongMessageReachesTheTerminalWhole) {
  testsupport::ScopedEnv noColor("QNLOG_COLOR", "0");
  Logger logger(false);
  Win32LogHandler handler(logger, LOG_TARGET_STDOUT);
  const std::string message(100000, 'm');
  EXPECT_EQ(message + "\n", ConsoleText(handler, MakeRecord(LOG_INFO, true, message.c_str())));
}

struct ShortenCase {
  const char* function;
  const char* file;
  int line;
  size_t width;
  const char* expected;
};

TEST(ConsoleHandlerTest, ShortensFunctionNames) {
  // For a name with "::", the scope before the last "::" is shown, cut to 16 characters. For
  // TestBody, lambda and operator names, the file's base name (cut to 16) and the line are shown
  // instead, or just the line when there is no file.
  const ShortenCase cases[] = {
      {"SarvelFrontend::PrintChannels", "f.cpp", 1, 16, "SarvelFrontend"},
      {"qn::gl::MakeCurrent", "f.cpp", 1, 16, "gl"},
      {"a::b::c::d", "f.cpp", 1, 16, "c"},
      {"AVeryLongClassNameIndeed::Method", "f.cpp", 1, 16, "AVeryLongClassNa"},
      {"main", "f.cpp", 1, 16, "main"},
      {"averyveryverylongfunctionname", "f.cpp", 1, 16, "averyveryverylon"},
      {"TestBody", "/tests/some_test.cpp", 77, 16, "some_test.cpp:77"},
      {"TestBody", "/tests/a_rather_long_test_name.cpp", 5, 16, "a_rather_long_te:5"},
      {"TestBody", nullptr, 5, 16, "5"},
      {"<lambda()>", "dir/l.cpp", 8, 16, "l.cpp:8"},
      {"operator()", "dir/o.cpp", 9, 16, "o.cpp:9"},
      {"", "f.cpp", 1, 16, ""},
  };
  for (const ShortenCase& c : cases) {
    SCOPED_TRACE(c.function);
    LogRecord record = MakeRecord(LOG_INFO, false, "m", c.file, c.line, c.function);
    EXPECT_EQ(c.expected, ShortenFunctionName(record, c.width));
  }
}

struct ColorCase {
  std::optional<std::string> value;
  bool applied;
  bool color;
};

TEST(ConsoleHandlerTest, ColourVariable) {
  // Only the exact lowercase spellings "0", "off", "no" and "false" turn colour off; "OFF",
  // "False" and an empty value turn it on.
  const ColorCase cases[] = {
      {std::nullopt, false, false}, {"0", true, false},   {"off", true, false}, {"no", true, false},
      {"false", true, false},       {"OFF", true, true},   {"", true, true},     {"1", true, true},
      {"on", true, true},           {"False", true, true},
  };
  for (const ColorCase& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    testsupport::ScopedEnv variable("QNLOG_COLOR", c.value);
    Logger logger(false);
    RecordingHandler handler(logger, LOG_TARGET_STDOUT);
    EXPECT_EQ(c.applied, ApplyLogColorEnvironment(handler));
    EXPECT_EQ(c.color, handler.color());
    // Unset, each console class keeps its own default: colour on a terminal only.
    StdioLogHandler redirected(logger, LOG_TARGET_STDOUT);
    Win32LogHandler terminal(logger, LOG_TARGET_STDOUT);
    // When the variable is unset, the redirected class keeps colour off and the terminal class
    // keeps it on.
    EXPECT_EQ(c.applied ? c.color : false, redirected.color());
    EXPECT_EQ(c.applied ? c.color : true, terminal.color());
  }
}

TEST(ConsoleHandlerTest, TerminalGetsTheTerminalClass) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    int master = -1;
    int slave = -1;
    // If no pseudo-terminal can be opened, the child exits with 2 and the test fails.
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return 2;
    // Only stderr is pointed at the pseudo-terminal, so the logger is expected to pick the
    // terminal class for stderr and the redirected class for stdout.
    dup2(slave, STDERR_FILENO);
    Logger logger(true);
    EXPECT_NE(nullptr, dynamic_cast<StdioLogHandler*>(logger.FindHandler(LOG_TARGET_STDOUT)));
    EXPECT_NE(nullptr, dynamic_cast<Win32LogHandler*>(logger.FindHandler(LOG_TARGET_STDERR)));
    close(slave);
    close(master);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

TEST(ConsoleHandlerTest, FailedWriteSilencesTheRedirectedHandler) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    Logger logger(false);
    StdioLogHandler handler(logger, LOG_TARGET_STDOUT);
    handler.Log(MakeRecord(LOG_INFO, true, "before"));
    // Flushes before the swap, so nothing still buffered can be written to the read-only
    // descriptor.
    fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int readOnly = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A read-only /dev/null makes the next write fail, which is expected to clear the handler's
    // stream.
    dup2(readOnly, STDOUT_FILENO);
    handler.Log(MakeRecord(LOG_INFO, true, "lost"));
    EXPECT_EQ(nullptr, handler.stream());
    dup2(saved, STDOUT_FILENO);
    // Clears the error flag left by the failed write; after stdout is restored, only the handler's
    // own cleared stream keeps "never printed" from appearing.
    clearerr(stdout);
    handler.Log(MakeRecord(LOG_INFO, true, "never printed"));
    fputs("after\n", stdout);
    return 0;
  });
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
  EXPECT_EQ("before\nafter\n", outcome.out);
}

// setvbuf is only allowed before a stream's first output. A second handler on the same stream
// comes after output and must leave the stream alone: here a pending partial line would be
// written out by a second setvbuf, and is lost when the process ends without flushing.
TEST(ConsoleHandlerTest, SecondHandlerLeavesTheStreamBufferingAlone) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    Logger logger(false);
    StdioLogHandler first(logger, LOG_TARGET_STDOUT);
    first.Log(MakeRecord(LOG_INFO, true, "line"));
    // Leaves a partial line in stdout's buffer; only a second setvbuf call would flush it out.
    fputs("pending", stdout);
    StdioLogHandler second(logger, LOG_TARGET_STDOUT);
    Win32LogHandler third(logger, LOG_TARGET_STDOUT);
    // _exit skips the stdio flush, so "pending" reaches the output only if building the later
    // handlers flushed the stream.
    _exit(0);
    return 0;
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ("line\n", outcome.out);
}

}  // namespace
