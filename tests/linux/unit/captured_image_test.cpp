// A captured window image drawn a band of rows at a time gives the same
// bytes as drawn whole, every byte written, wherever the window hangs off
// the screen.
#include "platform/linux/x11/window_capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace dirudo::platform::linux_backend {
namespace {

constexpr PixelFormat kBgrx{32, false, 0xff0000, 0xff00, 0xff};
constexpr PixelFormat kRgb565{16, false, 0xf800, 0x7e0, 0x1f};

struct RowsCase {
  const char* label;
  PixelFormat format;
  CapturedImage::Visible visible;
};

class CapturedImageRows : public ::testing::TestWithParam<RowsCase> {};

// Bands of rows hold the whole draw's colours: as they are where the
// server's layout has them in the first three bytes (in its order), as RGBA
// otherwise; 0 off the screen. Byte 3 is free.
TEST_P(CapturedImageRows, HoldTheColoursOfTheWholeDraw) {
  constexpr std::uint32_t kWidth = 9, kHeight = 7;
  const RowsCase& c = GetParam();
  const CapturedImage::Visible v = c.visible;
  const std::uint32_t pixel_bytes = c.format.bits_per_pixel / 8;
  const std::uint32_t stride = v.width * pixel_bytes + (v.width == kWidth ? 0 : 8);
  auto pixels = std::make_shared<std::uint8_t[]>(std::size_t{stride} * v.height);
  for (std::size_t i = 0; i < std::size_t{stride} * v.height; ++i) {
    pixels[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  const CapturedImage image(kWidth, kHeight, v, c.format, stride,
                            std::shared_ptr<const std::uint8_t>(pixels, pixels.get()), 1);
  ASSERT_TRUE(image.draws_rows());
  const bool as_is = colours_in_low_bytes(c.format);

  const std::size_t row_bytes = kWidth * 4;
  std::vector<std::uint8_t> whole(row_bytes * kHeight, 0xab);
  ASSERT_TRUE(image.draw_rgba(whole));
  for (const std::uint32_t band : {1u, 2u, 3u, kHeight}) {
    for (std::uint32_t first = 0; first < kHeight; first += band) {
      const std::uint32_t count = std::min(band, kHeight - first);
      std::vector<std::uint8_t> scratch(row_bytes * count, 0xab);  // stale bytes
      const std::uint8_t* rows = image.colour_rows(first, count, scratch);
      for (std::size_t at = 0; at < scratch.size(); at += 4) {
        const std::uint8_t* rgba = whole.data() + first * row_bytes + at;
        const std::array<std::uint8_t, 3> wanted =
            as_is ? std::array<std::uint8_t, 3>{rgba[2], rgba[1], rgba[0]}  // BGRX
                  : std::array<std::uint8_t, 3>{rgba[0], rgba[1], rgba[2]};
        const std::array<std::uint8_t, 3> got{rows[at], rows[at + 1], rows[at + 2]};
        ASSERT_EQ(got, wanted) << "band of " << band << " from row " << first << ", byte " << at;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    X11, CapturedImageRows,
    ::testing::Values(RowsCase{"OnScreen", kBgrx, {0, 0, 9, 7}},
                      RowsCase{"HangsOffTopLeft", kBgrx, {2, 3, 7, 4}},
                      RowsCase{"HangsOffBottomRight", kBgrx, {0, 0, 5, 2}},
                      RowsCase{"OnlyAMiddleBand", kBgrx, {0, 2, 9, 3}},
                      RowsCase{"Rgb565OnScreen", kRgb565, {0, 0, 9, 7}},
                      RowsCase{"Rgb565HangsOff", kRgb565, {1, 2, 6, 3}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PixelLayout, ColoursInLowBytes) {
  EXPECT_TRUE(colours_in_low_bytes(kBgrx));
  EXPECT_TRUE(colours_in_low_bytes({32, false, 0xff, 0xff00, 0xff0000}));            // RGBX
  EXPECT_TRUE(colours_in_low_bytes({32, true, 0xff000000, 0xff0000, 0xff00}));       // RGBX, MSB first
  EXPECT_FALSE(colours_in_low_bytes({32, true, 0xff0000, 0xff00, 0xff}));            // XRGB in memory
  EXPECT_FALSE(colours_in_low_bytes({32, false, 0xff000000, 0xff00, 0xff}));         // a colour in byte 3
  EXPECT_FALSE(colours_in_low_bytes({32, false, 0x3ff00000, 0xffc00, 0x3ff}));       // 10 bits a colour
  EXPECT_FALSE(colours_in_low_bytes({24, false, 0xff0000, 0xff00, 0xff}));           // 3-byte pixels
  EXPECT_FALSE(colours_in_low_bytes(kRgb565));
}

TEST(CapturedImage, AnUnreadableFormatDrawsNothing) {
  const PixelFormat twelve_bits{12, false, 0xf00, 0xf0, 0xf};
  const auto pixels = std::make_shared<std::uint8_t[]>(8);
  const CapturedImage image(2, 2, {0, 0, 2, 2}, twelve_bits, 4,
                            std::shared_ptr<const std::uint8_t>(pixels, pixels.get()), 1);
  std::vector<std::uint8_t> out(16);
  EXPECT_FALSE(image.draws_rows());
  EXPECT_FALSE(image.draw_rgba(out));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
