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

// Samples taken and how many of them were vivid.
struct Tally {
  std::uint64_t samples = 0;
  std::uint64_t vivid = 0;

  double ratio() const {
    return samples == 0 ? 0.0 : static_cast<double>(vivid) / static_cast<double>(samples);
  }
};

// The positions start, start + step, ... up to `last` that lie in [0, size),
// as the first such position and how many there are.
struct Run {
  std::int64_t first = 0;
  std::int64_t count = 0;
};

Run positions(std::int64_t start, std::int64_t last, std::int64_t step, std::int64_t size) {
  std::int64_t first = start;
  if (first < 0) first += (-first + step - 1) / step * step;
  const std::int64_t end = std::min(last, size - 1);
  if (first > end) return {};
  return {first, (end - first) / step + 1};
}

void sample_run(Tally& tally, const std::uint8_t* p, std::size_t stride, std::int64_t count) {
  tally.samples += static_cast<std::uint64_t>(count);
  tally.vivid += pixel_rules::count_vivid(p, stride, count);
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

// A frame's size and bytes, wherever the bytes are kept.
struct FrameView {
  std::uint32_t width = 0, height = 0;
  std::span<const std::uint8_t> pixels;
};

double vivid_ratio(const FrameView& frame, const TileRect& tile) {
  const auto width = static_cast<std::int64_t>(frame.width);
  if (width == 0) return 0.0;
  // Only rows the buffer really holds are read.
  const auto whole_rows = static_cast<std::int64_t>(frame.pixels.size() / 4 / frame.width);
  const std::int64_t height = std::min<std::int64_t>(frame.height, whole_rows);
  const std::uint8_t* data = frame.pixels.data();
  const auto row_bytes = static_cast<std::size_t>(width) * 4;
  const auto at = [&](std::int64_t px, std::int64_t py) {
    return data + static_cast<std::size_t>(py) * row_bytes + static_cast<std::size_t>(px) * 4;
  };
  const auto inside = [](std::int64_t v, std::int64_t size) { return v >= 0 && v < size; };
  const std::int64_t x0 = tile.x0, y0 = tile.y0, x1 = tile.x1, y1 = tile.y1;

  Tally border;
  const Run row_run = positions(x0, x1, 2, width);
  const Run column_run = positions(y0, y1, 2, height);
  for (std::int64_t k = 0; k < 8; ++k) {
    const std::int64_t top = y0 + k, bottom = y1 - k;
    if (row_run.count > 0) {
      if (inside(top, height)) sample_run(border, at(row_run.first, top), 8, row_run.count);
      if (inside(bottom, height)) sample_run(border, at(row_run.first, bottom), 8, row_run.count);
    }
    const std::int64_t left = x0 + k, right = x1 - k;
    if (column_run.count > 0) {
      if (inside(left, width)) {
        sample_run(border, at(left, column_run.first), 2 * row_bytes, column_run.count);
      }
      if (inside(right, width)) {
        sample_run(border, at(right, column_run.first), 2 * row_bytes, column_run.count);
      }
    }
  }

  Tally interior;
  const Run grid_columns = positions(x0, x1, 4, width);
  const Run grid_rows = positions(y0, y1, 4, height);
  if (grid_columns.count > 0) {
    for (std::int64_t r = 0; r < grid_rows.count; ++r) {
      sample_run(interior, at(grid_columns.first, grid_rows.first + 4 * r), 16,
                 grid_columns.count);
    }
  }
  return std::max(border.ratio(), interior.ratio());
}

// Holds a buffer borrowed from the frame store until the pass is done with
// it, however the pass ends.
class BorrowedFrame {
 public:
  BorrowedFrame() : buffer_(borrow_frame_buffer()) {}
  BorrowedFrame(const BorrowedFrame&) = delete;
  BorrowedFrame& operator=(const BorrowedFrame&) = delete;
  ~BorrowedFrame() {
    try {
      return_frame_buffer(buffer_);
    } catch (const support::FatalError&) {
      // The store's lock is broken: every later pass fails on it anyway.
    }
  }
  const FrameBuffer& buffer() const { return buffer_; }

 private:
  FrameBuffer buffer_;
};

}  // namespace

double tile_vivid_ratio(const RgbaFrame& frame, const TileRect& tile) {
  return vivid_ratio({frame.width, frame.height, frame.pixels}, tile);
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

  // The buffer is reused from pass to pass: its bytes are stale, and only
  // an image that does not write every byte needs it cleared.
  const BorrowedFrame borrowed;
  std::vector<std::uint8_t>& bytes = *borrowed.buffer();
  bytes.resize(std::size_t{w} * h * 4);
  if (!image->draws_every_byte()) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  if (!image->draw_rgba(bytes)) return {};
  image.reset();

  const bool motion = frame_motion_shared(borrowed.buffer());
  const FrameView frame{w, h, bytes};
  const double sx = w / window.width;
  const double sy = h / window.height;
  const std::int64_t last_column = std::int64_t{w} - 1;
  const std::int64_t last_row = std::int64_t{h} - 1;
  std::vector<std::string> speaking;
  for (const Participant& p : participants) {
    const double fx = (p.x - window.x) * sx;
    const double fy = (p.y - window.y) * sy;
    const double fw = p.width * sx;
    const double fh = p.height * sy;
    TileRect tile;
    tile.x0 = std::max(trunc_to_i32(fx), 0);
    tile.y0 = std::max(trunc_to_i32(fy), 0);
    tile.x1 = static_cast<std::int32_t>(std::min<std::int64_t>(trunc_to_i32(fx + fw), last_column));
    tile.y1 = static_cast<std::int32_t>(std::min<std::int64_t>(trunc_to_i32(fy + fh), last_row));
    bool speaks = motion;
    // A tile one pixel thin or less has too little to look at.
    if (!speaks && tile.x1 > tile.x0 && tile.y1 > tile.y0) {
      speaks = vivid_ratio(frame, tile) > kSpeakingRatio;
    }
    if (speaks) speaking.push_back(p.name);
  }
  return speaking;
}

}  // namespace dirudo::speakers
