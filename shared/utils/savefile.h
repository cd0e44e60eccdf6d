#pragma once

#include <string>

// Why a save failed: the file could not be opened (nor a temporary file made to stand in for
// it), or the data could not be written, closed or put in place.
enum class SaveFailure { kNone, kOpen, kWrite };

// Puts `text` into the file the user named as `path`, as opening it "for writing, creating or
// truncating it" would, without ever replacing what the user sees of it.
//
// An ordinary file, or one still to be created, is replaced through a temporary file in its
// folder that is checked after writing and after closing and only then renamed over it: a
// reader, or the user after a failure, sees the old file whole or the new one whole. That
// path is taken only where the new file keeps everything the old one showed: a single link,
// the same owner, group and permission bits, no extended attributes (access lists), a file
// the user may write and a folder where the temporary file can be made; the target is looked
// at again just before the rename. A file where that does not hold, and anything that is not
// an ordinary file (a FIFO, a device), is opened and written in place; an ordinary file has
// room for the whole text reserved first where its file system can, so a full disk fails
// before anything is overwritten. A path that leads to a descriptor this process was handed
// when it started (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is written through that descriptor
// where it stands, after what the C streams still buffer, and never opened again; any other
// descriptor number of this process, its own files and connections, one not open or a standard
// descriptor that was closed when it started, fails as a closed descriptor does ("Bad file
// descriptor") and nothing is written. A symbolic link is followed and never replaced: a link
// to an ordinary file has that file replaced, a link whose target does not exist yet has it
// created, a loop is refused. No write goes past the file-size limit: the save fails before it.
//
// On failure `error` names the step, the file the caller gave (with the temporary file where
// one was written) and the system's reason, `failure` (when given)
// says whether the file could be opened at all, and, where the rename path was taken, the old
// file is as it was and no temporary file is left.
bool SaveFile(const std::string& path, const std::string& text, std::string& error,
              SaveFailure* failure = nullptr);
