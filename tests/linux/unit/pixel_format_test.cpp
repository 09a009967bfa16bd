#include "platform/linux/x11/pixel_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace dirudo::platform::linux_backend {
namespace {

struct FormatCase {
  const char* label;
  PixelFormat format;
  std::vector<std::uint8_t> pixels;  // two pixels, one row
  std::array<std::uint8_t, 8> rgba;
};

class PixelConversion : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelConversion, GivesOpaqueRgba) {
  const FormatCase& c = GetParam();
  std::array<std::uint8_t, 8> out{};
  ASSERT_TRUE(convert_to_rgba(c.format, c.pixels.data(),
                              static_cast<std::uint32_t>(c.pixels.size()), 2, 1, out.data(), 8));
  EXPECT_EQ(out, c.rgba);
}

INSTANTIATE_TEST_SUITE_P(
    X11, PixelConversion,
    ::testing::Values(
        // The usual 24-bit visual, least significant byte first: BGRX.
        FormatCase{"Bgrx", {32, false, 0xff0000, 0xff00, 0xff},
                   {0x3c, 0xb4, 0x14, 0x00, 0xe6, 0x14, 0x0a, 0x77},
                   {0x14, 0xb4, 0x3c, 255, 0x0a, 0x14, 0xe6, 255}},
        // The same visual on a server that sends the most significant byte first.
        FormatCase{"XrgbMsbFirst", {32, true, 0xff0000, 0xff00, 0xff},
                   {0x00, 0x14, 0xb4, 0x3c, 0x77, 0x0a, 0x14, 0xe6},
                   {0x14, 0xb4, 0x3c, 255, 0x0a, 0x14, 0xe6, 255}},
        // Masks the other way round (a BGR visual).
        FormatCase{"BgrMasks", {32, false, 0xff, 0xff00, 0xff0000},
                   {0x14, 0xb4, 0x3c, 0x00, 0x0a, 0x14, 0xe6, 0x00},
                   {0x14, 0xb4, 0x3c, 255, 0x0a, 0x14, 0xe6, 255}},
        // 24 bits a pixel, packed.
        FormatCase{"Packed24", {24, false, 0xff0000, 0xff00, 0xff},
                   {0x3c, 0xb4, 0x14, 0xe6, 0x14, 0x0a},
                   {0x14, 0xb4, 0x3c, 255, 0x0a, 0x14, 0xe6, 255}},
        // RGB565: full white and pure red, scaled to 8 bits.
        FormatCase{"Rgb565", {16, false, 0xf800, 0x07e0, 0x001f},
                   {0xff, 0xff, 0x00, 0xf8},
                   {255, 255, 255, 255, 255, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.label); });

// BGRX rows go four pixels at a time, then one by one: every width up to
// two blocks and a tail, on rows with padding after them.
TEST(PixelConversion, BgrxRowsOfEveryWidth) {
  for (std::uint32_t width = 1; width <= 9; ++width) {
    SCOPED_TRACE(width);
    const std::uint32_t stride = width * 4 + 8, rows = 2;
    std::vector<std::uint8_t> in(std::size_t{stride} * rows, 0xee);
    std::vector<std::uint8_t> expected(std::size_t{width} * 4 * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const auto b = static_cast<std::uint8_t>(x * 7 + y), g = static_cast<std::uint8_t>(x * 13 + 1),
                   r = static_cast<std::uint8_t>(200 - x);
        std::uint8_t* p = &in[std::size_t{y} * stride + x * 4];
        p[0] = b, p[1] = g, p[2] = r, p[3] = 0x5a;
        std::uint8_t* e = &expected[(std::size_t{y} * width + x) * 4];
        e[0] = r, e[1] = g, e[2] = b, e[3] = 255;
      }
    }
    std::vector<std::uint8_t> out(expected.size(), 0);
    ASSERT_TRUE(convert_to_rgba({32, false, 0xff0000, 0xff00, 0xff}, in.data(), stride, width, rows,
                                out.data(), width * 4));
    EXPECT_EQ(out, expected);
  }
}

TEST(PixelConversion, RefusesALayoutItCannotRead) {
  std::array<std::uint8_t, 8> out{};
  const std::array<std::uint8_t, 8> in{};
  EXPECT_FALSE(convert_to_rgba({12, false, 0xf00, 0xf0, 0xf}, in.data(), 8, 2, 1, out.data(), 8));
  EXPECT_FALSE(convert_to_rgba({32, false, 0, 0xff00, 0xff}, in.data(), 8, 2, 1, out.data(), 8));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
