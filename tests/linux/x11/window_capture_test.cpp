// Window images of an X desktop: exact pixels of a window of known colours,
// the part of a window off the screen, and windows that give no image.
#include <gtest/gtest.h>

#include "test_windows.hpp"

namespace dirudo::testing {
namespace {

using platform::WindowListOption;
using platform::linux_backend::LinuxWindows;

struct Pixel {
  std::uint32_t x, y;
  Rgb colour;
  std::uint8_t alpha;
};

std::vector<std::uint8_t> drawn(const platform::WindowImage& image) {
  // Four bytes a pixel, so a 120x80 image needs 38400. Widening the first factor to size_t makes
  // the whole product 64-bit on a 64-bit machine.
  std::vector<std::uint8_t> rgba(std::size_t{image.width()} * image.height() * 4, 0);
  EXPECT_TRUE(image.draw_rgba(rgba));
  return rgba;
}

// Checks only the pixels named, so a test lists those where a shift by one would show. Each must
// lie inside the image, since the index into rgba is not checked.
void expect_pixels(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                   const std::vector<Pixel>& pixels) {
  for (const Pixel& p : pixels) {
    // Rows follow each other without padding: pixel (30,19) of a 120 wide image starts at (19 *
    // 120 + 30) * 4 = 9240.
    const std::size_t at = (std::size_t{p.y} * width + p.x) * 4;
    // Names the pixel in the failure message, as the four checks below are the same for each of
    // them.
    SCOPED_TRACE("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    EXPECT_EQ(rgba[at + 0], p.colour.r);
    EXPECT_EQ(rgba[at + 1], p.colour.g);
    EXPECT_EQ(rgba[at + 2], p.colour.b);
    EXPECT_EQ(rgba[at + 3], p.alpha);
  }
}

// Corners and edges of both rectangles, and the background around them.
const std::vector<Pixel> kWindowPixels = {
    {0, 0, kBackground, 255},   {119, 79, kBackground, 255}, {9, 10, kBackground, 255},
    {10, 10, kFirst, 255},      {29, 19, kFirst, 255},       {30, 19, kBackground, 255},
    {10, 20, kBackground, 255}, {40, 20, kSecond, 255},      {49, 49, kSecond, 255},
    {50, 49, kBackground, 255}, {49, 50, kBackground, 255},
};

struct ImageCase {
  const char* label;
  bool window_manager;
};

class WindowImage : public ::testing::TestWithParam<ImageCase> {};

// Runs with and without a window manager. The size must come out as the 120x80 asked for, and
// pixel (0,0) as the window's own background, so a frame counted into the image would fail both.
TEST_P(WindowImage, HasTheWindowsPixelsWithoutItsFrame) {
  std::unique_ptr<XDesktop> own;
  // Declared before the window, so that the desktop outlives the child process that is connected
  // to it.
  if (!GetParam().window_manager) own = std::make_unique<XDesktop>(XDesktopOptions{.window_manager = false});
  const XDesktop& desktop = own ? *own : shared_desktop();
  TestWindow window(desktop, {"--geometry", "120x80+200+200"});
  LinuxWindows windows(desktop.display());
  const auto image = windows.capture_window_image(window.number());
  // The asserts on the image and its size end the test before expect_pixels could index a buffer
  // of another size.
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 120u);
  ASSERT_EQ(image->height(), 80u);
  expect_pixels(drawn(*image), 120, kWindowPixels);
}

INSTANTIATE_TEST_SUITE_P(X11, WindowImage,
                         ::testing::Values(ImageCase{"WindowManager", true},
                                           ImageCase{"NoWindowManager", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// With the window at (-15,-12), its pixel (15,12) lands on the screen's (0,0). Pixel (14,11)
// belongs to the first rectangle, which spans x 10 to 29 and y 10 to 19, yet it must read as
// transparent black because it is off the screen. The image keeps the full 120x80, so window
// coordinates stay valid.
TEST(X11WindowImage, APartOffTheScreenIsTransparent) {
  XDesktop desktop(XDesktopOptions{.window_manager = false});
  // 15 columns and 12 rows hang over the top-left corner.
  TestWindow window(desktop, {"--geometry", "120x80-15-12"});
  LinuxWindows windows(desktop.display());
  const auto image = windows.capture_window_image(window.number());
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width(), 120u);
  ASSERT_EQ(image->height(), 80u);
  const Rgb none{0, 0, 0};
  expect_pixels(drawn(*image), 120,
                {{0, 0, none, 0},          {14, 11, none, 0},     {14, 40, none, 0},
                 {40, 11, none, 0},        {15, 12, kFirst, 255}, {29, 19, kFirst, 255},
                 {30, 12, kBackground, 255}, {40, 20, kSecond, 255}, {119, 79, kBackground, 255}});
}

// The two windows have the same size but differ at the corner: (0,0) is opaque background in the
// first and transparent in the second. If a later capture overwrote the held image, the last check
// would see it there.
TEST(X11WindowImage, AnImageKeepsItsPixelsWhileLaterCapturesAreTaken) {
  XDesktop desktop(XDesktopOptions{.window_manager = false});
  TestWindow whole(desktop, {"--geometry", "120x80+200+200"});
  TestWindow shifted(desktop, {"--geometry", "120x80-15-12"});
  LinuxWindows windows(desktop.display());
  const auto held = windows.capture_window_image(whole.number());
  ASSERT_TRUE(held);
  // The server writes these where it wrote the first, were it to reuse the
  // memory the held image reads.
  for (int i = 0; i < 3; ++i) {
    const auto later = windows.capture_window_image(shifted.number());
    ASSERT_TRUE(later);
    expect_pixels(drawn(*later), 120, {{14, 11, {0, 0, 0}, 0}, {15, 12, kFirst, 255}});
  }
  expect_pixels(drawn(*held), 120, kWindowPixels);
}

TEST(X11WindowImage, AWindowThatHasNotDrawnSinceGivesItsLastImageAgain) {
  XDesktop desktop(XDesktopOptions{.window_manager = false});
  TestWindow first(desktop, {"--geometry", "120x80+10+10"});
  TestWindow second(desktop, {"--geometry", "120x80+200+10"});
  TestWindow third(desktop, {"--geometry", "120x80+10+200"});
  LinuxWindows windows(desktop.display());
  // Uses EXPECT because ASSERT cannot return from a lambda that has a result. Callers that read
  // the image assert on it again.
  const auto capture = [&](const TestWindow& window) {
    auto image = windows.capture_window_image(window.number());
    EXPECT_TRUE(image);
    return image;
  };
  const auto taken = capture(first);
  ASSERT_TRUE(taken);
  // Makes sure the equality below compares a real id and not two zeros.
  EXPECT_NE(taken->content_id(), 0u);
  capture(second);  // so that the next capture of the first is not the one just taken
  auto again = capture(first);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->content_id(), taken->content_id()) << "nothing drawn in between";
  expect_pixels(drawn(*again), 120, kWindowPixels);

  // Paints x 0 to 3 and y 0 to 3 red, so (3,3) changes and (4,4) is the first pixel on the
  // diagonal left as it was. The call returns only after the window has reported the command done.
  first.command("fill ff0000 0 0 4 4");
  capture(second);
  again = capture(first);
  ASSERT_TRUE(again);
  EXPECT_NE(again->content_id(), taken->content_id()) << "the window drew";
  expect_pixels(drawn(*again), 120, {{3, 3, {255, 0, 0}, 255}, {4, 4, kBackground, 255}});

  // More windows than are watched: each image is still the window's own.
  for (int round = 0; round < 2; ++round) {
    for (const TestWindow* window : {&first, &second, &third}) {
      const auto image = capture(*window);
      ASSERT_TRUE(image);
      // Only the first window is red at (3,3), so an image handed out for the wrong window fails
      // here. The second round repeats this after all three have been captured in turn.
      expect_pixels(drawn(*image), 120,
                    {{3, 3, window == &first ? Rgb{255, 0, 0} : kBackground, 255},
                     {10, 10, kFirst, 255}});
    }
  }
}

TEST(X11WindowImage, NoImageForAWindowThatCannotBeSeen) {
  TestWindow unmapped(shared_desktop(), {"--unmapped"});
  TestWindow hidden(shared_desktop(), {"--title", "to be unmapped"});
  // The window has been mapped before and is then taken away, which is a different state from one
  // that was started unmapped.
  hidden.command("unmap");
  LinuxWindows windows(shared_desktop().display());
  EXPECT_FALSE(windows.capture_window_image(unmapped.number())) << "a never mapped window";
  EXPECT_FALSE(windows.capture_window_image(hidden.number())) << "an unmapped window";
  EXPECT_FALSE(windows.capture_window_image(0x7ffffff0)) << "no such window";
  EXPECT_FALSE(windows.capture_window_image(0)) << "window number 0";
  // The connection is still good after the failures.
  TestWindow shown(shared_desktop(), {});
  EXPECT_TRUE(windows.capture_window_image(shown.number()));
}

TEST(X11WindowImage, ScreenImagesArePossibleOnAnXServer) {
  LinuxWindows windows(shared_desktop().display());
  EXPECT_TRUE(windows.images_possible());
  EXPECT_EQ(windows.unavailable_reason(), "");
}

}  // namespace
}  // namespace dirudo::testing
