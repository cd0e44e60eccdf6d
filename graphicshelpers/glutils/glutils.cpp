#include "glutils.h"

#include <epoxy/gl.h>
// After epoxy: GLFW must not pull in a GL header of its own.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>

#include "logger.h"

namespace qn::gl {
namespace {

constexpr int kDefaultMajorVersion = 4;
constexpr int kDefaultMinorVersion = 3;
// Used for a shared context when the current one does not tell its version.
constexpr int kFallbackMajorVersion = 4;
constexpr int kFallbackMinorVersion = 1;

struct GLState {
  // Lives until the next hidden-window context or the end of the process.
  GLFWwindow* hiddenWindow = nullptr;
  std::mutex loaderMutex;
  bool loaderReady = false;
};

GLState& State() {
  static GLState state;
  return state;
}

// GLFW keeps its last error per thread; the description says what the platform refused.
void LogGLFWError(const char* call) {
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  if (code != GLFW_NO_ERROR) QNLOG_VERBOSE("%s: GLFW error 0x%x: %s", call, code, description ? description : "");
}

}  // namespace

bool IsGLFWInitialized() {
  glfwGetError(nullptr);
  glfwGetCurrentContext();
  return glfwGetError(nullptr) != GLFW_NOT_INITIALIZED;
}

bool CheckAndInitGLFW() {
  if (glfwInit() == GLFW_TRUE) return true;
  QNLOG_WARNING("Unable to access OpenGL");
  LogGLFWError("glfwInit");
  return false;
}

bool CreateContext(DeviceContext& deviceContext, GLContext& context, int major, int minor, bool coreProfile,
                   bool forwardCompatible) {
  if (major == kDefaultVersion || minor == kDefaultVersion) {
    major = kDefaultMajorVersion;
    minor = kDefaultMinorVersion;
  }
  GLState& state = State();
  if (state.hiddenWindow != nullptr) {
    if (glfwGetCurrentContext() != state.hiddenWindow) glfwMakeContextCurrent(state.hiddenWindow);
    if (!InitGLLoader()) return false;
    GLFWwindow* current = glfwGetCurrentContext();
    deviceContext = current;
    if (current != nullptr) {
      context = CreateSharedContext(deviceContext, GLContext(current));
      glfwMakeContextCurrent(nullptr);
      // A shared context that could not be made is no success.
      return context.handle != nullptr;
    }
  }
  return CreateHiddenWindowContext(deviceContext, context, major, minor, coreProfile, forwardCompatible);
}

bool CreateHiddenWindowContext(DeviceContext& deviceContext, GLContext& context, int major, int minor,
                               bool coreProfile, bool forwardCompatible) {
  if (!CheckAndInitGLFW()) return false;
  GLState& state = State();
  if (state.hiddenWindow != nullptr) {
    glfwDestroyWindow(state.hiddenWindow);
    state.hiddenWindow = nullptr;
  }
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, major);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, minor);
  if (coreProfile) glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  if (forwardCompatible) glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(1, 1, "", nullptr, nullptr);
  if (window == nullptr) {
    QNLOG_ERROR("glfwCreateWindow() failed");
    LogGLFWError("glfwCreateWindow");
    return false;
  }
  state.hiddenWindow = window;
  glfwHideWindow(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);
  if (!InitGLLoader()) return false;
  deviceContext = window;
  context = GLContext(window);
  glfwMakeContextCurrent(nullptr);
  return true;
}

bool MakeCurrent(DeviceContext deviceContext, const GLContext& context) {
  // Nothing can be current before GLFW is up, so there is nothing to release.
  if (deviceContext == nullptr && context.handle == nullptr && !IsGLFWInitialized()) return true;
  glfwGetError(nullptr);
  // The context's own window is its drawable: GLFW does not pair a context with another one.
  glfwMakeContextCurrent(context.handle);
  const char* description = nullptr;
  const int code = glfwGetError(&description);
  if (code == GLFW_NO_ERROR) return true;
  QNLOG_ERROR("glfwMakeContextCurrent failed %x %s", code, description ? description : "");
  return false;
}

bool DestroyContext(GLContext& context) {
  if (!MakeCurrent(nullptr, GLContext())) return false;
  if (context.handle == nullptr) {
    QNLOG_ERROR("glfwDestroyWindow failed: no context");
    return false;
  }
  GLState& state = State();
  if (context.handle == state.hiddenWindow) state.hiddenWindow = nullptr;
  glfwDestroyWindow(context.handle);
  context = GLContext();
  return true;
}

bool InitGLLoader() {
  GLState& state = State();
  std::lock_guard<std::mutex> lock(state.loaderMutex);
  // The loader resolves entry points on first call through the current context; it is ready
  // once a context is current and answers its version. A failure is tried again next time.
  if (!state.loaderReady) state.loaderReady = glfwGetCurrentContext() != nullptr && epoxy_gl_version() > 0;
  return state.loaderReady;
}

GLContext CreateSharedContext(DeviceContext deviceContext, const GLContext& shareWith) {
  bool loaderReady = false;
  {
    GLState& state = State();
    std::lock_guard<std::mutex> lock(state.loaderMutex);
    loaderReady = state.loaderReady;
  }
  if (deviceContext == nullptr || shareWith.handle == nullptr || !loaderReady) return GLContext();
  std::pair<int, int> version = GetGLVersion();
  if (version.first == 0) version = {kFallbackMajorVersion, kFallbackMinorVersion};
  glfwDefaultWindowHints();
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, version.first);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, version.second);
  GLFWwindow* window = glfwCreateWindow(1, 1, "", nullptr, shareWith.handle);
  if (window == nullptr) {
    LogGLFWError("glfwCreateWindow");
    return GLContext();
  }
  return GLContext(window);
}

std::pair<int, int> GetGLVersion() {
  std::pair<int, int> version{0, 0};
  if (!IsGLFWInitialized() || glfwGetCurrentContext() == nullptr) return version;
  // Contexts before 3.0 do not know these names and leave the values alone.
  glGetIntegerv(GL_MAJOR_VERSION, &version.first);
  glGetIntegerv(GL_MINOR_VERSION, &version.second);
  return version;
}

}  // namespace qn::gl
