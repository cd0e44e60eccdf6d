// The graphics module's entry point: the OpenGL probe and the monitor finder behind a table.
#include "graphicsmoduleapi.h"
#include "openglinfo.h"

namespace {

bool OpenGLStatus(std::string& statusText) {
  qn::gl::OpenGLInfo probe;
  const bool result =
      probe.Init(nullptr) && probe.IsVersionAtLeast(qn::gl::kMinimumMajorVersion, qn::gl::kMinimumMinorVersion);
  statusText = probe.GetStatusText();
  probe.Destroy();
  return result;
}

bool FindMonitors(std::vector<MonitorInfo>& monitors) {
  qn::MonitorFinder finder;
  if (!finder.Init()) return false;
  monitors = finder.GetMonitors();
  return true;
}

constexpr GraphicsModuleApi kApi{kGraphicsModuleVersion, &OpenGLStatus, &FindMonitors};

}  // namespace

extern "C" __attribute__((visibility("default"))) const GraphicsModuleApi* PellixGraphicsModuleApi() { return &kApi; }
