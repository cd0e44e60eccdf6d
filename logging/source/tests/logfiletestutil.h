#pragma once

#include <functional>
#include <string>
#include <vector>

#include "logger.h"

class FileLogHandler;

// A record from one fixed source place (line 42 of "/src/logging/x.cpp" in Widget::Run), so
// that records with the same text and level compare as repeats.
LogRecord TestRecord(const std::string& message, int level = LOG_INFO, bool raw = false);

// A file handler writing to `path`, added to the process-wide logger, which owns it.
FileLogHandler* AddFileHandler(const std::string& path, bool buffering = true);

bool Contains(const std::vector<std::string>& texts, const std::string& wanted);

// Runs a test body in a forked child with a private HOME made inside the child, so that the
// per-process caches of the configuration folder start empty; the child's checks carry over.
void RunWithPrivateHome(const std::function<void()>& body, int timeoutSeconds = 120);

// The lines of a text, without their line breaks.
std::vector<std::string> TextLines(const std::string& text);

// The part of each record line of a log file after its location ("... I [file:line] "); header
// lines ("*** ...") are left out.
std::vector<std::string> LoggedMessages(const std::string& fileText);

// Ticks (100 ns since 1970) of a moment given in local time.
int64_t LocalTicks(int year, int month, int day, int hour, int minute, int second, int millisecond);

// "-YYYYMMDD" of a moment in local time, as the dated backups spell it.
std::string DateSuffix(time_t when);

// Sets a file's access and modification times.
bool SetFileTime(const std::string& path, time_t when);
