// The judgement samples the tiles inside the motion check's walk over the
// frame; these tests hold it to the plain reading of the rules, pixel by
// pixel, on frames and tiles of every awkward shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "helpers/fake_desktop.hpp"
#include "speakers/frame_analysis.hpp"
#include "speakers/plain_speaker_pass.hpp"

namespace dirudo::speakers {
namespace {

using testing::FakeDesktop;
using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

struct Colour {
  std::uint8_t r, g, b;
};
constexpr Colour kGrey{90, 90, 90};
constexpr Colour kDark{24, 24, 24};
constexpr Colour kBlue{40, 90, 230};  // vivid

void put(RgbaFrame& f, std::int64_t x, std::int64_t y, Colour c) {
  if (x < 0 || y < 0 || x >= f.width || y >= f.height) return;
  std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + static_cast<std::size_t>(x)) * 4];
  p[0] = c.r;
  p[1] = c.g;
  p[2] = c.b;
  p[3] = 255;
}

void fill(RgbaFrame& f, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, Colour c) {
  for (std::int64_t y = y0; y < y0 + h; ++y) {
    for (std::int64_t x = x0; x < x0 + w; ++x) put(f, x, y, c);
  }
}

// ---- frames ----------------------------------------------------------------------

class FrameImage final : public platform::WindowImage {
 public:
  explicit FrameImage(const RgbaFrame& frame) : frame_(frame) {}
  std::uint32_t width() const override { return frame_.width; }
  std::uint32_t height() const override { return frame_.height; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    std::copy(frame_.pixels.begin(), frame_.pixels.end(), out.begin());
    return true;
  }
  bool draws_every_byte() const override { return true; }

 private:
  const RgbaFrame& frame_;
};

// A meeting window of a 3 x 3 grid of grey tiles on dark gaps: a vivid ring
// around the first tile, vivid specks strewn at `specks` of the pixels of
// each tile in turn (from none to a few percent, around the 2% line), and
// grey noise that changes pixels without making them vivid.
RgbaFrame meeting(std::uint32_t width, std::uint32_t height, unsigned seed) {
  RgbaFrame f{width, height, Bytes(std::size_t{width} * height * 4)};
  std::mt19937 random(seed);
  const std::int64_t tw = width / 3, th = height / 3;
  fill(f, 0, 0, width, height, kDark);
  constexpr double specks[9] = {0.0, 0.004, 0.012, 0.018, 0.022, 0.03, 0.05, 0.1, 0.0};
  for (std::int64_t i = 0; i < 9; ++i) {
    const std::int64_t x0 = (i % 3) * tw + 2, y0 = (i / 3) * th + 2;
    std::bernoulli_distribution speck(specks[i]);
    std::uniform_int_distribution<int> noise(0, 12);
    for (std::int64_t y = y0; y < y0 + th - 4; ++y) {
      for (std::int64_t x = x0; x < x0 + tw - 4; ++x) {
        const auto v = static_cast<std::uint8_t>(kGrey.r + noise(random));
        put(f, x, y, speck(random) ? kBlue : Colour{v, v, v});
      }
    }
  }
  fill(f, 3, 3, tw - 6, 3, kBlue);
  fill(f, 3, th - 6, tw - 6, 3, kBlue);
  fill(f, 3, 3, 3, th - 6, kBlue);
  fill(f, tw - 6, 3, 3, th - 6, kBlue);
  return f;
}

// A camera picture of shades of skin over the block, moving with `phase`.
void camera(RgbaFrame& f, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h,
            int phase) {
  for (std::int64_t y = y0; y < y0 + h; ++y) {
    for (std::int64_t x = x0; x < x0 + w; ++x) {
      const auto shade = static_cast<std::uint8_t>(120 + (x + 3 * y + 17 * phase) % 90);
      put(f, x, y, {shade, static_cast<std::uint8_t>(shade * 3 / 4), static_cast<std::uint8_t>(shade / 2)});
    }
  }
}

// ---- tile_vivid_ratio against the plain reading ----------------------------------------

