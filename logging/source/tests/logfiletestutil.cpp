/*
 * Helpers for the log-file tests: they build records from one fixed source place, attach file
 * handlers to the process-wide logger, split log-file text into lines and messages, and turn local
 * calendar times into ticks, date suffixes and file timestamps. RunWithPrivateHome runs a body in
 * a forked child inside a temporary home and resets the logger there before the child returns, so
 * the parent only judges the child's exit.
 */
#include "logfiletestutil.h"

#include <sys/stat.h>
#include <utime.h>

#include <ctime>

#include <gtest/gtest.h>

#include "fileloghandler.h"
#include "forkedchild.h"
#include "temphome.h"

LogRecord TestRecord(const std::string& message, int level, bool raw) {
  LogRecord record;
  record.time = CurrentLogTime();
  record.file = "/src/logging/x.cpp";
  record.line = 42;
  record.function = "Widget::Run";
  record.level = level;
  record.raw = raw;
  // Levels run from fatal (lowest number) to trace, so warning, error and fatal records are marked
  // for standard error while LOG_INFO and below are not.
  record.toStderr = level <= LOG_WARNING;
  record.message = message;
  return record;
}

FileLogHandler* AddFileHandler(const std::string& path, bool buffering) {
  auto* handler = new FileLogHandler(GetLogger());
  handler->SetFileName(path);
  handler->SetBuffering(buffering);
  GetLogger().AddHandler(handler);
  return handler;
}

bool Contains(const std::vector<std::string>& texts, const std::string& wanted) {
  for (const std::string& text : texts) {
    if (text == wanted) return true;
  }
  return false;
}

void RunWithPrivateHome(const std::function<void()>& body, int timeoutSeconds) {
  const testsupport::ChildOutcome outcome = testsupport::RunInChild(
      [&body] {
        testsupport::ScopedTempHome home;
        body();
        // Runs while the private home still exists, since the ScopedTempHome is only destroyed
        // when the lambda returns.
        GetLogger().Reset(true);
        return 0;
      },
      timeoutSeconds);
  // Both checks print the child's captured output, so a failure inside the child shows its
  // messages in the parent.
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.out << outcome.err;
  EXPECT_EQ(0, outcome.exitCode) << outcome.out << outcome.err;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a break is still taken, and a trailing break adds no empty line:
    // "a\nb\n" gives {"a", "b"}, "a\n\nb" gives {"a", "", "b"}, and an empty text gives no lines.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> LoggedMessages(const std::string& fileText) {
  std::vector<std::string> messages;
  for (const std::string& line : TextLines(fileText)) {
    // rfind starting at position 0 can only match at the start, so this is a prefix test for
    // header lines.
    if (line.rfind("*** ", 0) == 0) continue;
    const size_t location = line.find("] ");
    // A line without "] " is kept whole instead of dropped.
    messages.push_back(location == std::string::npos ? line : line.substr(location + 2));
  }
  return messages;
}

int64_t LocalTicks(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  tm local = {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  // A value of -1 lets mktime decide whether daylight time applies on that date.
  local.tm_isdst = -1;
  // Seconds times 10^7 plus milliseconds times 10^4 gives 100 ns ticks, so 250 ms adds 2500000
  // ticks to the second's value.
  return static_cast<int64_t>(mktime(&local)) * 10000000 + int64_t{millisecond} * 10000;
}

std::string DateSuffix(time_t when) {
  tm local = {};
  localtime_r(&when, &local);
  char text[32];
  strftime(text, sizeof text, "-%Y%m%d", &local);
  return text;
}

bool SetFileTime(const std::string& path, time_t when) {
  const utimbuf times = {when, when};
  // Access and modification times are both set to when; the result is true only when utime
  // succeeds.
  return utime(path.c_str(), &times) == 0;
}
