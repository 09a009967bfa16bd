// Where a window's image is copied from on a wlroots compositor, and how
// the copied buffer reads as the window's image.
#include "platform/linux/wayland/screencopy_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/linux/x11/window_capture.hpp"

namespace dirudo::platform::linux_backend {
namespace {

// Two 1280x800 outputs side by side, the right one at scale 2 (its mode
// twice as large), and a turned one below them.
const std::vector<OutputLayout> kOutputs = {
    {0, 0, 1280, 800, 1, 0},
    {1280, 0, 2560, 1600, 2, 0},
    {0, 800, 800, 1280, 1, 1},
};

// The window is in layout coordinates. In the plan, output is an index into kOutputs, region is
// measured from that output's corner and in_window from the window's own corner.
struct PlanCase {
  const char* label;
  LayoutRect window;
  std::optional<RegionPlan> plan;  // nothing: no region to copy
};

// LayoutRect is compared field by field. The result is a bare bool, so the callers that need the
// numbers stream the rectangle into the failure message.
bool same(const LayoutRect& a, const LayoutRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class RegionPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RegionPlans, FindTheOutputShowingMostOfTheWindowAndItsPartThere) {
  const PlanCase& c = GetParam();
  const std::optional<RegionPlan> plan = plan_region(kOutputs, c.window);
  // Past this line both plans exist or neither does, so testing one of them is enough before both
  // are dereferenced.
  ASSERT_EQ(plan.has_value(), c.plan.has_value());
  if (!plan) return;
  EXPECT_EQ(plan->output, c.plan->output);
  EXPECT_TRUE(same(plan->region, c.plan->region))
      << plan->region.x << "," << plan->region.y << " " << plan->region.width << "x"
      << plan->region.height;
  EXPECT_TRUE(same(plan->in_window, c.plan->in_window))
      << plan->in_window.x << "," << plan->in_window.y << " " << plan->in_window.width << "x"
      << plan->in_window.height;
}

// Regions are the window clipped to the chosen output, in layout units and not buffer pixels. On
// the scaled output x is 1380 - 1280 = 100 and the size stays 200x100. Across two outputs the
// window spans 1000 to 1400: 280 units lie on the left one and 120 on the right, so the left wins.
// Hanging off the top left, 50 columns and 20 rows are lost, which leaves 350x280 starting at (50,
// 20) in the window.
INSTANTIATE_TEST_SUITE_P(
    Sway, RegionPlans,
    ::testing::Values(PlanCase{"Inside",
                               {100, 50, 400, 300},
                               RegionPlan{0, {100, 50, 400, 300}, {0, 0, 400, 300}}},
                      // The scaled output is 1280x800 in layout coordinates.
                      PlanCase{"OnTheScaledOutput",
                               {1380, 100, 200, 100},
                               RegionPlan{1, {100, 100, 200, 100}, {0, 0, 200, 100}}},
                      // More of it on the left output: that part, the rest left out.
                      PlanCase{"AcrossTwoOutputs",
                               {1000, 0, 400, 300},
                               RegionPlan{0, {1000, 0, 280, 300}, {0, 0, 280, 300}}},
                      PlanCase{"HangingOffTheTopLeft",
                               {-50, -20, 400, 300},
                               RegionPlan{0, {0, 0, 350, 280}, {50, 20, 350, 280}}},
                      PlanCase{"OffEveryOutput", {3000, 0, 100, 100}, std::nullopt},
                      PlanCase{"Empty", {10, 10, 0, 100}, std::nullopt},
                      // Its buffer's rows are not the window's.
                      PlanCase{"OnATurnedOutput", {10, 900, 100, 100}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

// The scaled output's mode of 2560x1600 is divided by 2. The turned one has its 800x1280 mode
// swapped to 1280x800. The position is already in layout coordinates and stays as it is.
TEST(OutputBounds, AreTheModeTurnedAndScaledDown) {
  EXPECT_TRUE(same(output_bounds(kOutputs[1]), {1280, 0, 1280, 800}));
  EXPECT_TRUE(same(output_bounds(kOutputs[2]), {0, 800, 1280, 800}));
}

// The buffer's size is given apart from the window's because their ratio sets the density. In the
// layout, width and height are the whole window in buffer pixels, and the visible rectangle is
// where the copied buffer belongs inside it.
struct LayoutCase {
  const char* label;
  LayoutRect window;
  std::uint32_t buffer_width, buffer_height;
  ImageLayout layout;
};

class ImageLayouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ImageLayouts, GiveTheWholeWindowAtTheBuffersDensity) {
  const LayoutCase& c = GetParam();
  // The layout is computed from a real plan over the same outputs, so these cases also fail if the
  // two functions disagree about what region and in_window mean.
  const std::optional<RegionPlan> plan = plan_region(kOutputs, c.window);
  ASSERT_TRUE(plan);
  const std::optional<ImageLayout> layout =
      image_layout(*plan, c.window, c.buffer_width, c.buffer_height);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->width, c.layout.width);
  EXPECT_EQ(layout->height, c.layout.height);
  EXPECT_EQ(layout->visible_x, c.layout.visible_x);
  EXPECT_EQ(layout->visible_y, c.layout.visible_y);
  EXPECT_EQ(layout->visible_width, c.layout.visible_width);
  EXPECT_EQ(layout->visible_height, c.layout.visible_height);
}

// On the scaled output a 200x100 region arrives as a 400x200 buffer, two pixels to a unit, so the
// window becomes 400x200. With the right part off, 280 pixels cover 280 units: the density is 1,
// the image keeps its full width of 400 and 120 columns stay uncovered. With the top left off, the
// visible part starts at (50, 20) instead of the corner.
INSTANTIATE_TEST_SUITE_P(
    Sway, ImageLayouts,
    ::testing::Values(
        LayoutCase{"Whole", {100, 50, 400, 300}, 400, 300, {400, 300, 0, 0, 400, 300}},
        LayoutCase{"Scaled", {1380, 100, 200, 100}, 400, 200, {400, 200, 0, 0, 400, 200}},
        LayoutCase{"RightPartOff", {1000, 0, 400, 300}, 280, 300, {400, 300, 0, 0, 280, 300}},
        LayoutCase{"TopLeftOff", {-50, -20, 400, 300}, 350, 280, {400, 300, 50, 20, 350, 280}}),
    [](const auto& info) { return std::string(info.param.label); });

// Plan and window are valid and the height is 10, so the zero width alone must cause the refusal.
TEST(ImageLayouts, NeedABuffer) {
  const RegionPlan plan{0, {0, 0, 10, 10}, {0, 0, 10, 10}};
  EXPECT_FALSE(image_layout(plan, {0, 0, 10, 10}, 0, 10));
}

// When readable is false the test returns before any conversion, so pixel and rgba are left empty
// and are not looked at.
struct ShmCase {
  const char* label;
  std::uint32_t format;  // wl_shm's number
  bool readable;
  std::array<std::uint8_t, 4> pixel;  // in memory
  std::array<std::uint8_t, 4> rgba;
};

class ShmFormats : public ::testing::TestWithParam<ShmCase> {};

TEST_P(ShmFormats, ReadAsTheirNamesSay) {
  const ShmCase& c = GetParam();
  const std::optional<PixelFormat> format = shm_pixel_format(c.format);
  ASSERT_EQ(format.has_value(), c.readable);
  if (!format) return;
  std::array<std::uint8_t, 4> out{};
  // One pixel is converted, with four bytes to a row on both sides.
  ASSERT_TRUE(convert_to_rgba(*format, c.pixel.data(), 4, 1, 1, out.data(), 4));
  EXPECT_EQ(out, c.rgba);
}

// The fourth byte does not reach the output: 0x80, 0x00 and 0xff all become 255, for the formats
// with alpha as for those without. The first two rows swap the first and third bytes, the next two
// keep the order.
INSTANTIATE_TEST_SUITE_P(
    WlShm, ShmFormats,
    ::testing::Values(
        // wl_shm's formats are little-endian words: ARGB8888 is B, G, R, A in memory.
        ShmCase{"Argb8888", 0, true, {0x30, 0x20, 0x10, 0x80}, {0x10, 0x20, 0x30, 255}},
        ShmCase{"Xrgb8888", 1, true, {0x30, 0x20, 0x10, 0x00}, {0x10, 0x20, 0x30, 255}},
        ShmCase{"Xbgr8888", 0x34324258, true, {0x10, 0x20, 0x30, 0x00}, {0x10, 0x20, 0x30, 255}},
        ShmCase{"Abgr8888", 0x34324241, true, {0x10, 0x20, 0x30, 0xff}, {0x10, 0x20, 0x30, 255}},
        ShmCase{"Rgb565", 0x36314752, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PackedRows, DropThePaddingAndTurnAYInvertedBuffer) {
  // Two rows of one pixel, each row padded to 8 bytes.
  const std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9};
  std::vector<std::uint8_t> rows;
  // The arguments are 8 bytes from row to row, 4 bytes of pixels in each, 2 rows, and whether the
  // buffer is upside down.
  ASSERT_TRUE(packed_rows(buffer, 8, 4, 2, false, rows));
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Written over rows of another image, of a size of its own.
  rows.assign(3, 0);
  // The vector holds three bytes here and the result needs eight, so the call has to resize it.
  // Inverted, the row at offset 8 comes out first.
  ASSERT_TRUE(packed_rows(buffer, 8, 4, 2, true, rows));
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
  // Too short for the rows it should hold: nothing written.
  EXPECT_FALSE(packed_rows({buffer.data(), 11}, 8, 4, 2, false, rows));
  // The second row's pixels end at byte 8 + 4 = 12 and only 11 were offered. The vector still
  // holds the inverted rows of the call before.
  EXPECT_EQ(rows, (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(PackedRows, AreComparedWithTheBufferInPlace) {
  const std::vector<std::uint8_t> buffer = {1, 2, 3, 4, 9, 9, 9, 9, 5, 6, 7, 8, 9, 9, 9, 9};
  const std::vector<std::uint8_t> packed = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::uint8_t> turned = {5, 6, 7, 8, 1, 2, 3, 4};
  EXPECT_TRUE(packed_rows_equal(packed, buffer, 8, 4, 2, false));
  EXPECT_FALSE(packed_rows_equal(turned, buffer, 8, 4, 2, false));
  EXPECT_TRUE(packed_rows_equal(turned, buffer, 8, 4, 2, true));
  // The padding is no part of the image.
  std::vector<std::uint8_t> repadded = buffer;
  // Offset 5 is in the first row's padding, bytes 4 to 7.
  repadded[5] = 0;
  EXPECT_TRUE(packed_rows_equal(packed, repadded, 8, 4, 2, false));
  std::vector<std::uint8_t> changed = buffer;
  // Offset 9 is the second pixel byte of the second row, so this change must be noticed.
  changed[9] = 0;
  EXPECT_FALSE(packed_rows_equal(packed, changed, 8, 4, 2, false));
  // Four packed bytes are one row where two are expected. The length has to count, since the bytes
  // that are there do match.
  EXPECT_FALSE(packed_rows_equal({packed.data(), 4}, buffer, 8, 4, 2, false));
}

TEST(ScreencopyImages, DrawTheCopiedPartAndLeaveTheRestTransparent) {
  // A 3x2 window whose right column was off the output: a 2x2 copy.
  const std::vector<std::uint8_t> rows = {0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 0,
                                          0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 0};
  auto held = std::make_shared<const std::vector<std::uint8_t>>(rows);
  // The pointer to the bytes shares ownership with the vector, so the pixels live as long as the
  // image holds it. Format number 1 is the Xrgb8888 of the table above, which is readable, so it
  // can be dereferenced.
  const CapturedImage image(3, 2, {0, 0, 2, 2}, *shm_pixel_format(1), 8,
                            std::shared_ptr<const std::uint8_t>(held, held->data()), 7);
  // The 0xee fill makes sure that the transparent column is written by draw_rgba and is not just
  // memory that was zero before.
  std::vector<std::uint8_t> out(3 * 2 * 4, 0xee);
  ASSERT_TRUE(image.draw_rgba(out));
  const std::vector<std::uint8_t> copied = {0x10, 0x20, 0x30, 255};
  const std::vector<std::uint8_t> off = {0, 0, 0, 0};
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      const auto at = out.begin() + (row * 3 + col) * 4;
      EXPECT_EQ(std::vector<std::uint8_t>(at, at + 4), col < 2 ? copied : off) << row << "," << col;
    }
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
