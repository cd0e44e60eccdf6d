#include "monitorfinder.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "glutils.h"
#include "logger.h"

namespace qn {
namespace {

constexpr char kProbeWindowTitle[] = "test";
// The probe window goes this far inside each monitor, so it lands on that monitor.
constexpr int kMonitorInset = 100;
// Window moves are asynchronous: the system gets this many event rounds to settle.
constexpr int kPollRounds = 10;
constexpr int kProbeContextMajorVersion = 4;
constexpr int kProbeContextMinorVersion = 1;

}  // namespace

bool MonitorFinder::Init() {
  monitors_.clear();
  QNLOG_VERBOSE("Initializing GLFW");
  // The OpenGL probe may have brought GLFW up and keeps its hidden window: terminating GLFW
  // then would destroy that window under it. Only what was started here is ended here.
  const bool startedHere = !gl::IsGLFWInitialized();
  if (glfwInit() != GLFW_TRUE) {
    QNLOG_RAW(LOG_ERROR, "Failed to initialize graphics, cannot detect monitors");
    return false;
  }
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);

  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kProbeContextMajorVersion);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kProbeContextMinorVersion);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1, 1, kProbeWindowTitle, nullptr, nullptr);
  if (window == nullptr) {
    QNLOG_ERROR("glfwCreateWindow() failed");
    if (startedHere) glfwTerminate();
    return false;
  }

  for (int i = 0; i < count; ++i) {
    MonitorInfo info;
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i])) {
      info.width = mode->width;
      info.height = mode->height;
    }
    glfwGetMonitorPos(monitors[i], &info.x, &info.y);
    glfwSetWindowPos(window, info.x + kMonitorInset, info.y + kMonitorInset);
    for (int round = 0; round < kPollRounds; ++round) glfwPollEvents();
    int windowWidth = 0;
    int windowHeight = 0;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
    glfwGetWindowSize(window, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(window, &framebufferWidth, &framebufferHeight);
    // A window the system reports without a size has no scale to tell: 1.
    info.dpiScale = windowWidth > 0 ? static_cast<double>(framebufferWidth) / windowWidth : 1.0;
    monitors_.push_back(info);
  }

  glfwDestroyWindow(window);
  if (startedHere) glfwTerminate();
  return !monitors_.empty();
}

std::vector<MonitorInfo> MonitorFinder::GetMonitors() const { return monitors_; }

}  // namespace qn
