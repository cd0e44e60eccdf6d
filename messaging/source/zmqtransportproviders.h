#pragma once

#include <string>
#include <unordered_map>

#include "transportprovider.h"

// In-process endpoints: a query names a sub-endpoint of the address text.
class ZMQLoopbackAddressProvider : public TransportProvider {
 public:
  explicit ZMQLoopbackAddressProvider(const std::string& addressText);
  MessageAddress Resolve(const std::string& query, bool forceNew) override;

  // The address text, or "_" when it is empty.
  const std::string prefix;
};

// TCP endpoints of one host: the empty query is the address's own port, any other query a
// free port picked on first use (and afresh with forceNew).
class ZMQSocketAddressProvider : public TransportProvider {
 public:
  ZMQSocketAddressProvider(const std::string& host, int defaultPort);
  MessageAddress Resolve(const std::string& query, bool forceNew) override;

  const std::string hostPrefix;
  const int defaultPort;
  std::unordered_map<std::string, int> ports;
};
