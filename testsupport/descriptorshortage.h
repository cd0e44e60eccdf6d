#pragma once

#include <sys/resource.h>

#include <vector>

namespace testsupport {

// Every descriptor left under a small limit, held until given back, for a forked child
// (RunInChild) to run short of them: the lowered limit stays with the process. Nothing should
// be checked while they are held, as a failure's message needs some.
class DescriptorShortage {
 public:
  DescriptorShortage() = default;
  ~DescriptorShortage() { End(); }
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;

  // Lowers the limit to `limit` and takes every descriptor left under it; false when the limit
  // could not be lowered.
  bool Begin(rlim_t limit = 64);
  // Gives back the last descriptor taken: the next step that opens one gets it.
  void GiveBackOne();
  // Gives back every descriptor taken.
  void End();

 private:
  std::vector<int> taken;
};

}  // namespace testsupport
