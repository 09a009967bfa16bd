// What a PipeWire buffer becomes as a window image: the part its crop names
// (cut to the picture), copied out of padded rows, and drawn as RGBA.
#include "platform/linux/pipewire/video_frame.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace dirudo::platform::linux_backend {
namespace {

VideoBufferView view_of(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                        std::uint32_t height, std::uint32_t stride) {
  VideoBufferView view;
  view.data = bytes.data();
  view.size = bytes.size();
  view.width = width;
  view.height = height;
  view.stride = stride;
  return view;
}

struct CropCase {
  const char* label;
  std::optional<VideoCrop> crop;
  std::optional<VideoCrop> part;  // on a 10x8 picture
};

class VisiblePart : public ::testing::TestWithParam<CropCase> {};

TEST_P(VisiblePart, IsTheCropCutToThePicture) {
  const std::vector<std::uint8_t> bytes(10 * 8 * 4);
  const auto part = visible_part(view_of(bytes, 10, 8, 40), GetParam().crop);
  ASSERT_EQ(part.has_value(), GetParam().part.has_value());
  if (!part) return;
  EXPECT_EQ(part->x, GetParam().part->x);
  EXPECT_EQ(part->y, GetParam().part->y);
  EXPECT_EQ(part->width, GetParam().part->width);
  EXPECT_EQ(part->height, GetParam().part->height);
}

const CropCase kCropCases[] = {
    {"none", std::nullopt, VideoCrop{0, 0, 10, 8}},
    {"empty_means_none", VideoCrop{3, 3, 0, 0}, VideoCrop{0, 0, 10, 8}},
    {"inside", VideoCrop{2, 1, 5, 4}, VideoCrop{2, 1, 5, 4}},
    {"past_the_far_edges", VideoCrop{6, 5, 20, 20}, VideoCrop{6, 5, 4, 3}},
    {"before_the_near_edges", VideoCrop{-3, -2, 6, 5}, VideoCrop{0, 0, 3, 3}},
    {"outside", VideoCrop{12, 0, 4, 4}, std::nullopt},
    {"huge", VideoCrop{0x7fffffff, 0x7fffffff, 0xffffffffu, 0xffffffffu}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(PipewireVideo, VisiblePart, ::testing::ValuesIn(kCropCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Rows `stride` bytes apart, each pixel's bytes (x, y, x + y, 0x5a).
std::vector<std::uint8_t> padded_picture(std::uint32_t width, std::uint32_t height,
                                         std::uint32_t stride) {
  std::vector<std::uint8_t> bytes(std::size_t{stride} * height, 0xee);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = bytes.data() + y * stride + x * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x + y);
      p[3] = 0x5a;
    }
  }
  return bytes;
}

TEST(PipewireVideoCopy, TakesThePartOutOfPaddedRows) {
  const auto bytes = padded_picture(10, 8, 48);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(copy_part(view_of(bytes, 10, 8, 48), VideoCrop{3, 2, 4, 5}, out));
  ASSERT_EQ(out.size(), 4u * 5 * 4);
  for (std::uint32_t y = 0; y < 5; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      const std::uint8_t* p = out.data() + (y * 4 + x) * 4;
      EXPECT_EQ(p[0], x + 3);
      EXPECT_EQ(p[1], y + 2);
      EXPECT_EQ(p[2], x + 3 + y + 2);
    }
  }
}

// A buffer whose rows would run past its readable bytes is refused, never
// read past.
TEST(PipewireVideoCopy, RefusesRowsPastTheBuffer) {
  auto bytes = padded_picture(10, 8, 40);
  // The last row ends one byte short.
  VideoBufferView view = view_of(bytes, 10, 8, 40);
  view.size -= 1;
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_FALSE(copy_part(view, VideoCrop{0, 0, 10, 8}, out));
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3}));
  // A part that ends before the short last row still copies.
  EXPECT_TRUE(copy_part(view, VideoCrop{0, 0, 10, 7}, out));
  // A stride shorter than a row is no picture.
  view = view_of(bytes, 10, 8, 36);
  EXPECT_FALSE(copy_part(view, VideoCrop{0, 0, 2, 2}, out));
}

struct DrawCase {
  const char* label;
  VideoLayout layout;
  std::uint8_t rgba[4];  // the pixel (10, 20, 30, 40) in memory, drawn
};

class DrawRgba : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawRgba, GivesRedGreenBlueAlphaWithAlphaOpaqueForPaddedLayouts) {
  const std::vector<std::uint8_t> pixels{10, 20, 30, 40, 10, 20, 30, 40};
  const VideoFrame frame(2, 1, GetParam().layout, pixels, 1, 7);
  std::vector<std::uint8_t> out(8, 0xcc);
  ASSERT_TRUE(frame.draw_rgba(out));
  for (int pixel = 0; pixel < 2; ++pixel) {
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[pixel * 4 + i], GetParam().rgba[i]) << i;
  }
  std::vector<std::uint8_t> short_buffer(7);
  EXPECT_FALSE(frame.draw_rgba(short_buffer));
}

INSTANTIATE_TEST_SUITE_P(PipewireVideo, DrawRgba,
                         ::testing::Values(DrawCase{"bgrx", VideoLayout::Bgrx, {30, 20, 10, 255}},
                                           DrawCase{"bgra", VideoLayout::Bgra, {30, 20, 10, 40}},
                                           DrawCase{"rgbx", VideoLayout::Rgbx, {10, 20, 30, 255}},
                                           DrawCase{"rgba", VideoLayout::Rgba, {10, 20, 30, 40}}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace dirudo::platform::linux_backend
