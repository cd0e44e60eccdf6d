/*
 * Implements the journal and its hex helpers. Write adds "event" and "pid" to the given fields,
 * serialises them as one compact JSON line, and appends it to the descriptor that Open opened. If
 * Open failed or was never called, nothing is written.
 */
#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include <json/writer.h>

#include "logger.h"

namespace standin {

Journal::~Journal() {
  if (fd_ >= 0) close(fd_);
}

// With O_APPEND, each write lands at the file's current end. On failure fd_ stays negative, which
// turns Write into a no-op.
bool Journal::Open(const std::string& path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    QNLOG_ERROR("Cannot open the journal %s: %s", path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

void Journal::Write(const std::string& event, Json::Value fields) {
  if (fd_ < 0) return;
  // These overwrite any "event" or "pid" keys the caller put in fields.
  fields["event"] = event;
  fields["pid"] = static_cast<Json::Int64>(getpid());
  Json::StreamWriterBuilder builder;
  // With no indentation the object stays on one line, so the trailing newline ends each entry.
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  const std::string line = Json::writeString(builder, fields) + "\n";
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = write(fd_, line.data() + written, line.size() - written);
    // A partial write resumes at `written`. A zero or failed write logs, drops the rest and leaves
    // a partial line.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      QNLOG_ERROR("Cannot write the journal: %s", strerror(errno));
      return;
    }
    written += static_cast<size_t>(count);
  }
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) {
    // For example, byte 0xA5 gives "a" (high nibble 10) then "5".
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0F]);
  }
  return hex;
}

bool FromHex(const std::string& hex, std::string& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t index = 0; index < hex.size(); index += 2) {
    const int high = digit(hex[index]);
    const int low = digit(hex[index + 1]);
    if (high < 0 || low < 0) return false;
    // For example, "4F" gives 4*16+15 = 79. If a later pair is bad, the earlier bytes are left in
    // `bytes`.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

}  // namespace standin
