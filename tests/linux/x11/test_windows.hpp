// The X11 tests' desktops and windows: a shared desktop with a window
// manager, windows of the test program (another process, so that the owner
// PID is not the test's), and waiting for the mirror to show a change.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/linux/x11/window_list.hpp"
#include "x_desktop.hpp"

namespace dirudo::testing {

// The colours dirudo_test_window draws, as RGB.
struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr Rgb kBackground{0xc8, 0x1e, 0x28};
inline constexpr Rgb kFirst{0x14, 0xb4, 0x3c};   // 20x10 at (10,10)
inline constexpr Rgb kSecond{0x0a, 0x14, 0xe6};  // 10x30 at (40,20)

// The desktop with openbox every test of a program shares.
XDesktop& shared_desktop();

class TestWindow {
 public:
  // Starts dirudo_test_window (or `program`, a copy under another name) on
  // `desktop` with `arguments`; waits until it is ready.
  TestWindow(const XDesktop& desktop, std::vector<std::string> arguments,
             const std::string& program = {});
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  std::int32_t number() const { return number_; }
  pid_t pid() const { return process_.pid(); }
  // Sends a command ("title X", "map", "unmap", "raise", "iconify") and
  // waits until the window has done it.
  void command(const std::string& line);

  static std::string program_path();

 private:
  std::string fifo_;
  ChildProcess process_;
  std::int32_t number_ = 0;
};

// Reads the list until `found` accepts a window of it; the window, or
// nothing when the list never shows it within a few seconds.
std::optional<platform::RawWindow> wait_for_window(
    platform::Windows& windows, platform::WindowListOption option,
    const std::function<bool(const platform::RawWindow&)>& found);

// Reads the list until `done` accepts it; false when it never does.
bool wait_for_list(platform::Windows& windows, platform::WindowListOption option,
                   const std::function<bool(const std::vector<platform::RawWindow>&)>& done);

// The position of window `number` in `list`; -1 when absent.
int position_of(const std::vector<platform::RawWindow>& list, std::int32_t number);

}  // namespace dirudo::testing
