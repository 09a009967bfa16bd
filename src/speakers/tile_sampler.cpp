#include "speakers/tile_sampler.hpp"

#include <algorithm>

#include "speakers/pixel_rules.hpp"

namespace dirudo::speakers {

namespace {

void sample(Tally& tally, const std::uint8_t* p, std::size_t stride, std::int64_t count) {
  tally.samples += static_cast<std::uint64_t>(count);
  tally.vivid += pixel_rules::count_vivid(p, stride, count);
}

}  // namespace

// The positions start, start + step, ... up to `last` that lie in [0, size).
TileSampler::Run TileSampler::positions(std::int64_t start, std::int64_t last, std::int64_t step,
                                        std::int64_t size) {
  std::int64_t first = start;
  if (first < 0) first += (-first + step - 1) / step * step;
  const std::int64_t end = std::min(last, size - 1);
  if (first > end) return {};
  return {first, (end - first) / step + 1};
}

TileSampler::TileSampler(std::uint32_t width, std::span<const TileRect> tiles)
    : width_(width), rects_(tiles.begin(), tiles.end()) {
  const std::int64_t w = width;
  tiles_.reserve(tiles.size());
  for (const TileRect& t : tiles) {
    Tile tile{};
    tile.y0 = t.y0;
    tile.y1 = t.y1;
    tile.ring_row = positions(t.x0, t.x1, 2, w);
    tile.grid_row = positions(t.x0, t.x1, 4, w);
    // The eight ring columns on each side that lie in the frame, whether or
    // not they lie in the tile (a tile narrower than 16 pixels samples some
    // pixels twice, as its rows do).
    tile.left = positions(t.x0, std::int64_t{t.x0} + 7, 1, w);
    tile.right = positions(std::int64_t{t.x1} - 7, t.x1, 1, w);
    tiles_.push_back(tile);
  }
}

void TileSampler::sample_row(const std::uint8_t* row, std::int64_t y) {
  for (Tile& t : tiles_) {
    const std::int64_t from_top = y - t.y0, from_bottom = t.y1 - y;
    if (t.ring_row.count > 0) {
      const std::uint8_t* first = row + t.ring_row.first * 4;
      // One of the eight top rings and, independently, one of the eight
      // bottom rings may run along this row.
      if (from_top >= 0 && from_top < 8) sample(t.border, first, 8, t.ring_row.count);
      if (from_bottom >= 0 && from_bottom < 8) sample(t.border, first, 8, t.ring_row.count);
    }
    if (from_top < 0 || from_bottom < 0) continue;
    if (from_top % 2 == 0) {
      if (t.left.count > 0) sample(t.border, row + t.left.first * 4, 4, t.left.count);
      if (t.right.count > 0) sample(t.border, row + t.right.first * 4, 4, t.right.count);
    }
    if (from_top % 4 == 0 && t.grid_row.count > 0) {
      sample(t.interior, row + t.grid_row.first * 4, 16, t.grid_row.count);
    }
  }
}

double TileSampler::vivid_ratio(std::size_t tile) const {
  const Tile& t = tiles_[tile];
  return std::max(t.border.ratio(), t.interior.ratio());
}

}  // namespace dirudo::speakers
