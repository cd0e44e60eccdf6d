#include "fileloghandler.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "logfiletestutil.h"
#include "osutils.h"
#include "recordinghandler.h"
#include "temphome.h"

namespace {

TEST(FileLogHandlerTest, WritesTheHeaderAndTheExactLine) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string path = GetHomeDirectory() + "app.log";
    FileLogHandler* handler = AddFileHandler(path);
    handler->SetBuffering(false);
    const std::string origin = "<" + GetExecutableName() + "~" + GetThreadName() + "> ";

    LogRecord info = TestRecord("hello");
    info.time = LocalTicks(2024, 1, 2, 3, 4, 5, 678);
    handler->Log(info);
    LogRecord tagged = TestRecord("tagged", LOG_ERROR, true);
    tagged.time = LocalTicks(2024, 1, 2, 13, 14, 15, 9);
    tagged.tag = "TAG";
    handler->Log(tagged);
    handler->SetColor(true);
    LogRecord colored = TestRecord("warm", LOG_WARNING);
    colored.time = LocalTicks(2024, 1, 2, 23, 59, 59, 999);
    handler->Log(colored);
    LogRecord noFile = TestRecord("nowhere", LOG_VERBOSE);
    noFile.file = nullptr;
    noFile.time = info.time;
    handler->Log(noFile);
    handler->Close();

    const std::vector<std::string> lines = TextLines(testsupport::ReadFileText(path));
    ASSERT_EQ(5u, lines.size());
    const std::string headerStart = "*** " + GetExecutableName() + " pid " + std::to_string(getpid()) +
                                    " started logging at ";
    EXPECT_EQ(headerStart, lines[0].substr(0, headerStart.size()));
    EXPECT_GT(lines[0].size(), headerStart.size() + 10);
    EXPECT_EQ("030405.678 " + origin + "I [x.cpp:42] hello", lines[1]);
    EXPECT_EQ("131415.009 " + origin + "TAGE [x.cpp:42] tagged", lines[2]);
    EXPECT_EQ("\x1b[2m235959.999 " + origin + "\x1b[35mW [x.cpp:42] \x1b[1;33mwarm\x1b[m", lines[3]);
    EXPECT_EQ("\x1b[2m030405.678 " + origin + "\x1b[35mV [Widget::Run] \x1b[1;34mnowhere\x1b[m", lines[4]);
    // The first opening of an empty file says where the log goes.
    EXPECT_TRUE(Contains(console->messages(), "Logging to " + path));
  });
}

TEST(FileLogHandlerTest, ReopeningAFileWithContentDoesNotAnnounceIt) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    const std::string path = GetHomeDirectory() + "app.log";
    testsupport::WriteFileText(path, "earlier\n");
    FileLogHandler* handler = AddFileHandler(path);
    handler->Log(TestRecord("more"));
    handler->Close();
    EXPECT_FALSE(Contains(console->messages(), "Logging to " + path));
    EXPECT_EQ("earlier\n", testsupport::ReadFileText(path).substr(0, 8));
  });
}

struct RepeatCase {
  const char* name;
  const char* sequence;  // one letter per record
  bool buffering;
  std::vector<std::string> expected;
};

