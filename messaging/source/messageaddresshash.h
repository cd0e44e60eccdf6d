#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "messageaddress.h"

// 64-bit FNV-1a of a text.
uint64_t Fnv1a64(const std::string& text);

// The hash of the message manager's and the pipe provider's tables; agrees with
// MessageAddress::operator== (type, address text and query).
struct MessageAddressHash {
  size_t operator()(const MessageAddress& address) const;
};
