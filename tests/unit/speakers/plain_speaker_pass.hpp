// The speaker pass as its rules read, pixel by pixel, for the tests to hold
// the real pass against: the tiles' vivid shares and the motion between a
// frame and the one before.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "speakers/frame_analysis.hpp"

namespace dirudo::speakers {

inline bool vivid_pixel(const RgbaFrame& f, std::int64_t x, std::int64_t y) {
  const std::uint8_t* p = &f.pixels[(static_cast<std::size_t>(y) * f.width + static_cast<std::size_t>(x)) * 4];
  return is_vivid(p[0], p[1], p[2]);
}

inline double plain_tile_ratio(const RgbaFrame& f, const TileRect& t) {
  const std::int64_t w = f.width, h = f.height;
  std::uint64_t ring_samples = 0, ring_vivid = 0, grid_samples = 0, grid_vivid = 0;
  const auto take = [&](std::int64_t x, std::int64_t y, std::uint64_t& samples, std::uint64_t& vivid) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    ++samples;
    vivid += vivid_pixel(f, x, y);
  };
  for (std::int64_t k = 0; k < 8; ++k) {
    for (std::int64_t x = t.x0; x <= t.x1; x += 2) {
      take(x, t.y0 + k, ring_samples, ring_vivid);
      take(x, t.y1 - k, ring_samples, ring_vivid);
    }
    for (std::int64_t y = t.y0; y <= t.y1; y += 2) {
      take(t.x0 + k, y, ring_samples, ring_vivid);
      take(t.x1 - k, y, ring_samples, ring_vivid);
    }
  }
  for (std::int64_t y = t.y0; y <= t.y1; y += 4) {
    for (std::int64_t x = t.x0; x <= t.x1; x += 4) take(x, y, grid_samples, grid_vivid);
  }
  const auto share = [](std::uint64_t vivid, std::uint64_t samples) {
    return samples == 0 ? 0.0 : static_cast<double>(vivid) / static_cast<double>(samples);
  };
  return std::max(share(ring_vivid, ring_samples), share(grid_vivid, grid_samples));
}

// One pass as the rules state it, on a frame of its own and a copy of it
// kept as the previous frame.
class PlainSpeakerPass {
 public:
  std::vector<std::string> judge(const RgbaFrame& frame, const CaptureWindow& window,
              const std::vector<Participant>& participants) {
    bool motion = false;
    if (previous_ && previous_->size() == frame.pixels.size()) {
      std::uint64_t changed = 0;
      for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
        const std::uint8_t* a = &frame.pixels[i];
        const std::uint8_t* b = &(*previous_)[i];
        const int sum = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
        changed += sum > 20 && is_vivid(a[0], a[1], a[2]);
      }
      motion = changed > 200;
    }
    previous_ = frame.pixels;
    const double sx = frame.width / window.width, sy = frame.height / window.height;
    const auto w = static_cast<std::int32_t>(frame.width), h = static_cast<std::int32_t>(frame.height);
    std::vector<std::string> speaking;
    for (const Participant& p : participants) {
      // The tests' rectangles stay well inside the 32-bit range.
      const double fx = (p.x - window.x) * sx, fy = (p.y - window.y) * sy;
      const TileRect tile{std::max(static_cast<std::int32_t>(fx), 0),
                          std::max(static_cast<std::int32_t>(fy), 0),
                          std::min(static_cast<std::int32_t>(fx + p.width * sx), w - 1),
                          std::min(static_cast<std::int32_t>(fy + p.height * sy), h - 1)};
      bool speaks = motion;
      if (!speaks && tile.x1 > tile.x0 && tile.y1 > tile.y0) {
        speaks = plain_tile_ratio(frame, tile) > kSpeakingRatio;
      }
      if (speaks) speaking.push_back(p.name);
    }
    return speaking;
  }

 private:
  std::optional<std::vector<std::uint8_t>> previous_;
};


}  // namespace dirudo::speakers
