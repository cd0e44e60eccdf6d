#pragma once

#include <utility>

// GLFW's window type; a hidden GLFW window is what carries an OpenGL context here.
struct GLFWwindow;

namespace qn::gl {

// The drawable a context is made current on. With GLFW the window is both the drawable and
// the owner of its context.
using DeviceContext = GLFWwindow*;

// A rendering context: the hidden window that owns it, and whether one was stored.
struct GLContext {
  GLFWwindow* handle = nullptr;
  bool isSet = false;

  GLContext() = default;
  explicit GLContext(GLFWwindow* window) : handle(window), isSet(true) {}
};

// A major or minor version of this value asks for the default version 4.3.
constexpr int kDefaultVersion = -1;

// Whether GLFW is up (asked without initialising it).
bool IsGLFWInitialized();
// GLFW's initialisation; without a display it fails with the warning "Unable to access OpenGL".
bool CheckAndInitGLFW();
// A context of the given version, shared with the hidden window's when there is one,
// otherwise the hidden window's own (replacing any earlier hidden window). No context is
// current afterwards.
bool CreateContext(DeviceContext& deviceContext, GLContext& context, int major, int minor, bool coreProfile,
                   bool forwardCompatible);
bool CreateHiddenWindowContext(DeviceContext& deviceContext, GLContext& context, int major, int minor,
                               bool coreProfile, bool forwardCompatible);
// Null handles release the current context.
bool MakeCurrent(DeviceContext deviceContext, const GLContext& context);
bool DestroyContext(GLContext& context);
// True once a context is current through which the GL entry points can be reached.
bool InitGLLoader();
// A new context sharing objects with `shareWith`, of the current context's version.
GLContext CreateSharedContext(DeviceContext deviceContext, const GLContext& shareWith);
// The current context's version, 0.0 without one.
std::pair<int, int> GetGLVersion();

}  // namespace qn::gl
