/*
 * Turns MessageAddress values into text and back, and reads a port from a socket address.
 * FromString splits the text at its first ':' and at the first '?' after it, and ToString joins
 * the parts back. A move leaves the source with an empty address and query but keeps its type.
 */
#include "messageaddress.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <utility>

#include "logger.h"

namespace {

// Indexed by Type value, so the order must match the enum: FromString stores the matching index as
// the type and ToString prints the word at that index.
constexpr const char* kTypeWords[] = {"NONE", "LOOPBACK", "SOCKET", "IPC"};
constexpr int kTypeCount = sizeof kTypeWords / sizeof kTypeWords[0];
constexpr int32_t kNoPort = -1;

}  // namespace

MessageAddress::MessageAddress(Type type, std::string address, std::string query)
    : address(std::move(address)), type(type), query(std::move(query)) {}

MessageAddress::MessageAddress(MessageAddress&& other) noexcept
    : address(std::move(other.address)), type(other.type), query(std::move(other.query)) {
  // A moved-from std::string has no guaranteed content; clearing it makes the source empty.
  other.address.clear();
  other.query.clear();
}

MessageAddress& MessageAddress::operator=(MessageAddress&& other) noexcept {
  if (this != &other) {
    address = std::move(other.address);
    type = other.type;
    query = std::move(other.query);
    other.address.clear();
    other.query.clear();
  }
  return *this;
}

bool MessageAddress::operator==(const MessageAddress& other) const {
  return query == other.query && type == other.type && address == other.address;
}

MessageAddress MessageAddress::FromString(const std::string& text) {
  const std::string::size_type colon = text.find(':');
  // Text without ':' gives the default NONE address and logs nothing, unlike an unknown type word.
  if (colon == std::string::npos) return MessageAddress();

  const std::string word = text.substr(0, colon);
  int typeValue = -1;
  for (int i = 0; i < kTypeCount; ++i) {
    if (word == kTypeWords[i]) typeValue = i;
  }
  if (typeValue < 0) {
    QNLOG_ERROR("Invalid MessageAddress: %s", text.c_str());
    return MessageAddress();
  }

  const std::string::size_type questionMark = text.find('?', colon);
  // "SOCKET:host:80?x" gives address "host:80" and query "x"; without '?' the whole rest is the
  // address.
  if (questionMark == std::string::npos) return MessageAddress(static_cast<Type>(typeValue), text.substr(colon + 1), "");
  return MessageAddress(static_cast<Type>(typeValue), text.substr(colon + 1, questionMark - colon - 1),
                        text.substr(questionMark + 1));
}

std::string MessageAddress::ToString() const {
  // A type outside 0 to 3 prints as its number, e.g. "7:a", which FromString refuses.
  std::string text = type >= 0 && type < kTypeCount ? kTypeWords[type] : std::to_string(static_cast<int32_t>(type));
  text += ":";
  text += address;
  if (!query.empty()) {
    text += "?";
    text += query;
  }
  return text;
}

int32_t MessageAddress::GetPort() const {
  if (type != SOCKET || !query.empty()) return kNoPort;
  const std::string::size_type colon = address.rfind(':');
  if (colon == std::string::npos) return kNoPort;
  // atoi's reading (leading blanks, a sign, digits up to the first other character, none
  // giving 0), but a number past 32 bits is no port rather than undefined behaviour.
  errno = 0;
  const long long port = std::strtoll(address.c_str() + colon + 1, nullptr, 10);
  if (errno == ERANGE || port < std::numeric_limits<int32_t>::min() || port > std::numeric_limits<int32_t>::max()) {
    return kNoPort;
  }
  return static_cast<int32_t>(port);
}