TEST(FileLogHandlerTest, CollapsesRepeats) {
  const RepeatCase cases[] = {
      {"three in a row", "AAAB", true, {"A", "A (repeated 2 times)", "B"}},
      {"two in a row", "AAB", true, {"A", "A (repeated 1 time)", "B"}},
      {"the record that ends a run is not remembered", "AABBBC", true,
       {"A", "A (repeated 1 time)", "B", "B", "B (repeated 1 time)", "C"}},
      {"a pending count is written on close", "AA", true, {"A", "A (repeated 1 time)"}},
      {"no collapsing without buffering", "AAAB", false, {"A", "A", "A", "B"}},
      {"different records", "ABAB", true, {"A", "B", "A", "B"}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunWithPrivateHome([&c] {
      ScopedBareLogger bare;
      const std::string path = GetHomeDirectory() + "repeat.log";
      FileLogHandler* handler = AddFileHandler(path);
      handler->SetBuffering(c.buffering);
      for (const char* letter = c.sequence; *letter != '\0'; ++letter) {
        handler->Log(TestRecord(*letter == 'A' ? "A" : *letter == 'B' ? "B" : "C"));
      }
      handler->Close();
      EXPECT_EQ(c.expected, LoggedMessages(testsupport::ReadFileText(path)));
    });
  }
}

TEST(FileLogHandlerTest, RecordsWithTheSameTextFromAnotherPlaceAreNotRepeats) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    const std::string path = GetHomeDirectory() + "repeat.log";
    FileLogHandler* handler = AddFileHandler(path);
    LogRecord first = TestRecord("same");
    LogRecord otherLine = TestRecord("same");
    otherLine.line = 43;
    LogRecord otherLevel = TestRecord("same", LOG_WARNING);
    handler->Log(first);
    handler->Log(otherLine);
    handler->Log(otherLevel);
    handler->Close();
    EXPECT_EQ((std::vector<std::string>{"same", "same", "same"}), LoggedMessages(testsupport::ReadFileText(path)));
  });
}

TEST(FileLogHandlerTest, FlushesAfterTheIntervalOrTheSize) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    const std::string path = GetHomeDirectory() + "flush.log";
    FileLogHandler* handler = AddFileHandler(path);
    const auto interval = std::chrono::milliseconds(FileLogHandler::kDefaultFlushIntervalMs);
    handler->Log(TestRecord("opens the file"));
    std::this_thread::sleep_for(interval + std::chrono::milliseconds(50));
    handler->Log(TestRecord("after the interval"));
    const auto flushed = std::chrono::steady_clock::now();
    EXPECT_EQ((std::vector<std::string>{"opens the file", "after the interval"}),
              LoggedMessages(testsupport::ReadFileText(path)));
    // A burst within the interval stays in memory (checked only when this machine was quick
    // enough to stay within it)...
    for (const char* text : {"b1", "b2", "b3"}) handler->Log(TestRecord(text));
    const size_t afterBurst = LoggedMessages(testsupport::ReadFileText(path)).size();
    if (std::chrono::steady_clock::now() - flushed < interval) {
      EXPECT_EQ(2u, afterBurst);
    }
    // ...until 64 KiB are buffered.
    const std::string big(FileLogHandler::kDefaultFlushSize + 100, 'z');
    handler->Log(TestRecord(big));
    const auto sizeFlushed = std::chrono::steady_clock::now();
    const std::vector<std::string> lines = LoggedMessages(testsupport::ReadFileText(path));
    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(big, lines[5]);
    handler->Log(TestRecord("held"));
    const size_t afterHeld = LoggedMessages(testsupport::ReadFileText(path)).size();
    if (std::chrono::steady_clock::now() - sizeFlushed < interval) {
      EXPECT_EQ(6u, afterHeld);
    }
    // Switching buffering off writes out what is held.
    handler->SetBuffering(false);
    EXPECT_EQ(7u, LoggedMessages(testsupport::ReadFileText(path)).size());
    handler->Log(TestRecord("direct"));
    EXPECT_EQ(8u, LoggedMessages(testsupport::ReadFileText(path)).size());
  });
}

