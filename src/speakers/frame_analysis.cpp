#include "speakers/frame_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

#include "detection/text.hpp"
#include "speakers/bounded_text.hpp"
#include "speakers/frame_store.hpp"
#include "speakers/pixel_rules.hpp"
#include "speakers/tile_sampler.hpp"
#include "support/fatal.hpp"

namespace dirudo::speakers {

namespace {

using pixel_rules::vivid_at;
using platform::RawWindow;

// ---- the window list, read the way the analysed window needs it ----------

std::int32_t number_or_zero(const platform::Field<std::int32_t>& f) {
  return f.is_ok() ? f.value : 0;
}
double number_or_zero(const platform::Field<double>& f) { return f.is_ok() ? f.value : 0.0; }

// A window has no bounds when none of the four fields is there; a field
// missing from bounds that exist reads as 0.
bool has_bounds(const RawWindow& w) {
  const auto missing = [](const platform::Field<double>& f) {
    return f.status == platform::ReadStatus::Missing;
  };
  return !(missing(w.x) && missing(w.y) && missing(w.width) && missing(w.height));
}

bool owner_matches(const RawWindow& w, std::string_view lowered_query) {
  const std::optional<std::string> owner = bounded_text(w.owner_name);
  if (!owner) return lowered_query.empty();
  return detection::to_lower(*owner).find(lowered_query) != std::string::npos;
}

// trunc toward zero into 32 bits, saturating at both ends; NaN gives 0.
std::int32_t trunc_to_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

// ---- choosing the window ----------------------------------------------------

bool is_non_meeting_title(const std::optional<std::string>& title) {
  if (!title || title->empty()) return true;
  if (*title == kNonMeetingTitle) return true;
  return std::any_of(kNonMeetingPrefixes.begin(), kNonMeetingPrefixes.end(),
                     [&](std::string_view prefix) { return title->starts_with(prefix); });
}

std::optional<CaptureWindow> find_capture_window(platform::Platform& platform,
                                                 std::string_view owner) {
  platform::Windows& windows = platform.windows();
  const auto list = windows.copy_window_list(platform::WindowListOption::All);
  if (!list) return std::nullopt;
  const std::string query = detection::to_lower(owner);
  std::optional<CaptureWindow> preferred;
  std::optional<CaptureWindow> largest;
  for (const RawWindow& w : *list) {
    if (number_or_zero(w.layer) != 0) continue;
    if (!owner_matches(w, query)) continue;
    const std::int32_t number = number_or_zero(w.number);
    if (number == 0) continue;
    if (!has_bounds(w)) continue;
    const CaptureWindow candidate{number, number_or_zero(w.x), number_or_zero(w.y),
                                  number_or_zero(w.width), number_or_zero(w.height)};
    // Written as "not at least" so that a NaN side is refused too, rather
    // than slipping past the size test and spoiling the area comparison.
    if (!(candidate.width >= kMinCaptureSide) || !(candidate.height >= kMinCaptureSide)) continue;
    const bool non_meeting = is_non_meeting_title(bounded_text(w.name));
    // Some windows list fine but cannot be captured (another space, being
    // torn down); only windows with an image are worth analysing.
    if (!windows.capture_window_image(number)) continue;
    if (!preferred && !non_meeting) preferred = candidate;
    if (!largest || candidate.width * candidate.height > largest->width * largest->height) {
      largest = candidate;
    }
  }
  return preferred ? preferred : largest;
}

// ---- judging the tiles ------------------------------------------------------

bool is_vivid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t pixel[3] = {r, g, b};
  return vivid_at(pixel) != 0;
}

namespace {

constexpr std::size_t kNoTile = std::numeric_limits<std::size_t>::max();

// An image that gives bands of rows, read a band at a time. Its rows need
// not be RGBA: the motion and vividness rules treat red, green and blue
// alike and ignore alpha, so any order of the colours gives their answers.
class ImageRows final : public FrameSource {
 public:
  ImageRows(const platform::WindowImage& image, std::size_t row_bytes)
      : image_(image), row_bytes_(row_bytes) {}
  const std::uint8_t* band(std::size_t offset, std::size_t length,
                           std::uint8_t* scratch) const override {
    return image_.colour_rows(static_cast<std::uint32_t>(offset / row_bytes_),
                              static_cast<std::uint32_t>(length / row_bytes_),
                              std::span(scratch, length));
  }
  void copy_band(std::size_t offset, std::size_t length, std::uint8_t* out) const override {
    const std::uint8_t* rows = band(offset, length, out);
    if (rows != out) std::memcpy(out, rows, length);
  }

