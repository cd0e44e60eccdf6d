/*
 * Tests the process-wide logger: how LogMessage formats text into records, how the level, the
 * filter and disabled handlers decide what reaches each handler, the handler-list bookkeeping, the
 * reduction of compiler pretty function names, the stream and check macros, and records that end
 * the process. Most tests install a ScopedBareLogger with a RecordingHandler and read back the
 * captured records. Tests that abort, fork, close descriptors or change signal handling run in a
 * child process, so the test runner itself survives them.
 */
#include "logger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturedoutput.h"
#include "fileloghandler.h"
#include "forkedchild.h"
#include "logstream.h"
#include "recordinghandler.h"
#include "stdiologhandler.h"
#include "temphome.h"

namespace {

// Calls LogMessage the way a call site does, with a format that is not a literal.
void LogWithFormat(const char* format, const char* argument) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  LogMessage(false, "", "dir/file.cpp", 7, "Test::Run", LOG_INFO, format, argument);
#pragma GCC diagnostic pop
}

TEST(LoggerTest, DeliversTheMessageTextAsFormatted) {
  struct MessageCase {
    const char* name;
    std::string format;
    std::string argument;
    std::string expected;
  };
  // Each row drops one character and its format adds one back, so the formatted text is exactly
  // 4095 or 4096 characters, the two sides of the limit the row names describe.
  const std::string exactlyFits(4095, 'a');
  const std::string oneTooMany(4096, 'b');
  const std::string large(100000, 'c');
  // Past the bound that stops a formatting call which keeps reporting an error: a message whose
  // length is known is still formatted whole.
  const std::string huge((size_t{64} << 20) + 1, 'd');
  const MessageCase cases[] = {
      {"empty format", "", "", ""},
      {"plain text", "hello", "", "hello"},
      {"%s keeps conversions in its argument", "%s", "100%d sure", "100%d sure"},
      {"a format that only begins with %s", "%s and %%", "this", "this and %"},
      {"4095 characters fit the thread buffer", "%s.", exactlyFits.substr(1), exactlyFits.substr(1) + "."},
      {"4096 characters go through the heap", "%s!", oneTooMany.substr(1), oneTooMany.substr(1) + "!"},
      {"a large message arrives whole", "<%s>", large, "<" + large + ">"},
      {"a message of more than 64 MiB arrives whole", "<%s>", huge, "<" + huge + ">"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh bare logger per row, so the recorder holds only that row's record.
    ScopedBareLogger bare;
    RecordingHandler* recorder = bare.AddRecorder();
    LogWithFormat(c.format.c_str(), c.argument.c_str());
    const std::vector<LogRecord> records = recorder->records();
    // Exactly one record, even for the rows whose text is far larger than any fixed buffer.
    ASSERT_EQ(1u, records.size());
    // Compared without printing: a failing row of many megabytes would flood the output.
    EXPECT_EQ(c.expected.size(), records[0].message.size());
    EXPECT_TRUE(c.expected == records[0].message);
  }
}

TEST(LoggerTest, NullFormatDeliversNothing) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  // A null format yields no record at all rather than an empty one.
  LogWithFormat(nullptr, nullptr);
  EXPECT_TRUE(recorder->records().empty());
}

TEST(LoggerTest, FillsTheRecordFields) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  const int64_t before = CurrentLogTime();
  // A null file and function arrive as empty strings, and an empty tag arrives as null; only the
  // warning is marked for standard error, and the second call is raw.
  LogMessage(false, "", nullptr, 12, nullptr, LOG_WARNING, "w");
  LogMessage(true, nullptr, "a/b.cpp", 13, "A::B", LOG_INFO, "i");
  LogMessage(false, "TAG", "a/b.cpp", 14, "A::B", LOG_TRACE, "t");
  const std::vector<LogRecord> records = recorder->records();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(nullptr, records[0].tag);
  EXPECT_STREQ("", records[0].file);
  EXPECT_STREQ("", records[0].function);
  EXPECT_EQ(12, records[0].line);
  EXPECT_TRUE(records[0].toStderr);
  EXPECT_FALSE(records[0].raw);
  // The record time is taken during the call, so it lies between the time read before and the time
  // read after.
  EXPECT_GE(records[0].time, before);
  EXPECT_LE(records[0].time, CurrentLogTime());
  EXPECT_EQ(nullptr, records[1].tag);
  EXPECT_FALSE(records[1].toStderr);
  EXPECT_TRUE(records[1].raw);
  EXPECT_STREQ("TAG", records[2].tag);
  EXPECT_EQ(LOG_TRACE, records[2].level);
}

