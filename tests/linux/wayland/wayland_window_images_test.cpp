// Window images on sway: the compositor copies the window's region of its
// output (zwlr_screencopy_manager_v1), found through the linux backend's
// window list as the listener finds it. A window of one known colour shows
// that colour at its centre; taken again unchanged it keeps its content
// number, and repainted it gets a new one.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/linux/windows/desktop_windows.hpp"
#include "platform/linux/windows/window_sources.hpp"
#include "test_desktop.hpp"
#include "wayland_desktop.hpp"

namespace dirudo::testing {
namespace {

namespace lb = platform::linux_backend;
using std::chrono::seconds;

constexpr seconds kLimit{30};
constexpr const char* kTitle = "dirudo solid window";

using Rgba = std::array<std::uint8_t, 4>;

Rgba centre_pixel(const platform::WindowImage& image) {
  std::vector<std::uint8_t> pixels(std::size_t{image.width()} * image.height() * 4);
  if (!image.draw_rgba(pixels)) return {};
  const std::size_t at = (std::size_t{image.height() / 2} * image.width() + image.width() / 2) * 4;
  return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text(const Rgba& c) {
  char out[16];
  std::snprintf(out, sizeof out, "%02x%02x%02x/%02x", c[0], c[1], c[2], c[3]);
  return out;
}

TEST(SwayWindowImages, ShowTheWindowsColourAndKeepTheirNumberWhileUnchanged) {
  WaylandDesktop desktop(CompositorKind::Sway);
  desktop.export_to_this_process();
  ChildProcess app =
      ChildProcess::start(desktop.client_command({"/usr/bin/python3", DIRUDO_SOLID_WINDOW, kTitle,
                                                  "#20c060", "#c03020"}),
                          desktop.client_environment(), desktop.directory() + "/solid_window.log");
  ASSERT_TRUE(app.wait_for_line("ready", kLimit))
      << "the GTK window did not show (python3-gi and gir1.2-gtk-3.0 installed?): "
      << file_text(desktop.directory() + "/solid_window.log");

  const auto session = lb::SessionEnvironment::of_this_process();
  lb::DesktopWindows windows(lb::make_window_sources(session));
  ASSERT_EQ(windows.source_names(), (std::vector<std::string>{"sway-ipc"}));
  ASSERT_TRUE(windows.images_possible()) << "sway offers no zwlr_screencopy_manager_v1";

  std::optional<platform::RawWindow> window;
  ASSERT_TRUE(eventually(
      [&] {
        const auto list = windows.copy_window_list(platform::WindowListOption::OnScreenOnly);
        if (!list) return false;
        for (const auto& w : *list) {
          if (w.name.is_ok() && w.name.value == kTitle && w.width.is_ok()) window = w;
        }
        return window.has_value();
      },
      kLimit))
      << "sway does not list the window";

  // A capture waits for the compositor only so long: on a loaded machine
  // one may come back empty, and the next is asked.
  const auto capture = [&] {
    std::unique_ptr<platform::WindowImage> image;
    eventually(
        [&] { return (image = windows.capture_window_image(window->number.value)) != nullptr; },
        kLimit);
    return image;
  };
  const auto first = capture();
  ASSERT_TRUE(first);
  // Scale 1: the image has the window's size in layout coordinates.
  EXPECT_EQ(first->width(), static_cast<std::uint32_t>(window->width.value));
  EXPECT_EQ(first->height(), static_cast<std::uint32_t>(window->height.value));
  EXPECT_EQ(text(centre_pixel(*first)), text({0x20, 0xc0, 0x60, 0xff}));
  EXPECT_NE(first->content_id(), 0u);

  const auto again = capture();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->content_id(), first->content_id());

  kill(app.pid(), SIGUSR1);
  ASSERT_TRUE(app.wait_for_line("repainted", kLimit));
  const auto repainted = capture();
  ASSERT_TRUE(repainted);
  EXPECT_EQ(text(centre_pixel(*repainted)), text({0xc0, 0x30, 0x20, 0xff}));
  EXPECT_NE(repainted->content_id(), first->content_id());
  app.stop();
}

}  // namespace
}  // namespace dirudo::testing
