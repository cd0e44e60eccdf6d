#pragma once

#include <cstdint>
#include <string>

#include "osutils.h"
#include "uniquefd.h"
#include "waittimeout.h"

// A mutex shared by the processes of one user, known by name: an exclusive flock() on the
// lock file of that name in the user configuration folder. The kernel drops the lock when
// its holder ends, however it ends, so a dead holder never locks the others out.
//
// The lock belongs to the open file, not to a thread: one object is used by one thread at
// a time, and it counts its own nested locks. Two objects (in one process or in two) exclude
// each other. A process forked while holding an open object shares its lock file with the
// child; make a fresh object after fork().
class SharedMutex {
 public:
  SharedMutex() = default;
  explicit SharedMutex(std::string name);
  ~SharedMutex();
  SharedMutex(const SharedMutex&) = delete;
  SharedMutex& operator=(const SharedMutex&) = delete;

  // Opens the lock file, making it when it is missing.
  bool Create();
  // Opens the lock file only when it is there.
  bool Open();
  bool Exists() const;
  // A time-out without the lock sets `timedOut` and returns false without a record.
  bool Lock(int64_t timeoutMs, bool* timedOut = nullptr);
  bool Lock();
  bool Unlock(int64_t timeoutMs, bool* timedOut = nullptr);
  bool Unlock();
  // Drops every level of the lock this object holds and closes the file; false when closed.
  bool Close();
  // Closes, then true when no other process holds the lock. The file itself stays: removing
  // it would let a newcomer lock a fresh file while an old holder still locks the removed one.
  bool Delete();

  const std::string& GetName() const { return name; }
  bool IsOpen() const { return handle.IsValid(); }
  // Why the last Create or Open failed; `error` is 0 after one that succeeded.
  const OwnFileFailure& GetOpenFailure() const { return openFailure; }

 private:
  std::string LockFilePath() const;
  bool OpenLockFile(bool create);

  UniqueFd handle;
  std::string name;
  int lockCount = 0;
  OwnFileFailure openFailure;
};
