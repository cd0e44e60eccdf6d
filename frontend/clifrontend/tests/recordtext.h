#pragma once

#include <string>

// Whether a console line is an ordinary record, which starts with its level's letter and its
// location: "E [file.cpp:12] text", "I [SarvelFrontend] text".
inline bool IsOrdinaryRecord(const std::string& line) {
  return line.size() > 3 && line[1] == ' ' && line[2] == '[' && std::string("FEWIVT").find(line[0]) != std::string::npos;
}

// A console stream with the location of each ordinary record taken out: "E [file.cpp:12] text"
// reads "E text" and "I [SarvelFrontend] text" reads "I text", so expectations hold the exact
// texts without line numbers. Always-shown records ("error: text", plain info) stay as written.
inline std::string WithoutLocations(const std::string& stream) {
  std::string result;
  size_t start = 0;
  while (start < stream.size()) {
    size_t end = stream.find('\n', start);
    end = end == std::string::npos ? stream.size() : end + 1;
    std::string line = stream.substr(start, end - start);
    if (IsOrdinaryRecord(line)) {
      const size_t close = line.find("] ");
      if (close != std::string::npos) line = line.substr(0, 2) + line.substr(close + 2);
    }
    result += line;
    start = end;
  }
  return result;
}

// Standard error without the "Logging to <file>" line that a run writes when it creates the log
// file, so that runs sharing a HOME compare alike.
inline std::string WithoutLogFileLine(const std::string& stream) {
  if (stream.rfind("Logging to ", 0) != 0) return stream;
  const size_t end = stream.find('\n');
  return end == std::string::npos ? std::string() : stream.substr(end + 1);
}
