#include <epoxy/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "forkedchild.h"
#include "glutils.h"
#include "logger.h"
#include "monitorfinder.h"
#include "openglinfo.h"
#include "temphome.h"

namespace {

using testsupport::RunInChild;

// Tests that need a real display; CI gives them a virtual X server of one 1920x1080 screen.
class MonitorFinderOnDisplayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "graphics tests run under a virtual X server (xvfb-run -a)";
  }
};

TEST_F(MonitorFinderOnDisplayTest, FindsTheScreenWithItsModeAndPosition) {
  // GLFW keeps process-wide state: each probe runs in a child of its own.
  const auto outcome = RunInChild([] {
    qn::MonitorFinder finder;
    EXPECT_TRUE(finder.GetMonitors().empty());
    EXPECT_TRUE(finder.Init());
    const std::vector<MonitorInfo> monitors = finder.GetMonitors();
    EXPECT_FALSE(monitors.empty());
    for (const MonitorInfo& monitor : monitors) {
      std::printf("%dx%d+%d+%d@%.1f\n", monitor.width, monitor.height, monitor.x, monitor.y, monitor.dpiScale);
    }
    // Initialising again lists the monitors again, not twice.
    EXPECT_TRUE(finder.Init());
    EXPECT_EQ(finder.GetMonitors().size(), monitors.size());
    return 0;
  });
  ASSERT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  ASSERT_FALSE(outcome.out.empty());
  int width = 0;
  int height = 0;
  int x = -1;
  int y = -1;
  double scale = 0;
  ASSERT_EQ(std::sscanf(outcome.out.c_str(), "%dx%d+%d+%d@%lf", &width, &height, &x, &y, &scale), 5) << outcome.out;
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // An X server without scaling: one framebuffer pixel per window unit.
  EXPECT_DOUBLE_EQ(scale, 1.0);
}

TEST_F(MonitorFinderOnDisplayTest, LeavesTheOpenGLProbesHiddenWindowAlive) {
  const auto outcome = RunInChild([] {
    qn::gl::OpenGLInfo probe;
    EXPECT_TRUE(probe.Init(nullptr));
    qn::MonitorFinder finder;
    EXPECT_TRUE(finder.Init());
    // The probe's hidden window survived: a new context is made by sharing with it.
    qn::gl::DeviceContext deviceContext = nullptr;
    qn::gl::GLContext context;
    EXPECT_TRUE(qn::gl::CreateContext(deviceContext, context, 1, 0, false, false));
    EXPECT_TRUE(qn::gl::MakeCurrent(deviceContext, context));
    EXPECT_NE(glGetString(GL_VERSION), nullptr);
    EXPECT_TRUE(qn::gl::DestroyContext(context));
    return 0;
  });
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
}

TEST(MonitorFinderTest, WithoutADisplayFailsWithTheAlwaysShownMessage) {
  const auto outcome = RunInChild([] {
    testsupport::ScopedEnv display("DISPLAY", std::nullopt);
    testsupport::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
    // The message is user-facing: it shows whatever the level.
    GetLogger().SetLevel(LOG_FATAL);
    qn::MonitorFinder finder;
    EXPECT_FALSE(finder.Init());
    EXPECT_TRUE(finder.GetMonitors().empty());
    return 0;
  });
  EXPECT_TRUE(outcome.exited) << "signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.out << outcome.err;
  EXPECT_NE(outcome.err.find("Failed to initialize graphics, cannot detect monitors"), std::string::npos)
      << outcome.err;
}

}  // namespace