TEST(LoggerTest, DisabledHandlerReceivesOnlyRawRecords) {
  ScopedBareLogger bare;
  RecordingHandler* enabled = bare.AddRecorder();
  // The disabled recorder uses the stderr target, the enabled one the default target.
  RecordingHandler* disabled = bare.AddRecorder(LOG_TARGET_STDERR);
  disabled->SetDisabled(true);
  QNLOG_INFO("ordinary");
  QNLOG_RAW(LOG_INFO, "result");
  QNLOG_RAW(LOG_ERROR, "refusal");
  // Raw records pass a disabled handler while ordinary ones do not.
  EXPECT_EQ((std::vector<std::string>{"ordinary", "result", "refusal"}), enabled->messages());
  EXPECT_EQ((std::vector<std::string>{"result", "refusal"}), disabled->messages());
}

TEST(LoggerTest, LevelTestSkipsFormattingButRawRecordsAlwaysPass) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  // With the level at warning, the info and verbose calls never evaluate their arguments, so only
  // the warning and the raw call run the lambda: a count of 2.
  GetLogger().SetLevel(LOG_WARNING);
  int formatted = 0;
  const auto argument = [&formatted] {
    ++formatted;
    return "x";
  };
  QNLOG_INFO("info %s", argument());
  QNLOG_VERBOSE("verbose %s", argument());
  QNLOG_WARNING("warning %s", argument());
  QNLOG_RAW(LOG_INFO, "result %s", argument());
  EXPECT_EQ(2, formatted);
  EXPECT_EQ((std::vector<std::string>{"warning x", "result x"}), recorder->messages());
}

TEST(LoggerTest, FilterCanSwallowRecords) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  // A filter that returns false drops the record before any handler sees it.
  GetLogger().SetFilter([](const LogRecord& record) { return record.message != "hidden"; });
  QNLOG_INFO("hidden");
  QNLOG_INFO("shown");
  EXPECT_EQ((std::vector<std::string>{"shown"}), recorder->messages());
}

TEST(LoggerTest, HandlerListRules) {
  Logger logger(false);
  // SetLevel returns the level it replaces, LOG_INFO for a fresh logger.
  EXPECT_EQ(LOG_INFO, logger.SetLevel(LOG_VERBOSE));
  EXPECT_EQ(LOG_VERBOSE, logger.GetLevel());
  auto* first = new RecordingHandler(logger, LOG_TARGET_STDERR);
  auto* second = new RecordingHandler(logger, LOG_TARGET_STDERR);
  // A null handler and a handler already in the list are both refused.
  EXPECT_FALSE(logger.AddHandler(nullptr));
  EXPECT_TRUE(logger.AddHandler(first));
  EXPECT_FALSE(logger.AddHandler(first));
  EXPECT_TRUE(logger.AddHandler(second));
  EXPECT_EQ(2u, logger.GetHandlers().size());
  // With two handlers on one target, FindHandler answers the first one added, and after it is
  // removed the second.
  EXPECT_EQ(first, logger.FindHandler(LOG_TARGET_STDERR));
  EXPECT_EQ(nullptr, logger.GetFileHandler());
  EXPECT_TRUE(logger.RemoveHandler(first));
  EXPECT_FALSE(logger.RemoveHandler(first));
  EXPECT_EQ(second, logger.FindHandler(LOG_TARGET_STDERR));
  // Once removed, first is no longer in the logger's list, so the test deletes it itself; second
  // stays in the list until Reset empties it.
  delete first;
  logger.Reset(false);
  EXPECT_TRUE(logger.GetHandlers().empty());
  EXPECT_EQ(LOG_INFO, logger.GetLevel());
}