 private:
  const platform::WindowImage& image_;
  std::size_t row_bytes_;
};

// Holds a buffer borrowed for a whole-frame draw until the pass is done with
// it, however the pass ends.
class BorrowedFrame {
 public:
  BorrowedFrame() : buffer_(borrow_frame_buffer()) {}
  BorrowedFrame(const BorrowedFrame&) = delete;
  BorrowedFrame& operator=(const BorrowedFrame&) = delete;
  ~BorrowedFrame() {
    try {
      return_frame_buffer(std::move(buffer_));
    } catch (const support::FatalError&) {
      // The store's lock is broken: every later pass fails on it anyway.
    }
  }
  std::vector<std::uint8_t>& bytes() { return buffer_; }

 private:
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

double tile_vivid_ratio(const RgbaFrame& frame, const TileRect& tile) {
  if (frame.width == 0) return 0.0;
  // Only rows the buffer really holds are read.
  const std::size_t row_bytes = std::size_t{frame.width} * 4;
  const auto rows = std::min<std::int64_t>(frame.height, frame.pixels.size() / row_bytes);
  TileSampler sampler(frame.width, std::span(&tile, 1));
  // The rows the rings and the grid can reach.
  const std::int64_t first = std::max<std::int64_t>(std::min<std::int64_t>(tile.y0, std::int64_t{tile.y1} - 7), 0);
  const std::int64_t last =
      std::min<std::int64_t>(std::max<std::int64_t>(tile.y1, std::int64_t{tile.y0} + 7), rows - 1);
  for (std::int64_t y = first; y <= last; ++y) {
    sampler.sample_row(frame.pixels.data() + static_cast<std::size_t>(y) * row_bytes, y);
  }
  return sampler.vivid_ratio(0);
}

std::vector<std::string> judge_speakers(platform::Platform& platform, const CaptureWindow& window,
                                        const std::vector<Participant>& participants) {
  std::unique_ptr<platform::WindowImage> image =
      platform.windows().capture_window_image(window.number);
  if (!image) return {};
  const std::uint32_t w = image->width();
  const std::uint32_t h = image->height();
  if (w == 0 || h == 0) return {};
  constexpr auto kMaxBytes = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (std::uint64_t{w} > kMaxBytes / 4 / h) support::fatal(support::kOutOfMemoryText);

  const double sx = w / window.width;
  const double sy = h / window.height;
  const std::int64_t last_column = std::int64_t{w} - 1;
  const std::int64_t last_row = std::int64_t{h} - 1;
  // The tiles worth sampling: a tile one pixel thin or less has too little
  // to look at, and speaks on motion alone.
  std::vector<TileRect> tiles;
  std::vector<std::size_t> tile_of(participants.size(), kNoTile);
  for (std::size_t i = 0; i < participants.size(); ++i) {
    const Participant& p = participants[i];
    const double fx = (p.x - window.x) * sx;
    const double fy = (p.y - window.y) * sy;
    const double fw = p.width * sx;
    const double fh = p.height * sy;
    TileRect tile;
    tile.x0 = std::max(trunc_to_i32(fx), 0);
    tile.y0 = std::max(trunc_to_i32(fy), 0);
    tile.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(trunc_to_i32(fx + fw), last_column));
    tile.y1 = static_cast<std::int32_t>(std::min<std::int64_t>(trunc_to_i32(fy + fh), last_row));
    if (tile.x1 > tile.x0 && tile.y1 > tile.y0) {
      tile_of[i] = tiles.size();
      tiles.push_back(tile);
    }
  }

  // The motion check hands the tiles each row it compares: one walk over
  // the frame for both. An image that gives bands of rows is read during
  // that walk; one that draws only whole is drawn first into a buffer reused
  // from pass to pass (whose stale bytes need clearing only when the image
  // may leave some unwritten), which then becomes the previous frame.
  TileSampler sampler(w, tiles);
  const std::size_t row_bytes = std::size_t{w} * 4;
  const std::size_t size = row_bytes * h;
  bool motion = false;
  const std::uint64_t content_id = image->content_id();
  if (sample_previous_if_same(content_id, size, row_bytes, &sampler)) {
    // The very pixels the previous frame holds: nothing to read or compare.
  } else if (image->draws_rows()) {
    motion = frame_motion_of(ImageRows(*image, row_bytes), size, row_bytes, &sampler, content_id);
  } else {
    BorrowedFrame borrowed;
    std::vector<std::uint8_t>& bytes = borrowed.bytes();
    bytes.resize(size);
    if (!image->draws_every_byte()) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (!image->draw_rgba(bytes)) return {};
    motion = frame_motion_adopting(bytes, row_bytes, &sampler, content_id);
  }
  image.reset();
  std::vector<std::string> speaking;
  for (std::size_t i = 0; i < participants.size(); ++i) {
    const bool speaks =
        motion || (tile_of[i] != kNoTile && sampler.vivid_ratio(tile_of[i]) > kSpeakingRatio);
    if (speaks) speaking.push_back(participants[i].name);
  }
  return speaking;
}

}  // namespace dirudo::speakers
