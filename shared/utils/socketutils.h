#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A TCP port of 127.0.0.1 that was free at the moment of the call (the caller binds it
// later, so another process may still take it first). False, with an error record, when
// the system gives none.
bool GetEphemeralPort(int& port);

// Whether a TCP connection to `host` (a name or a dotted IPv4 address) and `port` is made
// within `timeoutMs`, all IPv4 addresses of the name tried in turn within that one time; the
// connection is closed at once. Only IPv4 is tried, as the message pipes reach no other.
// A name that does not resolve, a refusal and a time-out give false, with the reason (and the
// time the connection was given) at verbose level: to a caller asking whether anything
// listens, none is an answer, not a fault.
bool ProbeTcpConnection(const std::string& host, int port, int64_t timeoutMs);

// Each byte as " xx" (lower-case hex), then a line feed and a tab, then each byte as
// itself when printable and "." otherwise: the trace form of wire payloads.
std::string HexDump(const void* bytes, size_t length);