// A flush that would pass the file-size limit keeps the records that fit, each whole, and
// nothing from the first that does not: a cut record would read as a whole one, and records
// after a missing one as an unbroken stretch of the run. The limit leaves room for the header
// and the first two of three buffered records, ending where the second ends or one byte short
// of the third's end.
TEST(FileLogHandlerTest, AFlushPastTheFileSizeLimitKeepsTheWholeRecordsThatFit) {
  for (const bool intoTheThird : {false, true}) {
    SCOPED_TRACE(intoTheThird ? "room ends inside the third record" : "room ends where the second record ends");
    RunWithPrivateHome([intoTheThird] {
      ScopedBareLogger bare;
      RecordingHandler* console = bare.AddRecorder();
      const std::string path = GetHomeDirectory() + "app.log";
      FileLogHandler* handler = AddFileHandler(path, true);
      handler->Log(LogRecord());  // an empty record opens the file: the header and no line
      const std::string header = testsupport::ReadFileText(path);
      ASSERT_FALSE(header.empty());
      const std::string origin = "<" + GetExecutableName() + "~" + GetThreadName() + "> ";
      std::vector<LogRecord> records;
      std::vector<std::string> lines;
      for (const char* message : {"first", "second", "third"}) {
        records.push_back(TestRecord(message));
        records.back().time = LocalTicks(2024, 1, 2, 3, 4, 5, 678);
        lines.push_back("030405.678 " + origin + "I [x.cpp:42] " + message + "\n");
      }
      signal(SIGXFSZ, SIG_IGN);
      const rlim_t room = header.size() + lines[0].size() + lines[1].size() + (intoTheThird ? lines[2].size() - 1 : 0);
      const rlimit limit = {room, RLIM_INFINITY};
      ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
      // Held in the buffer until buffering ends, unless the flush interval passes first on a
      // slow machine; either way the last flush meets the limit within the third record.
      for (const LogRecord& record : records) handler->Log(record);
      handler->SetBuffering(false);
      handler->Log(TestRecord("after the limit"));
      EXPECT_EQ(header + lines[0] + lines[1], testsupport::ReadFileText(path));
      const std::vector<std::string> messages = console->messages();
      const std::string warning = "log file " + path + " has reached the file-size limit; the rest of this run's " +
                                  "records are not written to it";
      EXPECT_EQ(1, std::count(messages.begin(), messages.end(), warning));
    });
  }
}

TEST(FileLogHandlerTest, BareNameWritesInTheCurrentFolder) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    testsupport::ScopedTempDir dir;
    ASSERT_EQ(0, chdir(dir.path().c_str()));
    FileLogHandler* handler = AddFileHandler("plain");
    EXPECT_EQ("plain", handler->GetFileName());
    handler->Log(TestRecord("here"));
    // Opening the file spells out its folder, as the listing of its files does.
    EXPECT_EQ("./plain", handler->GetFileName());
    EXPECT_TRUE(Contains(console->messages(), "Logging to ./plain"));
    handler->Close();
    EXPECT_EQ((std::vector<std::string>{"here"}), LoggedMessages(testsupport::ReadFileText(dir.path() + "/plain")));
    struct stat status = {};
    EXPECT_EQ(0, stat((dir.path() + "/.plain.lock").c_str(), &status));
    ASSERT_EQ(0, chdir("/"));
  });
}

// Buffered lines belong to the file they were logged to: a switch or a close writes them out
// there, also when no record opens the new file afterwards.
TEST(FileLogHandlerTest, BufferedLinesAreWrittenOutBeforeASwitchOrAClose) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    const std::string first = GetHomeDirectory() + "first.log";
    const std::string second = GetHomeDirectory() + "second.log";
    const std::string third = GetHomeDirectory() + "third.log";
    FileLogHandler* handler = AddFileHandler(first);
    for (const char* message : {"one", "two", "two", "two"}) handler->Log(TestRecord(message));
    handler->SetFileName(second);
    EXPECT_EQ(second, handler->GetFileName());
    EXPECT_EQ((std::vector<std::string>{"one", "two", "two (repeated 2 times)"}),
              LoggedMessages(testsupport::ReadFileText(first)));
    // The new file starts without the old one's last record to count repeats of.
    handler->Log(TestRecord("two"));
    handler->Log(TestRecord("three"));
    handler->SetFileName(third);
    handler->Close();
    EXPECT_EQ((std::vector<std::string>{"two", "three"}), LoggedMessages(testsupport::ReadFileText(second)));
    EXPECT_FALSE(FileExists(third));
  });
}

