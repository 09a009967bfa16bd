// Without an X display the windows answer as the seam allows: no list, no
// image, no Screen Recording, and a reason to say once; a server that goes
// away takes the list with it, and nothing waits for it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/linux/permissions.hpp"
#include "test_windows.hpp"
#include "../scoped_env.hpp"

namespace dirudo::testing {
namespace {

using platform::WindowListOption;
using platform::linux_backend::LinuxWindows;

struct NoDisplayCase {
  const char* label;
  const char* display;  // DISPLAY; null: unset
  const char* wayland;  // WAYLAND_DISPLAY; null: unset
  std::string reason;
};

class NoDisplay : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplay, StartsWithoutAListAndSaysWhy) {
  ScopedEnv display("DISPLAY", GetParam().display);
  ScopedEnv wayland("WAYLAND_DISPLAY", GetParam().wayland);
  LinuxWindows windows;
  EXPECT_FALSE(windows.copy_window_list(WindowListOption::All));
  EXPECT_FALSE(windows.copy_window_list(WindowListOption::OnScreenOnly));
  EXPECT_FALSE(windows.capture_window_image(0x200001));
  EXPECT_FALSE(windows.images_possible());
  EXPECT_EQ(windows.unavailable_reason().rfind(GetParam().reason, 0), 0u)
      << windows.unavailable_reason();
}

INSTANTIATE_TEST_SUITE_P(
    X11, NoDisplay,
    ::testing::Values(
        NoDisplayCase{"DisplayUnset", nullptr, nullptr, "no X display: DISPLAY is not set"},
        NoDisplayCase{"WaylandWithoutXWayland", nullptr, "wayland-0",
                      "no X display: a Wayland session without XWayland"},
        NoDisplayCase{"NobodyServesTheDisplay", ":4093", nullptr, "no X display: :4093: "}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(X11Permissions, ScreenRecordingFollowsTheXServer) {
  auto desktop = std::make_unique<XDesktop>(XDesktopOptions{.window_manager = false, .session_bus = false});
  LinuxWindows windows(desktop->display());
  platform::linux_backend::LinuxPermissions permissions(
      nullptr, platform::linux_backend::SandboxAudio::None, [&] { return windows.images_possible(); });
  EXPECT_TRUE(permissions.screen_recording_granted());
  desktop.reset();
  EXPECT_FALSE(permissions.screen_recording_granted()) << "granted with the X server gone";
}

TEST(X11Windows, AServerThatGoesAwayTakesTheListWithIt) {
  auto desktop = std::make_unique<XDesktop>(XDesktopOptions{.window_manager = false, .session_bus = false});
  auto windows = std::make_unique<LinuxWindows>(desktop->display());
  ASSERT_TRUE(windows->copy_window_list(WindowListOption::All));
  desktop.reset();
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !windows->copy_window_list(WindowListOption::All);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the list outlived its X server";
  EXPECT_EQ(windows->unavailable_reason().rfind("no X display", 0), 0u) << windows->unavailable_reason();
  EXPECT_FALSE(windows->capture_window_image(1));
  windows.reset();  // returns at once: the event thread has ended by itself
}

std::set<std::string> thread_ids() {
  std::set<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    out.insert(entry.path().filename().string());
  }
  return out;
}

// The signals a thread blocks, from its SigBlk line.
unsigned long long blocked_signals(const std::string& thread) {
  std::ifstream status("/proc/self/task/" + thread + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

// The event thread leaves Ctrl-C to the host, and a write of it to an X
// server that has gone raises no SIGPIPE that would end the host.
TEST(X11Windows, TheEventThreadLeavesTheHostsSignalsToTheHost) {
  XDesktop desktop(XDesktopOptions{.window_manager = false, .session_bus = false});
  const std::set<std::string> before = thread_ids();
  LinuxWindows windows(desktop.display());
  ASSERT_TRUE(windows.copy_window_list(WindowListOption::All));
  int started = 0;
  for (const std::string& thread : thread_ids()) {
    if (before.count(thread)) continue;
    ++started;
    const unsigned long long mask = blocked_signals(thread);
    EXPECT_TRUE(mask & (1ull << (SIGINT - 1))) << "thread " << thread;
    EXPECT_TRUE(mask & (1ull << (SIGPIPE - 1))) << "thread " << thread;
  }
  EXPECT_GE(started, 1);
}

}  // namespace
}  // namespace dirudo::testing