TEST(LoggerTest, DefaultLoggerHasOneConsoleHandlerPerStream) {
  // Logger(true) builds the default set-up: a stdout handler, then a stderr handler, and no file
  // handler.
  Logger logger(true);
  const std::vector<LogHandler*> handlers = logger.GetHandlers();
  ASSERT_EQ(2u, handlers.size());
  EXPECT_EQ(LOG_TARGET_STDOUT, handlers[0]->target());
  EXPECT_EQ(LOG_TARGET_STDERR, handlers[1]->target());
  EXPECT_EQ(nullptr, logger.GetFileHandler());
}

TEST(LoggerTest, UnknownTargetGivesNoHandler) {
  Logger logger(false);
  testsupport::CapturedOutput err(STDERR_FILENO);
  // Each unknown target prints one line to standard error and adds nothing to the list.
  EXPECT_EQ(nullptr, logger.CreateHandler(7));
  EXPECT_EQ(nullptr, logger.GetOrCreateHandler(7));
  EXPECT_EQ("Unknown log target 7\nUnknown log target 7\n", err.Text());
  EXPECT_TRUE(logger.GetHandlers().empty());
}

TEST(LoggerTest, ThreadsLogConcurrently) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  constexpr int kThreads = 8;
  constexpr int kRecords = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Eight threads of 500 records each must give 4000 records, none lost or merged.
      for (int i = 0; i < kRecords; ++i) QNLOG_INFO("thread %d record %d", t, i);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(static_cast<size_t>(kThreads * kRecords), recorder->records().size());
}

struct NameCase {
  const char* pretty;
  const char* plain;
  const char* expected;
};

TEST(QualifiedFunctionNameTest, ReducesPrettyNamesToClassAndMethod) {
  // Return types, parameter lists, "[with ...]" clauses, template arguments and anonymous
  // namespaces are dropped; a lambda, whose plain name is operator(), takes the name of the
  // function enclosing it, however deeply nested.
  const NameCase cases[] = {
      {"bool ServerRegistry::RegisterServer(const std::string&) const", "RegisterServer",
       "ServerRegistry::RegisterServer"},
      {"bool qn::gl::MakeCurrent(int)", "MakeCurrent", "qn::gl::MakeCurrent"},
      {"int main()", "main", "main"},
      {"static std::vector<std::__cxx11::basic_string<char> > ServerRegistry::List()", "List", "ServerRegistry::List"},
      {"T ServerRegistry::Get(T) [with T = std::pair<int, int>]", "Get", "ServerRegistry::Get"},
      {"void (* Box<T>::Fn(int))(int) [with T = std::vector<int>]", "Fn", "Box::Fn"},
      {"void Box<T>::Inner::Go() [with T = int]", "Go", "Box::Inner::Go"},
      {"void {anonymous}::Anon()", "Anon", "Anon"},
      {"bool ServerRegistry::operator==(const ServerRegistry&) const", "operator==", "ServerRegistry::operator=="},
      {"virtual ServerRegistry::~ServerRegistry()", "~ServerRegistry", "ServerRegistry::~ServerRegistry"},
      {"ServerRegistry::RegisterServer(const std::string&) const::<lambda()>", "operator()",
       "ServerRegistry::RegisterServer"},
      {"ServerRegistry::RegisterServer(const std::string&) const::<lambda()>::<lambda(int)>", "operator()",
       "ServerRegistry::RegisterServer"},
      {"main()::<lambda()>", "operator()", "main"},
      {"virtual void LoggerTest_Name_Test::TestBody()", "TestBody", "LoggerTest_Name_Test::TestBody"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.pretty);
    // The cache takes a pretty name's address for its call site: each row gets text at an
    // address no other call ever had, kept for the whole process (a freed copy's address comes
    // back for a later row or a repeated run, and would be answered from the cache).
    static std::deque<std::string> callSites;
    const std::string& pretty = callSites.emplace_back(c.pretty);
    EXPECT_STREQ(c.expected, logdetail::QualifiedFunctionName(pretty.c_str(), c.plain));
  }
}

