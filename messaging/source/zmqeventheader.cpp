/*
 * Builds and parses the first frame of an event. EncodeEventHeader writes the two names with a NUL
 * after each, then the index low byte first. DecodeEventHeader reverses that layout.
 */
#include "zmqeventheader.h"

#include <cstring>

namespace {
constexpr size_t kChannelIndexSize = 4;
}

std::string EncodeEventHeader(const std::string& typeName, const std::string& channelName, int32_t channelIndex) {
  std::string header;
  header.reserve(typeName.size() + channelName.size() + 2 + kChannelIndexSize);
  header.append(typeName);
  header.push_back('\0');
  header.append(channelName);
  header.push_back('\0');
  // The index goes through unsigned so the shifts are well defined for negatives: -1 becomes
  // 0xFFFFFFFF and is written as four 0xFF bytes.
  const uint32_t index = static_cast<uint32_t>(channelIndex);
  for (size_t byte = 0; byte < kChannelIndexSize; ++byte) header.push_back(static_cast<char>((index >> (8 * byte)) & 0xFF));
  return header;
}

bool DecodeEventHeader(const void* bytes, size_t size, std::string& typeName, std::string& channelName,
                       int32_t& channelIndex) {
  const char* const begin = static_cast<const char*>(bytes);
  const char* const end = begin + size;
  const char* const typeEnd = size == 0 ? nullptr : static_cast<const char*>(std::memchr(begin, '\0', size));
  // An empty frame is refused here, as is one without any NUL.
  if (typeEnd == nullptr) return false;
  const char* const channelBegin = typeEnd + 1;
  const char* const channelEnd =
      static_cast<const char*>(std::memchr(channelBegin, '\0', static_cast<size_t>(end - channelBegin)));
  // Exactly four bytes must follow the second NUL; a short index or trailing bytes fail.
  if (channelEnd == nullptr || static_cast<size_t>(end - (channelEnd + 1)) != kChannelIndexSize) return false;
  uint32_t index = 0;
  const auto* indexBytes = reinterpret_cast<const unsigned char*>(channelEnd + 1);
  for (size_t byte = 0; byte < kChannelIndexSize; ++byte) index |= static_cast<uint32_t>(indexBytes[byte]) << (8 * byte);
  // The outputs are written only after every check passed, so a false return leaves them
  // unchanged.
  typeName.assign(begin, typeEnd);
  channelName.assign(channelBegin, channelEnd);
  channelIndex = static_cast<int32_t>(index);
  return true;
}
