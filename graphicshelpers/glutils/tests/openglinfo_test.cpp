/*
 * Tests OpenGLInfo and the glutils context functions. Two tests fill the probe's fields directly
 * through ProbeForTest, checking the status text format and the version comparison without a
 * driver. The display tests each run in a forked child, so GLFW's process-wide state never carries
 * from one test to the next. They check Init against the driver's own answers, the vendor and
 * version rules of the extension check, an adopted context surviving Destroy, and a second context
 * sharing objects with the hidden window. A last test removes both display variables and expects
 * every call to fail without a crash.
 */
#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "glutils.h"
#include "logger.h"
#include "openglinfo.h"
#include "temphome.h"

namespace {

using testsupport::RunInChild;

// GLFW keeps process-wide state and an X connection: every body runs in its own child.
testsupport::ChildOutcome InChild(const std::function<void()>& body) {
  // Wraps a void body into the int-returning form RunInChild takes, with 0 for a body that
  // returns.
  return RunInChild([&] {
    body();
    return 0;
  });
}

// Tests that need a real display; CI gives them a virtual X server.
class OnDisplayTest : public testing::Test {
 protected:
  // Fails the test at once, with a hint on how to run it, when no X display is set.
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "graphics tests run under a virtual X server (xvfb-run -a)";
  }
};

using OpenGLInfoOnDisplayTest = OnDisplayTest;
using GLContextOnDisplayTest = OnDisplayTest;

// Reaches the fields the probe fills from the driver, to check its rules on set values.
class ProbeForTest : public qn::gl::OpenGLInfo {
 public:
  // These setters write the protected fields so that the rules can be checked on chosen values
  // rather than on whatever the driver gives.
  void SetVersion(int32_t major, int32_t minor) {
    majorVersion_ = major;
    minorVersion_ = minor;
  }
  void SetVendor(const std::string& vendor) { vendor_ = vendor; }
  void SetExternalMemory(bool supported) { externalMemorySupported_ = supported; }
  using OpenGLInfo::BuildStatusText;
  using OpenGLInfo::CheckExternalMemorySupport;
};

// Pads the list and the wanted name with spaces so that only whole names match:
// "GL_EXT_memory_object" is not found inside "GL_EXT_memory_object_fd".
bool DriverListsExtension(const char* wanted) {
  // The compatibility profile still lists extensions as one text: a second way to read them.
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  // A core-profile context gives no single-text list, and that counts as not listed.
  if (all == nullptr) return false;
  const std::string list = std::string(" ") + all + " ";
  return list.find(std::string(" ") + wanted + " ") != std::string::npos;
}