class Probe {
 public:
  // QN_FUNCTION_NAME expands at the call site and here must give "Probe::Name".
  std::string Name() const { return QN_FUNCTION_NAME; }
  std::string NameFromLambda() const {
    // Inside a lambda the macro still names the enclosing method, not the lambda.
    return [] { return std::string(QN_FUNCTION_NAME); }();
  }
};

TEST(QualifiedFunctionNameTest, CallSitesGetTheirClassAndMethod) {
  const Probe probe;
  EXPECT_EQ("Probe::Name", probe.Name());
  EXPECT_EQ("Probe::NameFromLambda", probe.NameFromLambda());
  // The second call answers from the cache with the same text.
  EXPECT_EQ(probe.Name(), probe.Name());
}

TEST(LogStreamTest, EmitsOneRecordAtTheEndOfTheStatement) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  // The whole chain becomes one record when the statement ends, and "%d" in streamed text is not
  // treated as a conversion.
  QNLOG_STREAM(LOG_INFO) << "value " << 42 << " %d stays";
  { LogStream(true, "", "f.cpp", 3, "F::G", LOG_INFO); }
  GetLogger().SetLevel(LOG_WARNING);
  // Below the set level the streamed text is dropped, which leaves two records.
  QNLOG_STREAM(LOG_INFO) << "suppressed";
  const std::vector<LogRecord> records = recorder->records();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("value 42 %d stays", records[0].message);
  EXPECT_EQ(LOG_INFO, records[0].level);
  EXPECT_FALSE(records[0].raw);
  EXPECT_EQ("", records[1].message);
  EXPECT_TRUE(records[1].raw);
  EXPECT_EQ(3, records[1].line);
}

TEST(LogStreamTest, PassingCheckLogsNothing) {
  ScopedBareLogger bare;
  RecordingHandler* recorder = bare.AddRecorder();
  int evaluated = 0;
  // When the condition holds, the streamed operands are never evaluated, so evaluated stays 0.
  QNCHECK(1 + 1 == 2) << "never " << ++evaluated;
  EXPECT_EQ(0, evaluated);
  EXPECT_TRUE(recorder->records().empty());
}

using LoggerDeathTest = ::testing::Test;

TEST_F(LoggerDeathTest, FatalRecordEndsTheProcessAfterPrintingIt) {
  // The printed record must show level letter F, the file's base name and the formatted text.
  EXPECT_DEATH(QNLOG(LOG_FATAL, "the end %d", 1), "F \\[logger_test.cpp:[0-9]+\\] the end 1");
}

TEST_F(LoggerDeathTest, FailedCheckEndsTheProcessWhateverTheLevel) {
  EXPECT_DEATH(
      {
        GetLogger().SetLevel(-1);
        QNCHECK(std::strlen("") == 1) << "output pointer " << 0;
      },
      "\\*\\*\\*\\* CHECK FAILED \\(aborting\\) \\*\\*\\*\\* output pointer 0");
}

TEST_F(LoggerDeathTest, FatalRecordEndsTheProcessEvenWhenFiltered) {
  EXPECT_EXIT(
      {
        GetLogger().SetFilter([](const LogRecord&) { return false; });
        LogMessage(false, "", __FILE__, __LINE__, "X::Y", LOG_FATAL, "swallowed");
      },
      ::testing::KilledBySignal(SIGABRT), "");
}

