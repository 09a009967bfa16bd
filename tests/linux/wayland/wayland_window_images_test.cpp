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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "fixture_files.hpp"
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

std::string text(const Rgba& c) {
  char out[16];
  std::snprintf(out, sizeof out, "%02x%02x%02x/%02x", c[0], c[1], c[2], c[3]);
  return out;
}

// A solid window of the test desktop, listed by the backend's sources.
struct SolidWindow {
  ChildProcess app;
  platform::RawWindow window;
};

class SwayWindowImages : public ::testing::Test {
 protected:
  SwayWindowImages() : desktop_(CompositorKind::Sway) { desktop_.export_to_this_process(); }

  void SetUp() override {
    windows_.emplace(lb::make_window_sources(lb::SessionEnvironment::of_this_process()));
    ASSERT_EQ(windows_->source_names(), (std::vector<std::string>{"sway-ipc"}));
    ASSERT_TRUE(windows_->images_possible()) << "sway offers no zwlr_screencopy_manager_v1";
  }

  // Starts a window of `colour`, repainted in `repainted` on SIGUSR1.
  std::optional<SolidWindow> open(const std::string& title, const std::string& colour,
                                  const std::string& repainted) {
    const std::string log = desktop_.directory() + "/" + title + ".log";
    ChildProcess app = ChildProcess::start(
        desktop_.client_command({"/usr/bin/python3", DIRUDO_SOLID_WINDOW, title, colour, repainted}),
        desktop_.client_environment(), log);
    if (!app.wait_for_line("ready", kLimit)) {
      ADD_FAILURE() << "the GTK window did not show (python3-gi and gir1.2-gtk-3.0 installed?): "
                    << read_file(log);
      return std::nullopt;
    }
    std::optional<platform::RawWindow> window;
    const bool listed = eventually(
        [&] {
          const auto list = windows_->copy_window_list(platform::WindowListOption::OnScreenOnly);
          if (!list) return false;
          for (const auto& w : *list) {
            if (w.name.is_ok() && w.name.value == title && w.width.is_ok()) window = w;
          }
          return window.has_value();
        },
        kLimit);
    if (!listed) {
      ADD_FAILURE() << "sway does not list " << title;
      return std::nullopt;
    }
    return SolidWindow{std::move(app), *window};
  }

  // A capture waits for the compositor only so long: on a loaded machine
  // one may come back empty, and the next is asked. Each is asked after the
  // short while in which a capture hands out the one before it again.
  std::unique_ptr<platform::WindowImage> capture(const SolidWindow& solid) {
    std::unique_ptr<platform::WindowImage> image;
    eventually(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(60));
          return (image = windows_->capture_window_image(solid.window.number.value)) != nullptr;
        },
        kLimit);
    return image;
  }

  // Captures until the window shows `colour` at its centre, or the limit.
  std::unique_ptr<platform::WindowImage> capture_showing(const SolidWindow& solid,
                                                         const Rgba& colour) {
    std::unique_ptr<platform::WindowImage> image;
    eventually(
        [&] {
          image = capture(solid);
          return image && centre_pixel(*image) == colour;
        },
        kLimit);
    return image;
  }

  WaylandDesktop desktop_;
  std::optional<lb::DesktopWindows> windows_;
};

constexpr Rgba kGreen{0x20, 0xc0, 0x60, 0xff};
constexpr Rgba kRed{0xc0, 0x30, 0x20, 0xff};
constexpr Rgba kBlue{0x30, 0x40, 0xc0, 0xff};

TEST_F(SwayWindowImages, ShowTheWindowsColourAndKeepTheirNumberWhileUnchanged) {
  std::optional<SolidWindow> solid = open(kTitle, "#20c060", "#c03020");
  ASSERT_TRUE(solid);
  const auto first = capture(*solid);
  ASSERT_TRUE(first);
  // Scale 1: the image has the window's size in layout coordinates.
  EXPECT_EQ(first->width(), static_cast<std::uint32_t>(solid->window.width.value));
  EXPECT_EQ(first->height(), static_cast<std::uint32_t>(solid->window.height.value));
  EXPECT_EQ(text(centre_pixel(*first)), text(kGreen));
  EXPECT_NE(first->content_id(), 0u);

  // Unchanged, taken again and again: copied and compared, then only asked
  // whether the screen changed.
  for (int i = 0; i < 4; ++i) {
    const auto again = capture(*solid);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->content_id(), first->content_id()) << "capture " << i;
    EXPECT_EQ(text(centre_pixel(*again)), text(kGreen));
  }

  kill(solid->app.pid(), SIGUSR1);
  ASSERT_TRUE(solid->app.wait_for_line("repainted", kLimit));
  const auto repainted = capture_showing(*solid, kRed);
  ASSERT_TRUE(repainted);
  EXPECT_EQ(text(centre_pixel(*repainted)), text(kRed));
  EXPECT_NE(repainted->content_id(), first->content_id());
  // An image handed out keeps its pixels whatever is taken after it.
  EXPECT_EQ(text(centre_pixel(*first)), text(kGreen));
  solid->app.stop();
}

// The compositor tells what changed since this client's last copy of any
// region: a copy of one window must not hide that another one changed.
TEST_F(SwayWindowImages, AWindowRepaintedWhileAnotherIsTakenShowsItsNewColour) {
  std::optional<SolidWindow> changing = open("dirudo changing window", "#20c060", "#c03020");
  ASSERT_TRUE(changing);
  std::optional<SolidWindow> still = open("dirudo still window", "#3040c0", "#3040c0");
  ASSERT_TRUE(still);
  // Both taken until each is only asked whether the screen changed.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(capture_showing(*changing, kGreen));
    ASSERT_TRUE(capture_showing(*still, kBlue));
  }
  kill(changing->app.pid(), SIGUSR1);
  ASSERT_TRUE(changing->app.wait_for_line("repainted", kLimit));
  // The still window's capture learns of the change and starts the
  // compositor's record again...
  const auto blue = capture(*still);
  ASSERT_TRUE(blue);
  EXPECT_EQ(text(centre_pixel(*blue)), text(kBlue));
  // ...and the changed one is copied, not taken as unchanged.
  const auto red = capture(*changing);
  ASSERT_TRUE(red);
  EXPECT_EQ(text(centre_pixel(*red)), text(kRed));
  changing->app.stop();
  still->app.stop();
}

}  // namespace
}  // namespace dirudo::testing
