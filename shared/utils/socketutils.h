#pragma once

#include <cstddef>
#include <string>

// A TCP port of 127.0.0.1 that was free at the moment of the call (the caller binds it
// later, so another process may still take it first). False, with an error record, when
// the system gives none.
bool GetEphemeralPort(int& port);

// Each byte as " xx" (lower-case hex), then a line feed and a tab, then each byte as
// itself when printable and "." otherwise: the trace form of wire payloads.
std::string HexDump(const void* bytes, size_t length);
