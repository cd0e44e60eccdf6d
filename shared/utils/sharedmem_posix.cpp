#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "logger.h"
#include "osutils.h"
#include "sharedmem.h"
#include "uniquefd.h"

namespace {

// The blocks are the user's own: no other user reads or rewrites them.
constexpr mode_t kBlockFileMode = 0600;

std::string FlattenName(const std::string& name) {
  std::string flat = name;
  for (char& c : flat) {
    if (c == '/') c = '_';
  }
  return flat;
}

bool IsDecimalNumber(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Current length of the object behind `fd`, or -1.
off_t ObjectLength(int fd) {
  struct stat status;
  return fstat(fd, &status) == 0 ? status.st_size : -1;
}

// Grows the object behind `fd` to `length`; never shrinks it, since a shorter object would
// end the views that other processes hold with SIGBUS.
bool GrowTo(int fd, uint64_t length) {
  const off_t current = ObjectLength(fd);
  if (current < 0) return false;
  if (static_cast<uint64_t>(current) >= length) return true;
  return ftruncate(fd, static_cast<off_t>(length)) == 0;
}

int ProtectionOf(SharedMemory::Access access) {
  return access == SharedMemory::Read ? PROT_READ : PROT_READ | PROT_WRITE;
}

}  // namespace

SharedMemory::SharedMemory(std::string name, uint64_t size, Type type)
    : name(std::move(name)), size(size), type(type) {}

// The bytes of a FILE block live in "<config folder><name>_<allocated size>" ('/' in the
// name becomes '_'); a PAGEFILE block is the POSIX shared memory object "/<name>".
class SharedMemoryWin : public SharedMemory {
 public:
  SharedMemoryWin(const std::string& name, uint64_t size, Type type) : SharedMemory(name, size, type) {
    if (type == FILE) filePath = GetUserConfigDirectory() + FlattenName(name);
  }
  ~SharedMemoryWin() override { Detach(); }

  bool Exists() override;
  bool Delete() override;
  bool Open() override;
  bool Create() override;
  bool Resize(uint64_t newSize) override;
  bool Close() override;
  void* Attach(Access access) override;
  bool Detach() override;

 private:
  std::string BackingFilePath(uint64_t allocated) const {
    // Built by appending: GCC 12 reports a false -Wrestrict on the chained operator+ form.
    std::string path = filePath;
    path += '_';
    path += std::to_string(allocated);
    return path;
  }
  std::string ObjectName() const {
    std::string objectName = "/";
    objectName += FlattenName(name);
    return objectName;
  }
  bool OpenBackingFile(uint64_t allocated);
  bool MapFile();

  UniqueFd fileHandle;
  std::string filePath;
  UniqueFd mappingHandle;
};

bool SharedMemoryWin::OpenBackingFile(uint64_t allocated) {
  const std::string path = BackingFilePath(allocated);
  fileHandle.Reset(OpenOwnFile(path, true, kBlockFileMode, openFailure));
  if (!fileHandle.IsValid()) {
    QNLOG_ERROR("Failed to %s file for shared memory at path %s (%s)", openFailure.Step(), path.c_str(),
                openFailure.reason.c_str());
    return false;
  }
  // At least the allocated length, the same for every user of the file since it is part of its
  // name. A longer file is left as it is: cutting it would take bytes that are not ours.
  if (!GrowTo(fileHandle.Get(), allocated)) {
    // errno is read first: the logger's first use may change it.
    const int error = errno;
    const std::string reason = FormatSystemError(error);
    QNLOG_ERROR("Failed to allocate %llu bytes for shared memory file at path %s (%s)",
                static_cast<unsigned long long>(allocated), filePath.c_str(), reason.c_str());
    // Kept as a refusal of the file, so that whoever needs the block can say which file failed
    // and why (a file-size limit below the block's length, say).
    openFailure = {path, error, reason, true};
    fileHandle.Reset();
    return false;
  }
  return true;
}

// The mapping of a FILE block is its own descriptor of the backing file.
bool SharedMemoryWin::MapFile() {
  mappingHandle.Reset(fcntl(fileHandle.Get(), F_DUPFD_CLOEXEC, 0));
  return mappingHandle.IsValid();
}

bool SharedMemoryWin::Exists() {
  if (name.empty()) {
    QNLOG_ERROR("can't test existence of unnamed shared memory");
    return false;
  }
  if (type == FILE) return ::access(BackingFilePath(RoundUpToPageSize(size)).c_str(), F_OK) == 0;
  UniqueFd object(shm_open(ObjectName().c_str(), O_RDWR | O_CLOEXEC, 0));
  return object.IsValid();
}

bool SharedMemoryWin::Create() {
  if (mappingHandle.IsValid()) {
    QNLOG_ERROR("shared memory '%s' already open", name.c_str());
    return true;
  }
  allocatedSize = RoundUpToPageSize(size);
  if (type == FILE) {
    if (fileHandle.IsValid()) {
      QNLOG_WARNING("shared memory '%s' of type FILE has a file already open", name.c_str());
    } else if (!OpenBackingFile(allocatedSize)) {
      return false;
    }
    MapFile();
  } else {
    mappingHandle.Reset(shm_open(ObjectName().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kBlockFileMode));
    if (mappingHandle.IsValid() && !GrowTo(mappingHandle.Get(), allocatedSize)) mappingHandle.Reset();
  }
  if (!mappingHandle.IsValid()) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Couldn't create shared memory '%s' (%s)", name.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool SharedMemoryWin::Open() {
  allocatedSize = RoundUpToPageSize(size);
  if (type == FILE && !fileHandle.IsValid() && !OpenBackingFile(allocatedSize)) return false;
  if (mappingHandle.IsValid()) {
    QNLOG_ERROR("shared memory '%s' already open", name.c_str());
    return true;
  }
  if (type == FILE) {
    MapFile();
  } else {
    mappingHandle.Reset(shm_open(ObjectName().c_str(), O_RDWR | O_CLOEXEC, 0));
  }
  if (!mappingHandle.IsValid()) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to open shared memory '%s' (%s)\n", name.c_str(), reason.c_str());
    return false;
  }
  return true;
}

