#pragma once

#include <string>
#include <vector>

#include "monitorfinder.h"

// What the graphics module offers its host. The module holds the only code that needs the
// graphics and X libraries, so a program loads them (with dlopen) only for a graphics
// diagnostic. Host and module are built together, with one C++ library: the table passes
// standard containers. Log records of the module go through the host's logger.
struct GraphicsModuleApi {
  int version;
  // The OpenGL probe: true when a context of at least the minimum version was made.
  // `statusText` gets the status line whether or not it succeeded.
  bool (*openglStatus)(std::string& statusText);
  // The monitors of the local display; false (and no monitors) without one.
  bool (*findMonitors)(std::vector<MonitorInfo>& monitors);
};

constexpr int kGraphicsModuleVersion = 1;
constexpr char kGraphicsModuleEntry[] = "PellixGraphicsModuleApi";

extern "C" const GraphicsModuleApi* PellixGraphicsModuleApi();