TEST(FileLogHandlerTest, DefaultsAndDefaultName) {
  RunWithPrivateHome([] {
    Logger logger(false);
    FileLogHandler handler(logger);
    EXPECT_EQ(GetUserConfigDirectory() + "logfile.txt", FileLogHandler::GetDefaultFileName());
    EXPECT_EQ(FileLogHandler::GetDefaultFileName(), handler.GetFileName());
    EXPECT_TRUE(handler.buffering());
    EXPECT_FALSE(handler.color());
    EXPECT_EQ(uint64_t{134217728}, handler.maxSize());
    EXPECT_EQ(LOG_TARGET_FILE, handler.target());
    EXPECT_EQ(0u, handler.GetCurrentFileSize());
  });
}

// A folder that cannot be written: the failure is reported once, the run goes on without a file
// log, and a later record opens the file once the folder can be written.
TEST(FileLogHandlerTest, UnwritableFolderReportsOnceAndKeepsRunning) {
  RunWithPrivateHome([] {
    ScopedBareLogger bare;
    RecordingHandler* console = bare.AddRecorder();
    // A regular file where the folder should be: not writable even for root.
    const std::string folder = GetHomeDirectory() + "notafolder";
    testsupport::WriteFileText(folder, "");
    FileLogHandler* handler = AddFileHandler(folder + "/app.log");
    for (int i = 0; i < 20; ++i) QNLOG_INFO("record %d", i);
    const std::vector<std::string> messages = console->messages();
    EXPECT_EQ(20 + 3u, messages.size());
    EXPECT_TRUE(Contains(messages, "failed to create lockfile " + folder + "/.app.lock, cannot rotate logs (Not a directory)"));
    EXPECT_TRUE(Contains(messages, "*** failed to open log stream: " + folder + "/app.log (Not a directory)"));
    EXPECT_TRUE(Contains(messages, "failed to open fallback " + folder + "/logfile.log (Not a directory)"));
    EXPECT_EQ(nullptr, handler->stream());

    ASSERT_EQ(0, unlink(folder.c_str()));
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    QNLOG_INFO("now it works");
    handler->Close();
    EXPECT_EQ((std::vector<std::string>{"now it works"}), LoggedMessages(testsupport::ReadFileText(folder + "/logfile.log")));
  });
}

TEST(FileLogHandlerTest, ThreadsOfOneProcessKeepTheirLinesWhole) {
  for (const bool buffering : {true, false}) {
    SCOPED_TRACE(buffering ? "buffered" : "unbuffered");
    RunWithPrivateHome([buffering] {
      ScopedBareLogger bare;
      const std::string path = GetHomeDirectory() + "threads.log";
      FileLogHandler* handler = AddFileHandler(path);
      handler->SetBuffering(buffering);
      constexpr int kThreads = 6;
      constexpr int kRecords = 400;
      std::vector<std::thread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
          for (int i = 0; i < kRecords; ++i) QNLOG_INFO("thread %d record %d %s", t, i, std::string(i % 31, 'p').c_str());
        });
      }
      for (std::thread& thread : threads) thread.join();
      handler->Close();
      std::vector<int> seen(kThreads * kRecords, 0);
      for (const std::string& message : LoggedMessages(testsupport::ReadFileText(path))) {
        int t = -1;
        int i = -1;
        char padding[64] = "";
        const int fields = sscanf(message.c_str(), "thread %d record %d %63s", &t, &i, padding);
        ASSERT_GE(fields, 2) << message;
        ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kRecords) << message;
        EXPECT_EQ(static_cast<size_t>(i % 31), std::string(fields == 3 ? padding : "").size()) << message;
        ++seen[t * kRecords + i];
      }
      for (int count : seen) ASSERT_EQ(1, count);
    });
  }
}

}  // namespace