bool SharedMemoryWin::Resize(uint64_t newSize) {
  if (!mappingHandle.IsValid()) {
    QNLOG_ERROR("Couldn't resize shared memory because it doesn't exist");
    return false;
  }
  if (address) {
    QNLOG_ERROR("Couldn't resize shared memory because it was already attached");
    return false;
  }
  const uint64_t newAllocatedSize = RoundUpToPageSize(newSize);
  if (newAllocatedSize == allocatedSize) {
    size = newSize;
    return true;
  }
  if (type == FILE) {
    // A FILE block of another size is another file; the old one stays on disk.
    mappingHandle.Reset();
    fileHandle.Reset();
    allocatedSize = 0;
    if (!OpenBackingFile(newAllocatedSize)) return false;
    if (!MapFile()) {
      const std::string reason = FormatSystemError(errno);
      QNLOG_ERROR("Couldn't create shared memory '%s' (%s)", name.c_str(), reason.c_str());
      fileHandle.Reset();
      return false;
    }
  } else if (!GrowTo(mappingHandle.Get(), newAllocatedSize)) {
    const std::string reason = FormatSystemError(errno);
    QNLOG_ERROR("Failed to allocate %llu bytes for shared memory file at path %s (%s)",
                static_cast<unsigned long long>(newAllocatedSize), ObjectName().c_str(), reason.c_str());
    return false;
  }
  size = newSize;
  allocatedSize = newAllocatedSize;
  return true;
}

bool SharedMemoryWin::Close() {
  Detach();
  fileHandle.Reset();
  const bool wasOpen = mappingHandle.IsValid();
  mappingHandle.Reset();
  allocatedSize = 0;
  return wasOpen;
}

void* SharedMemoryWin::Attach(Access wanted) {
  if (!mappingHandle.IsValid()) return nullptr;
  if (wanted == None) {
    QNLOG_ERROR("Passing Access==None to SharedMemory::Attach, returning nullptr");
    return nullptr;
  }
  if (address) {
    if (wanted == access) return address;
    Detach();
  }
  // A view past the end of its file faults (SIGBUS) on first touch. A backing file cut
  // short from outside is grown back to its length (the lost bytes read as zeros); a
  // shared memory object shorter than the view is refused.
  int error = 0;
  if (type == FILE) {
    if (!GrowTo(mappingHandle.Get(), allocatedSize)) error = errno;
  } else if (ObjectLength(mappingHandle.Get()) < static_cast<off_t>(size)) {
    error = EINVAL;
  }
  void* view = MAP_FAILED;
  if (error == 0) {
    view = mmap(nullptr, size, ProtectionOf(wanted), MAP_SHARED, mappingHandle.Get(), 0);
    if (view == MAP_FAILED) error = errno;
  }
  if (error != 0) {
    QNLOG_ERROR("Couldn't map shared memory of size %llu '%s' (%s)", static_cast<unsigned long long>(size),
                name.c_str(), FormatSystemError(error).c_str());
    return nullptr;
  }
  address = view;
  access = wanted;
  return address;
}

bool SharedMemoryWin::Detach() {
  if (!address) return false;
  munmap(address, size);
  address = nullptr;
  access = None;
  return true;
}

bool SharedMemoryWin::Delete() {
  Close();
  if (type == PAGEFILE) {
    if (shm_unlink(ObjectName().c_str()) == 0 || errno == ENOENT) return true;
    const std::string reason = FormatSystemError(errno);
    QNLOG_WARNING("Failed to delete shared memory file %s (%s)", ObjectName().c_str(), reason.c_str());
    return false;
  }
  if (type != FILE || filePath.empty()) return true;
  QNLOG_VERBOSE("Deleting shared memory files with base %s", filePath.c_str());
  const std::string folder = GetDirectoryName(filePath);
  const std::string prefix = GetBaseName(filePath) + "_";
  bool deleted = true;
  for (const std::string& entry : ListDirectory(folder)) {
    if (!StartsWith(entry, prefix)) continue;
    QNLOG_VERBOSE("Checking %s", entry.c_str());
    // Only "<base>_<allocated size>": another block's name may begin with the same base.
    if (!IsDecimalNumber(entry.substr(prefix.size()))) continue;
    const std::string path = folder + entry;
    if (unlink(path.c_str()) != 0) {
      const std::string reason = FormatSystemError(errno);
      QNLOG_WARNING("Failed to delete shared memory file %s (%s)", path.c_str(), reason.c_str());
      deleted = false;
    }
  }
  return deleted;
}

std::shared_ptr<SharedMemory> MakeSharedMemory(const std::string& name, uint64_t size, SharedMemory::Type type) {
  return NewSharedMemory(name, size, type);
}

std::unique_ptr<SharedMemory> NewSharedMemory(const std::string& name, uint64_t size, SharedMemory::Type type) {
  return std::make_unique<SharedMemoryWin>(name, size, type == 0 ? SharedMemory::PAGEFILE : type);
}
