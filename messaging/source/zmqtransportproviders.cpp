/*
 * Turns a query into a concrete address: loopback names join the prefix and query with a dot, and
 * TCP ports are kept per query on one host.
 */
#include "zmqtransportproviders.h"

#include "socketutils.h"

ZMQLoopbackAddressProvider::ZMQLoopbackAddressProvider(const std::string& addressText)
    : prefix(addressText.empty() ? "_" : addressText) {}

MessageAddress ZMQLoopbackAddressProvider::Resolve(const std::string& query, bool /*forceNew*/) {
  return MessageAddress(MessageAddress::LOOPBACK, query.empty() ? prefix : prefix + "." + query, "");
}

ZMQSocketAddressProvider::ZMQSocketAddressProvider(const std::string& host, int defaultPort)
    : hostPrefix((host.empty() ? std::string("localhost") : host) + ":"), defaultPort(defaultPort) {
  // The empty query starts on the default port; forceNew replaces it with a free port, as for any
  // query.
  ports.emplace("", defaultPort);
}

MessageAddress ZMQSocketAddressProvider::Resolve(const std::string& query, bool forceNew) {
  int port = 0;
  const auto known = ports.find(query);
  if (known != ports.end() && !forceNew) {
    port = known->second;
  } else {
    // A failed pick gives the empty address and leaves any earlier port in the map.
    if (!GetEphemeralPort(port)) return MessageAddress();
    ports[query] = port;
  }
  return MessageAddress(MessageAddress::SOCKET, hostPrefix + std::to_string(port), "");
}
