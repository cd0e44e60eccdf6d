/*
 * Hashes a MessageAddress by mixing FNV-1a hashes of its address and query texts with its type,
 * using multiply-and-add.
 */
#include "messageaddresshash.h"

uint64_t Fnv1a64(const std::string& text) {
  constexpr uint64_t kOffsetBasis = 14695981039346656037ull;
  constexpr uint64_t kPrime = 1099511628211ull;
  uint64_t hash = kOffsetBasis;
  // Bytes read as unsigned char, so characters above 127 are not sign-extended before the XOR.
  for (const unsigned char byte : text) {
    hash ^= byte;
    hash *= kPrime;
  }
  return hash;
}

size_t MessageAddressHash::operator()(const MessageAddress& address) const {
  uint64_t hash = Fnv1a64(address.address);
  hash = hash * 111 + static_cast<uint64_t>(address.type);
  hash = hash * 37 + Fnv1a64(address.query);
  return static_cast<size_t>(hash);
}
