#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "osutils.h"

// A named block of bytes shared by the processes of one user.
class SharedMemory {
 public:
  enum Type : int {
    // Backed by a file in the user configuration folder: the bytes outlive every process.
    FILE = 1,
    // Backed by POSIX shared memory: gone once deleted and unmapped everywhere.
    PAGEFILE = 2,
  };

  enum Access : int {
    None = 0,
    Read = 1,
    ReadWrite = 2,
    // Writable views are readable too.
    Write = 3,
  };

  SharedMemory() = default;
  SharedMemory(std::string name, uint64_t size, Type type);
  virtual ~SharedMemory() = default;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  virtual bool Exists() = 0;
  virtual bool Delete() = 0;
  virtual bool Open() = 0;
  virtual bool Create() = 0;
  virtual bool Resize(uint64_t newSize) = 0;
  virtual bool Close() = 0;
  virtual void* Attach(Access access) = 0;
  virtual bool Detach() = 0;
  virtual bool IsAttached() { return address != nullptr; }
  virtual Access GetAccess() { return access; }

  uint64_t GetSize() const { return size; }
  // Why the last Create or Open failed to open the backing file or to give it its length;
  // `error` is 0 otherwise.
  const OwnFileFailure& GetOpenFailure() const { return openFailure; }

 protected:
  std::string name;
  uint64_t size = 0;
  // `size` rounded up to whole pages: the length of the backing file and part of its name.
  uint64_t allocatedSize = 0;
  void* address = nullptr;
  Access access = None;
  Type type = Type(0);
  OwnFileFailure openFailure;
};

// A type of 0 makes a PAGEFILE block.
std::shared_ptr<SharedMemory> MakeSharedMemory(const std::string& name, uint64_t size, SharedMemory::Type type);
std::unique_ptr<SharedMemory> NewSharedMemory(const std::string& name, uint64_t size, SharedMemory::Type type);
