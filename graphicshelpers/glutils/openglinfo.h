#pragma once

#include <cstdint>
#include <string>

#include "glutils.h"

namespace qn::gl {

// The oldest OpenGL version the system's renderer works with.
constexpr int32_t kMinimumMajorVersion = 4;
constexpr int32_t kMinimumMinorVersion = 1;

// What the local OpenGL offers: the version of a context and whether the driver can share
// memory objects through file descriptors.
class OpenGLInfo {
 public:
  // Adopts `context` (not owned, read through whatever is current), or makes a hidden one.
  // False only when no context could be made; the status text is built either way.
  bool Init(GLContext* context);
  bool IsVersionAtLeast(int32_t major, int32_t minor) const;
  std::string GetStatusText() const;
  bool IsExternalMemorySupported() const;
  void Destroy();

 protected:
  // Reads the current context's extension list.
  void CheckExternalMemorySupport();
  void BuildStatusText();

  int32_t majorVersion_ = 0;
  int32_t minorVersion_ = 0;
  bool externalMemorySupported_ = false;
  std::string statusText_;
  std::string vendor_;
  GLContext context_;
  DeviceContext deviceContext_ = nullptr;
  bool ownsContext_ = false;
};

}  // namespace qn::gl
