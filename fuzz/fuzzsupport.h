#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What every fuzz target shares: a quiet, private world for the code under test, and ways of
// cutting one input into the pieces a target needs.
namespace fuzzsupport {

// Once per process, before the first input: HOME is a private temporary folder (removed at
// exit), standard output goes nowhere, and the logger has no handlers, so records cost only
// their formatting. PELLIX_FUZZ_LOG=1 keeps the console handlers, to see why an input failed.
void QuietStart();

// The private HOME QuietStart made.
const std::string& PrivateHome();

// A folder of that HOME, made if missing; the path ends with '/'.
std::string PrivateFolder(const std::string& name);

// A property of the target did not hold: says which on standard error and aborts, which
// libFuzzer reports as a crash with the input.
[[noreturn]] void Fail(const std::string& what);

// The logger as QuietStart left it: for targets whose inputs may change its set-up.
void QuietLogger();

// The input as text, bytes as they are.
std::string Text(const uint8_t* data, size_t size);

// The input cut at every occurrence of `separator` (pieces may be empty).
std::vector<std::string> Split(const std::string& text, const std::string& separator);

}  // namespace fuzzsupport
