#pragma once

#include <cstdio>
#include <string_view>

// Results go to standard output, and a result that never arrived (a full disk, a pipe whose
// reader has gone, a standard output that was closed when the program started) must not let a
// run pass for a success. SIGPIPE is ignored, so such a write fails quietly: the writers of
// standard output note each failure here, and the program asks before it exits.

// Writes the text to the stream and flushes it; false when not all of it arrived. A failure on
// standard output is noted. Output to a standard output that was closed at start counts as
// failed with EBADF, as the write would have without the /dev/null put in its place.
bool WriteConsoleStream(FILE* stream, std::string_view text);

// Notes a failed write with its errno (0: not known) when `stream` is standard output; the
// first reason is the one kept.
void NoteStreamFailure(FILE* stream, int error);

// Flushes standard output and tells whether everything written to it arrived. When not, the
// reason is logged as an always-shown error, except for a pipe whose reader has gone: that
// reader asked for no more.
bool FinishStandardOutput();

// Whether descriptor `fd` (0, 1 or 2) was closed when the program started. It then holds the
// /dev/null that EnsureStandardDescriptors put there: not something the caller handed over, so
// whatever is meant for it is lost, and a write to it must fail as one to a closed descriptor.
bool StandardDescriptorClosedAtStart(int fd);

namespace logdetail {
// EnsureStandardDescriptors found descriptor `fd` (0, 1 or 2) closed and put /dev/null there.
void NoteStandardDescriptorClosed(int fd);
}  // namespace logdetail