// The third case shows that the minor number is printed as an integer: minor 30 gives "3.30".
TEST(OpenGLInfoTest, StatusTextHasTheExactForm) {
  const struct {
    int32_t major;
    int32_t minor;
    bool external;
    const char* text;
  } cases[] = {
      {4, 6, true, "OpenGLVersion: 4.6; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: true"},
      {0, 0, false, "OpenGLVersion: 0.0; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: false"},
      {3, 30, false, "OpenGLVersion: 3.30; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ProbeForTest probe;
    probe.SetVersion(c.major, c.minor);
    probe.SetExternalMemory(c.external);
    probe.BuildStatusText();
    EXPECT_EQ(probe.GetStatusText(), c.text);
  }
}

TEST(OpenGLInfoTest, VersionComparesMajorThenMinor) {
  const struct {
    int32_t major;
    int32_t minor;
    bool atLeast41;
  } cases[] = {{4, 1, true}, {4, 6, true}, {5, 0, true}, {3, 3, false}, {4, 0, false}, {0, 0, false}, {3, 9, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    ProbeForTest probe;
    probe.SetVersion(c.major, c.minor);
    EXPECT_EQ(probe.IsVersionAtLeast(4, 1), c.atLeast41);
  }
}

TEST_F(OpenGLInfoOnDisplayTest, ReadsTheRealContext) {
  const auto outcome = InChild([] {
    qn::gl::OpenGLInfo probe;
    ASSERT_TRUE(probe.Init(nullptr));
    // The probe leaves its context current: read the same facts another way.
    ASSERT_NE(glfwGetCurrentContext(), nullptr);
    int major = 0;
    int minor = 0;
    // GL_VERSION starts with "major.minor", and both numbers must parse.
    ASSERT_EQ(std::sscanf(reinterpret_cast<const char*>(glGetString(GL_VERSION)), "%d.%d", &major, &minor), 2);
    const bool external =
        DriverListsExtension("GL_EXT_memory_object") && DriverListsExtension("GL_EXT_memory_object_fd");
    EXPECT_EQ(probe.IsExternalMemorySupported(), external);
    EXPECT_EQ(probe.GetStatusText(), "OpenGLVersion: " + std::to_string(major) + "." + std::to_string(minor) +
                                         "; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: " +
                                         (external ? "true" : "false"));
    EXPECT_EQ(probe.IsVersionAtLeast(4, 1), major > 4 || (major == 4 && minor >= 1));
    probe.Destroy();
    // Destroy set the version to 0.0, so even 0.1 is not reached.
    EXPECT_FALSE(probe.IsVersionAtLeast(0, 1));
    EXPECT_FALSE(probe.IsExternalMemorySupported());
    // The hidden window's context outlives the probe.
    EXPECT_NE(glGetString(GL_VENDOR), nullptr);
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST_F(OpenGLInfoOnDisplayTest, VendorRuleSkipsTheExtensionList) {
  const auto outcome = InChild([] {
    qn::gl::DeviceContext deviceContext = nullptr;
    qn::gl::GLContext context;
    // A 4.1 core, forward-compatible context is made current so that CheckExternalMemorySupport
    // can read its indexed list. Init is never called, and the version is set by hand.
    ASSERT_TRUE(qn::gl::CreateContext(deviceContext, context, 4, 1, true, true));
    ASSERT_TRUE(qn::gl::MakeCurrent(deviceContext, context));
    ProbeForTest probe;
    probe.SetVersion(4, 1);
    probe.SetVendor("Mesa/X.org");
    probe.CheckExternalMemorySupport();
    // The answer for a vendor that is not excluded is the baseline for the cases below.
    const bool listed = probe.IsExternalMemorySupported();
    probe.SetVendor("ATI Technologies Inc.");
    probe.CheckExternalMemorySupport();
    EXPECT_FALSE(probe.IsExternalMemorySupported());
    // Case matters: "ati" inside another word is not the vendor.
    probe.SetVendor("Corporation");
    probe.CheckExternalMemorySupport();
    EXPECT_EQ(probe.IsExternalMemorySupported(), listed);
    // Before 3.0 there is no indexed list to read, and no crash for asking.
    probe.SetVersion(2, 1);
    probe.CheckExternalMemorySupport();
    EXPECT_FALSE(probe.IsExternalMemorySupported());
    // Printed so the parent can check the driver's answer outside the child.
    std::printf("%d", listed ? 1 : 0);
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  // Mesa's software renderer offers file-descriptor memory objects.
  EXPECT_EQ(outcome.out, "1");
}

TEST_F(OpenGLInfoOnDisplayTest, AdoptedContextIsNotDestroyed) {
  const auto outcome = InChild([] {
    qn::gl::DeviceContext deviceContext = nullptr;
    qn::gl::GLContext context;
    // A 3.3 core context that the test, not the probe, owns.
    ASSERT_TRUE(qn::gl::CreateContext(deviceContext, context, 3, 3, true, true));
    ASSERT_TRUE(qn::gl::MakeCurrent(deviceContext, context));
    qn::gl::OpenGLInfo probe;
    // Adopting sets ownsContext_ to false, so Destroy below must leave the context alone.
    ASSERT_TRUE(probe.Init(&context));
    EXPECT_TRUE(probe.IsVersionAtLeast(3, 3));
    probe.Destroy();
    // Still alive: it can be made current and answers.
    ASSERT_TRUE(qn::gl::MakeCurrent(deviceContext, context));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    // DestroyContext releases the current context first, so nothing is current afterwards.
    EXPECT_TRUE(qn::gl::DestroyContext(context));
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST_F(GLContextOnDisplayTest, SecondContextSharesObjectsWithTheHiddenWindow) {
  const auto outcome = InChild([] {
    qn::gl::DeviceContext firstDevice = nullptr;
    qn::gl::GLContext first;
    // The default version markers ask for 4.3. A fresh child has no hidden window yet, so this is
    // the hidden window's own context.
    ASSERT_TRUE(qn::gl::CreateContext(firstDevice, first, qn::gl::kDefaultVersion, qn::gl::kDefaultVersion, false,
                                      false));
    EXPECT_TRUE(first.isSet);
    // CreateContext leaves nothing current.
    EXPECT_EQ(glfwGetCurrentContext(), nullptr);
    ASSERT_TRUE(qn::gl::MakeCurrent(firstDevice, first));
    // The default version is 4.3; the driver may give more, never less.
    EXPECT_GE(qn::gl::GetGLVersion(), std::make_pair(4, 3));
    // A buffer made in the first context; glFinish completes it before another context looks for
    // it.
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, 16, nullptr, GL_STATIC_DRAW);
    glFinish();

    qn::gl::DeviceContext secondDevice = nullptr;
    qn::gl::GLContext second;
    // With a hidden window present, the requested 1.0 is not used: the shared context takes the
    // hidden window's version, and the device context returned is the hidden window.
    ASSERT_TRUE(qn::gl::CreateContext(secondDevice, second, 1, 0, false, false));
    EXPECT_NE(second.handle, first.handle);
    EXPECT_EQ(secondDevice, first.handle);
    ASSERT_TRUE(qn::gl::MakeCurrent(secondDevice, second));
    EXPECT_EQ(glfwGetCurrentContext(), second.handle);
    // The buffer is visible here only if the two contexts share objects.
    EXPECT_TRUE(glIsBuffer(buffer));
    EXPECT_TRUE(qn::gl::DestroyContext(second));
    // DestroyContext resets the context to an empty GLContext, so a second call finds no handle
    // and fails.
    EXPECT_FALSE(second.isSet);
    EXPECT_FALSE(qn::gl::DestroyContext(second));
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(GLContextTest, WithoutADisplayEveryProbeFailsCleanly) {
  const auto outcome = RunInChild([] {
    // Unsetting both variables for the child's scope leaves GLFW no display to open.
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    qn::gl::OpenGLInfo probe;
    // glfwInit fails here, and its warning is what the parent finds in stderr below.
    EXPECT_FALSE(probe.Init(nullptr));
    EXPECT_EQ(probe.GetStatusText(),
              "OpenGLVersion: 0.0; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: false");
    EXPECT_FALSE(probe.IsVersionAtLeast(4, 1));
    probe.Destroy();
    qn::gl::DeviceContext deviceContext = nullptr;
    qn::gl::GLContext context;
    EXPECT_FALSE(qn::gl::CreateContext(deviceContext, context, 4, 1, true, true));
    EXPECT_FALSE(context.isSet);
    // With GLFW not initialised, releasing null handles returns true without calling GLFW.
    EXPECT_TRUE(qn::gl::MakeCurrent(nullptr, qn::gl::GLContext()));
    EXPECT_EQ(qn::gl::GetGLVersion(), std::make_pair(0, 0));
    qn::gl::GLContext none;
    qn::gl::OpenGLInfo adopting;
    // Adopting an empty context still returns true, but nothing is current, so the status stays
    // 0.0 and false.
    EXPECT_TRUE(adopting.Init(&none));
    EXPECT_EQ(adopting.GetStatusText(),
              "OpenGLVersion: 0.0; MinimumOpenGLVersion: 4.1; IsExternalMemorySupported: false");
    return 0;
  });
  // A crash would end the child by a signal, so exiting normally is checked apart from the exit
  // code.
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal << "\n" << outcome.err;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("Unable to access OpenGL"), std::string::npos) << outcome.err;
}

}  // namespace
