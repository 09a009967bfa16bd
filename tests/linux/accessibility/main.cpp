// The tests of the linux backend's accessibility service against real apps
// (a GTK app, Chromium) on an X desktop the program starts itself. libatspi
// connects once per process, so the desktop's bus is put into this
// process's environment before anything asks it.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "accessibility_desktop.hpp"

namespace dirudo::testing {

namespace {

std::unique_ptr<XDesktop> g_desktop;

class DesktopEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_desktop = std::make_unique<XDesktop>();
    } catch (const std::exception& e) {
      FAIL() << "cannot start the X desktop: " << e.what();
    }
    g_desktop->export_to_this_process();
  }
  void TearDown() override { g_desktop.reset(); }
};

}  // namespace

XDesktop& desktop() {
  if (!g_desktop) throw std::runtime_error("no X desktop");
  return *g_desktop;
}

}  // namespace dirudo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dirudo::testing::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
