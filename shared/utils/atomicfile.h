#pragma once

#include <string>

// Replaces the file at `path` with `text` so that a reader, or the user after a failure, sees
// either the old file whole or the new one whole, never a cut one. The text goes to a new
// file in the same folder (a rename across file systems is not atomic), which is checked
// after writing and after closing and renamed over `path` only when both succeeded. On
// failure the temporary file is removed, `path` is as it was and `error` names the step and
// the system's reason. A symbolic link at `path` is followed: the file it points at is
// replaced and the link stays. A replaced file keeps its permission bits.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);