TEST(TileSampling, RatiosAgreeWithThePlainReadingOnEveryTileShape) {
  for (const auto& [width, height] : {std::pair{97u, 61u}, std::pair{64u, 64u}, std::pair{13u, 150u}}) {
    const RgbaFrame frame = meeting(width, height, width);
    const std::int32_t w = width, h = height;
    const TileRect tiles[] = {
        {0, 0, w - 1, h - 1},          {0, 0, w / 3, h / 3},          {w / 3, h / 3, 2 * w / 3, 2 * h / 3},
        {w - 20, h - 20, w - 1, h - 1}, {-9, -5, 20, 30},              {w - 10, h - 7, w + 30, h + 40},
        {-40, 5, w + 40, 12},          {3, -40, 9, h + 40},           {5, 5, 12, 12},  // narrower than the rings
        {5, 5, 6, 40},                 {5, 5, 40, 6},                 {7, 7, 7, 7},
        {20, 20, 10, 10},              {w, 0, w + 10, h},             {0, h, w, h + 10},
        {w - 8, 0, w + 7, h},          {1, 1, w - 2, h - 2},          {2, 3, w - 3, h - 5},
    };
    for (const TileRect& t : tiles) {
      EXPECT_EQ(tile_vivid_ratio(frame, t), plain_tile_ratio(frame, t))
          << width << "x" << height << " tile " << t.x0 << "," << t.y0 << "," << t.x1 << "," << t.y1;
    }
  }
}

// ---- judge_speakers against the plain reading ------------------------------------------

struct Size {
  std::uint32_t width, height;  // pixels
  double scale;                 // pixels a point
};

// A run of frames: still ones, a camera picture appearing and moving in one
// tile, changes below the motion line, and grey noise everywhere.
std::vector<RgbaFrame> frames_for(const Size& size) {
  const std::uint32_t w = size.width, h = size.height;
  const std::int64_t tw = w / 3, th = h / 3;
  std::vector<RgbaFrame> frames;
  const RgbaFrame still = meeting(w, h, 1);
  frames.push_back(still);
  frames.push_back(still);  // no motion
  RgbaFrame pictured = still;
  camera(pictured, tw + 4, th + 4, tw - 8, th - 8, 0);  // motion in the centre tile
  frames.push_back(pictured);
  frames.push_back(pictured);
  RgbaFrame moved = pictured;
  camera(moved, tw + 4, th + 4, tw - 8, th - 8, 1);
  frames.push_back(moved);
  RgbaFrame few = moved;  // 200 changed vivid pixels: not motion
  fill(few, w - 20, h - 10, 20, 10, kBlue);
  frames.push_back(few);
  RgbaFrame one_more = few;  // a vivid pixel more at the other edge: motion
  fill(one_more, 0, h - 10, 20, 10, kBlue);
  fill(one_more, 0, h - 11, 1, 1, kBlue);
  frames.push_back(moved);
  frames.push_back(few);
  frames.push_back(one_more);
  frames.push_back(meeting(w, h, 2));  // grey noise changes nearly every pixel, the specks move
  frames.push_back(meeting(w, h, 3));
  frames.push_back(meeting(h, w, 3));  // the same byte count, turned
  frames.push_back(meeting(w, h, 3));
  return frames;
}

TEST(TileSampling, JudgementAgreesWithThePlainReadingFrameByFrame) {
  const Size sizes[] = {{97, 61, 1.0}, {160, 90, 2.0}, {33, 250, 1.5}, {301, 199, 1.25}};
  for (const Size& size : sizes) {
    reset_previous_frame_for_testing();
    const double pw = size.width / size.scale, ph = size.height / size.scale;  // points
    const CaptureWindow window{7, 100, 50, pw, ph};
    std::vector<Participant> people;
    for (int i = 0; i < 9; ++i) {
      people.push_back({"tile " + std::to_string(i), window.x + (i % 3) * pw / 3 + 1,
                        window.y + (i / 3) * ph / 3 + 1, pw / 3 - 2, ph / 3 - 2});
    }
    people.push_back({"left edge", window.x - 30, window.y + 5, 40, ph - 10});
    people.push_back({"right edge", window.x + pw - 12, window.y - 10, 50, 40});
    people.push_back({"bottom edge", window.x + 10, window.y + ph - 9, pw - 20, 30});
    people.push_back({"whole", window.x - 1, window.y - 1, pw + 2, ph + 2});
    people.push_back({"narrow", window.x + 3, window.y + 3, 5, 20});
    people.push_back({"thin", window.x + 3, window.y + 3, 0.3, 20});  // motion alone
    people.push_back({"outside", window.x + pw + 5, window.y, 20, 20});

    PlainSpeakerPass plain;
    FakeDesktop desktop;
    const RgbaFrame* current = nullptr;
    desktop.window_list.capture = [&](std::int32_t) { return std::make_unique<FrameImage>(*current); };
    const std::vector<RgbaFrame> frames = frames_for(size);
    for (std::size_t i = 0; i < frames.size(); ++i) {
      current = &frames[i];
      const CaptureWindow shown{window.number, window.x, window.y,
                                frames[i].width / size.scale, frames[i].height / size.scale};
      EXPECT_EQ(judge_speakers(desktop, shown, people), plain.judge(frames[i], shown, people))
          << size.width << "x" << size.height << ", frame " << i;
    }
  }
  reset_previous_frame_for_testing();
}

}  // namespace
}  // namespace dirudo::speakers
