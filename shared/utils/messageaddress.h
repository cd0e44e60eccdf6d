#pragma once

#include <cstdint>
#include <string>

// Where a server, device or pipe endpoint is, independent of the transport. Text form:
// the type word, ':', the address, then '?' and the query when there is one. A non-empty
// query marks a logical address that has to be resolved before use.
class MessageAddress {
 public:
  enum Type : int32_t {
    NONE = 0,
    LOOPBACK = 1,
    SOCKET = 2,
    IPC = 3,
  };

  MessageAddress() = default;
  MessageAddress(Type type, std::string address, std::string query);
  MessageAddress(const MessageAddress&) = default;
  MessageAddress& operator=(const MessageAddress&) = default;
  MessageAddress(MessageAddress&& other) noexcept;
  MessageAddress& operator=(MessageAddress&& other) noexcept;
  ~MessageAddress() = default;

  // Byte-exact: hosts differing only in case are different addresses.
  bool operator==(const MessageAddress& other) const;

  // Any text gives a value: the default NONE one when it cannot be read.
  static MessageAddress FromString(const std::string& text);
  std::string ToString() const;
  // The port of a concrete SOCKET address, or -1.
  int32_t GetPort() const;

  std::string address;
  Type type = NONE;
  std::string query;
};
