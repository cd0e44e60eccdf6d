#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first frame of an event: the full type name, a NUL, the channel name, a NUL and the
// channel index as a little-endian 32-bit signed integer; exactly T + C + 6 bytes. Starting
// with the type name makes a subscription a filter on type-name prefixes.
std::string EncodeEventHeader(const std::string& typeName, const std::string& channelName, int32_t channelIndex);

// False for anything but two NUL-ended names followed by exactly four bytes.
bool DecodeEventHeader(const void* bytes, size_t size, std::string& typeName, std::string& channelName,
                       int32_t& channelIndex);
