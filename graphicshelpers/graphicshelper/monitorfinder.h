#pragma once

#include <cstdint>
#include <vector>

// One monitor: its place on the virtual desktop, its current video mode, and how many
// framebuffer pixels a window there has per window unit.
struct MonitorInfo {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  double dpiScale = 0;
};

namespace qn {

// The monitors of the local machine, in the order the windowing system lists them.
class MonitorFinder {
 public:
  // True when at least one monitor was found; without a display the list stays empty.
  bool Init();
  std::vector<MonitorInfo> GetMonitors() const;

 private:
  std::vector<MonitorInfo> monitors_;
};

}  // namespace qn
