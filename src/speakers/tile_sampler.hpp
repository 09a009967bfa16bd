// The tiles' vivid shares, sampled one frame row at a time: the speaker pass
// hands each row over while the motion check has just read it, so the frame
// is walked once for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "speakers/frame_analysis.hpp"

namespace dirudo::speakers {

// Samples taken and how many of them were vivid.
struct Tally {
  std::uint64_t samples = 0;
  std::uint64_t vivid = 0;

  double ratio() const {
    return samples == 0 ? 0.0 : static_cast<double>(vivid) / static_cast<double>(samples);
  }
};

// Takes the samples tile_vivid_ratio describes from rows handed over in any
// order; the ratios are complete once every row of the frame that a tile
// reaches has been handed over.
class TileSampler {
 public:
  // Tiles may reach outside the frame, whose rows are `width` pixels.
  TileSampler(std::uint32_t width, std::span<const TileRect> tiles);

  // The samples of row `y` of the frame, whose width * 4 bytes start at
  // `row`.
  void sample_row(const std::uint8_t* row, std::int64_t y);

  // The larger of the tile's ring and grid shares.
  double vivid_ratio(std::size_t tile) const;

  // Whether `other` samples the same tiles of frames of the same width.
  bool same_tiles(const TileSampler& other) const {
    return width_ == other.width_ && rects_ == other.rects_;
  }

 private:
  // Positions first, first + step, ... of a row or column, `count` of them.
  struct Run {
    std::int64_t first = 0;
    std::int64_t count = 0;
  };
  struct Tile {
    std::int64_t y0, y1;
    Run ring_row;     // every second pixel of a ring row
    Run grid_row;     // every fourth pixel of a grid row
    Run left, right;  // the column rings' pixels, contiguous, on every second row
    Tally border, interior;
  };
  static Run positions(std::int64_t start, std::int64_t last, std::int64_t step, std::int64_t size);

  std::uint32_t width_;
  std::vector<TileRect> rects_;
  std::vector<Tile> tiles_;
};

}  // namespace dirudo::speakers
