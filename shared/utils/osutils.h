#pragma once

#include <string>

// The folder part of a path, up to and including its last separator; "./" when there is none.
// '/' wins over '\' wherever they stand, so a name containing '\' stays whole.
std::string GetDirectoryName(const std::string& path);

// The file-name part of a path, after its last separator ('/' preferred as above).
std::string GetBaseName(const std::string& path);

// The system's text for an errno value, or "Error code N (hex)" when it has none.
std::string FormatSystemError(int code);
