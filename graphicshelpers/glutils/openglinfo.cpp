/*
 * Probes the local OpenGL. Init either adopts a caller's context or creates a hidden one through
 * glutils and makes it current, then reads the vendor and version and, from 3.0 on, the indexed
 * extension list. BuildStatusText turns those fields into one status line and runs on every Init
 * path, so a probe with no context still reports 0.0 and false. Destroy resets the version and the
 * support flag but leaves the status text as it was.
 */
#include "openglinfo.h"

#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstring>
#include <utility>

namespace qn::gl {
namespace {

// Drivers whose vendor text holds this count as lacking memory objects, whatever they list.
constexpr char kExcludedVendor[] = "ATI";
// Both names are matched as prefixes, so a driver listing only "GL_EXT_memory_object_fd" sets both
// flags in the loop below.
constexpr char kMemoryObjectExtension[] = "GL_EXT_memory_object";
constexpr char kMemoryObjectFdExtension[] = "GL_EXT_memory_object_fd";
// Extensions are listed by index only from OpenGL 3.0 on.
constexpr int32_t kIndexedExtensionsMajorVersion = 3;

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool HasCurrentContext() { return IsGLFWInitialized() && glfwGetCurrentContext() != nullptr; }

}  // namespace

bool OpenGLInfo::Init(GLContext* context) {
  bool created = true;
  if (context != nullptr) {
    // An adopted context is copied and marked as not owned. The device context is whichever
    // context GLFW has current, and created stays true even for an empty GLContext.
    context_ = *context;
    ownsContext_ = false;
    deviceContext_ = IsGLFWInitialized() ? glfwGetCurrentContext() : nullptr;
  } else {
    // Requests version 1.0 with neither profile flag. CreateContext leaves nothing current, which
    // is why MakeCurrent follows.
    created = CreateContext(deviceContext_, context_, 1, 0, false, false);
    if (created) MakeCurrent(deviceContext_, context_);
  }
  // Every GL call needs a current context; without one the version stays 0.0.
  if (created && HasCurrentContext()) {
    const GLubyte* vendor = glGetString(GL_VENDOR);
    vendor_ = vendor != nullptr ? reinterpret_cast<const char*>(vendor) : "";
    const std::pair<int, int> version = GetGLVersion();
    majorVersion_ = version.first;
    minorVersion_ = version.second;
    // This runs after the version is stored because it returns early below 3.0.
    CheckExternalMemorySupport();
  }
  BuildStatusText();
  return created;
}

bool OpenGLInfo::IsVersionAtLeast(int32_t major, int32_t minor) const {
  // The pairs compare major first: against 4.1, 3.9 and 4.0 are below and 5.0 is above.
  return std::make_pair(majorVersion_, minorVersion_) >= std::make_pair(major, minor);
}

std::string OpenGLInfo::GetStatusText() const { return statusText_; }

bool OpenGLInfo::IsExternalMemorySupported() const { return externalMemorySupported_; }

void OpenGLInfo::Destroy() {
  if (ownsContext_) DestroyContext(context_);
  ownsContext_ = false;
  majorVersion_ = 0;
  minorVersion_ = 0;
  externalMemorySupported_ = false;
}

void OpenGLInfo::CheckExternalMemorySupport() {
  externalMemorySupported_ = false;
  // This is a case-sensitive substring search: "ATI Technologies Inc." is excluded, and
  // "Corporation" is not.
  if (vendor_.find(kExcludedVendor) != std::string::npos) return;
  // Asking an older context for an indexed extension has no provider and would abort.
  if (majorVersion_ < kIndexedExtensionsMajorVersion || !HasCurrentContext()) return;
  GLint count = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &count);
  bool memoryObject = false;
  bool memoryObjectFd = false;
  for (GLint index = 0; index < count; ++index) {
    const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(index)));
    if (name == nullptr) continue;
    memoryObject = memoryObject || StartsWith(name, kMemoryObjectExtension);
    memoryObjectFd = memoryObjectFd || StartsWith(name, kMemoryObjectFdExtension);
  }
  externalMemorySupported_ = memoryObject && memoryObjectFd;
}

void OpenGLInfo::BuildStatusText() {
  statusText_ = "OpenGLVersion: " + std::to_string(majorVersion_) + "." + std::to_string(minorVersion_) + "; " +
                "MinimumOpenGLVersion: " + std::to_string(kMinimumMajorVersion) + "." +
                std::to_string(kMinimumMinorVersion) + "; " +
                "IsExternalMemorySupported: " + (externalMemorySupported_ ? "true" : "false");
}

}  // namespace qn::gl
