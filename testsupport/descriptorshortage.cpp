/*
 * Lowers RLIMIT_NOFILE and opens /dev/null until open fails, keeping every descriptor in taken so
 * a test can return them one at a time.
 */
#include "descriptorshortage.h"

#include <fcntl.h>
#include <unistd.h>

namespace testsupport {

bool DescriptorShortage::Begin(rlim_t limit) {
  const rlimit lowered{limit, limit};
  // Both the soft and hard limits are lowered, and an unprivileged process cannot raise a hard
  // limit again.
  if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
  for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    taken.push_back(fd);
  }
  return true;
}

void DescriptorShortage::GiveBackOne() {
  if (taken.empty()) return;
  close(taken.back());
  taken.pop_back();
}

void DescriptorShortage::End() {
  for (const int fd : taken) close(fd);
  taken.clear();
}

}  // namespace testsupport