TEST(LoggerFatalTest, FatalRecordFlushesTheBufferedLogFileBeforeTheAbort) {
  // The child aborts without running destructors, so its home is made and removed here.
  testsupport::ScopedTempHome home;
  const std::string path = home.path() + "/fatal.log";
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([&path] {
    FileLogHandler* file = GetLogger().GetOrCreateFileHandler();
    file->SetFileName(path);
    // Buffering is on by default, so the info record sits in the buffer until the failed check.
    EXPECT_TRUE(file->buffering());
    QNLOG_INFO("buffered before the end");
    // The path is never empty, so this check always fails and aborts the child.
    QNCHECK(path.empty()) << "last words";
    return 0;
  });
  EXPECT_EQ(SIGABRT, outcome.signal);
  EXPECT_NE(std::string::npos, outcome.err.find("**** CHECK FAILED (aborting) **** last words"));
  const std::string text = testsupport::ReadFileText(path);
  const size_t buffered = text.find("buffered before the end");
  const size_t last = text.find("F [logger_test.cpp:");
  EXPECT_NE(std::string::npos, buffered) << text;
  EXPECT_NE(std::string::npos, last) << text;
  // The buffered record appears before the fatal one, so the buffer was written out ahead of the
  // abort.
  EXPECT_LT(buffered, last);
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Restarting one character past each match counts overlapping matches: "aa" occurs twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A program started with standard descriptors closed: its log and lock files must not take
// their numbers, or the console records would land inside the log file.
TEST(LoggerStartTest, ClosedStandardDescriptorsAreNeverHandedToFiles) {
  const struct {
    const char* what;
    std::vector<int> closed;
  } cases[] = {
      {"output and error", {1, 2}},
      {"error", {2}},
      {"all three", {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::ScopedTempHome home;
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
      // Closing in the child before exec makes the helper start with those descriptor numbers
      // free.
      for (int fd : c.closed) close(fd);
      execl(PELLIX_STDIO_HELPER, PELLIX_STDIO_HELPER, static_cast<char*>(nullptr));
      // Reached only if exec fails; 127 then fails the exit-status check.
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "bit n: descriptor n was closed when main began";
    const std::string log = testsupport::ReadFileText(home.ConfigDirectory() + "/logfile.txt");
    // Each console record must appear exactly once in the log file; a console stream sharing the
    // file's descriptor would write a second copy into it.
    EXPECT_EQ(1u, Occurrences(log, "console info record")) << log;
    EXPECT_EQ(1u, Occurrences(log, "console error record")) << log;
  }
}

TEST(LoggerSignalTest, ClosedPipeIsAWriteErrorNotADeadProcess) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild([] {
    int fds[2];
    // The child exits with 2 if no pipe can be made, which fails the exit-code check in the
    // parent.
    if (pipe2(fds, O_CLOEXEC) != 0) return 2;
    // With the read end closed, any write to standard output now hits a pipe with no reader.
    close(fds[0]);
    // dup2 yields a descriptor without the close-on-exec flag, so standard output keeps the pipe's
    // write end.
    dup2(fds[1], STDOUT_FILENO);
    Logger& logger = GetLogger();
    struct sigaction action = {};
    // Reads the current SIGPIPE disposition without changing it; once the logger exists it must be
    // ignored, so the write fails instead of killing the child.
    sigaction(SIGPIPE, nullptr, &action);
    EXPECT_EQ(SIG_IGN, action.sa_handler);
    auto* out = dynamic_cast<StdioLogHandler*>(logger.FindHandler(LOG_TARGET_STDOUT));
    EXPECT_NE(nullptr, out);
    QNLOG_INFO("into a pipe nobody reads");
    QNLOG_INFO("and again");
    // After the failed writes the stdout handler has given up its stream.
    EXPECT_EQ(nullptr, out->stream());
    return 0;
  });
  EXPECT_TRUE(outcome.exited);
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

}  // namespace
