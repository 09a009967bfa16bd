#include "speakers/frame_analysis.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>

#include "detection/text.hpp"
#include "speakers/bounded_text.hpp"
#include "support/breakable_lock.hpp"
#include "support/fatal.hpp"

namespace dirudo::speakers {

namespace {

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

// ---- pixels -----------------------------------------------------------------

constexpr unsigned kChangedSum = 20;
constexpr unsigned kVividRange = 35;
constexpr unsigned kVividMax = 40;

inline unsigned vivid_at(const std::uint8_t* p) {
  const unsigned r = p[0], g = p[1], b = p[2];
  const unsigned mx = std::max(r, std::max(g, b));
  const unsigned mn = std::min(r, std::min(g, b));
  return static_cast<unsigned>(mx - mn > kVividRange) & static_cast<unsigned>(mx > kVividMax);
}

inline unsigned abs_diff(unsigned a, unsigned b) { return a > b ? a - b : b - a; }

inline unsigned changed_vivid_at(const std::uint8_t* cur, const std::uint8_t* prev) {
  const unsigned sum =
      abs_diff(cur[0], prev[0]) + abs_diff(cur[1], prev[1]) + abs_diff(cur[2], prev[2]);
  return static_cast<unsigned>(sum > kChangedSum) & vivid_at(cur);
}

// Counts the changed vivid pixels among `pixels` pixels. GCC 12 at -O2 does
// not vectorise the per-pixel loop over interleaved RGBA (it ran ~9x slower
// than this), so the body works on four pixels per 16-byte vector with the
// compilers' vector extensions: every step is a byte-wise max, min, add or
// compare, and shifting the 32-bit pixel lanes right by 8 and 16 lines G and
// B up under R, so byte 0 of each lane ends up holding the whole answer.
#if defined(__GNUC__)
#define DIRUDO_VECTOR_MOTION 1
#else
#define DIRUDO_VECTOR_MOTION 0
#endif

#if DIRUDO_VECTOR_MOTION
using U8x16 = std::uint8_t __attribute__((vector_size(16)));
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using U64x2 = std::uint64_t __attribute__((vector_size(16)));

inline U8x16 load16(const std::uint8_t* p) {
  U8x16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline U8x16 abs_diff16(U8x16 a, U8x16 b) { return (a > b ? a : b) - (a < b ? a : b); }

// 1 in the 32-bit lane of each of the four pixels of `c` that is vivid and
// whose component differences `diff` add up to more than 20.
inline U32x4 hits4(U8x16 c, U8x16 diff) {
  const auto cg = reinterpret_cast<U8x16>(reinterpret_cast<U32x4>(c) >> 8);
  const auto cb = reinterpret_cast<U8x16>(reinterpret_cast<U32x4>(c) >> 16);
  U8x16 mx = c > cg ? c : cg;
  mx = mx > cb ? mx : cb;
  U8x16 mn = c < cg ? c : cg;
  mn = mn < cb ? mn : cb;
  // Capped at 21 each, the sum cannot wrap and is above 20 exactly when the
  // true sum is.
  const U8x16 capped = diff < 21 ? diff : 21;
  const U8x16 sum = capped + reinterpret_cast<U8x16>(reinterpret_cast<U32x4>(capped) >> 8) +
                    reinterpret_cast<U8x16>(reinterpret_cast<U32x4>(capped) >> 16);
  const auto hit = (sum > kChangedSum) & ((mx - mn) > kVividRange) & (mx > kVividMax);
  return reinterpret_cast<U32x4>(hit) & 1u;
}
#endif

std::uint64_t count_changed_vivid(const std::uint8_t* cur, const std::uint8_t* prev,
                                  std::size_t pixels) {
  std::size_t i = 0;
  std::uint64_t count = 0;
#if DIRUDO_VECTOR_MOTION
  if constexpr (std::endian::native == std::endian::little) {
    // The R, G and B bytes of each pixel; alpha plays no part.
    const auto rgb = reinterpret_cast<U8x16>(U32x4{0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu});
    U32x4 lanes = {0, 0, 0, 0};
    for (; i + 16 <= pixels; i += 16) {
      const std::uint8_t* c = cur + i * 4;
      const std::uint8_t* p = prev + i * 4;
      const U8x16 c0 = load16(c), c1 = load16(c + 16), c2 = load16(c + 32), c3 = load16(c + 48);
      const U8x16 d0 = abs_diff16(c0, load16(p)), d1 = abs_diff16(c1, load16(p + 16));
      const U8x16 d2 = abs_diff16(c2, load16(p + 32)), d3 = abs_diff16(c3, load16(p + 48));
      // A sum above 20 needs some component to differ by 7 or more: sixteen
      // pixels without one (still frames with sensor or encoder noise) are
      // passed over before the vivid test.
      const U8x16 largest = ((d0 > d1 ? d0 : d1) > (d2 > d3 ? d2 : d3) ? (d0 > d1 ? d0 : d1)
                                                                        : (d2 > d3 ? d2 : d3)) &
                            rgb;
      const auto big = reinterpret_cast<U64x2>(largest > 6);
      if ((big[0] | big[1]) == 0) continue;
      lanes += hits4(c0, d0) + hits4(c1, d1) + hits4(c2, d2) + hits4(c3, d3);
    }
    count = std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i < pixels; ++i) count += changed_vivid_at(cur + i * 4, prev + i * 4);
  return count;
}

// The frame is compared and copied in slices small enough to stay in the
// first-level cache between the two steps. A slice equal to its old bytes
// needs neither the count nor the copy.
constexpr std::size_t kSliceBytes = 4096;
static_assert(kSliceBytes % 4 == 0);

support::Guarded<std::vector<std::uint8_t>>& previous_frame() {
  // Never destroyed: a speaker monitor may still be analysing at exit.
  static auto* const frame = new support::Guarded<std::vector<std::uint8_t>>();
  return *frame;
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
  std::uint64_t vivid = 0;
  for (std::int64_t i = 0; i < count; ++i, p += stride) vivid += vivid_at(p);
  tally.samples += static_cast<std::uint64_t>(count);
  tally.vivid += vivid;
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

bool frame_motion(const RgbaFrame& frame) {
  const std::vector<std::uint8_t>& bytes = frame.pixels;
  auto previous = previous_frame().lock();
  std::vector<std::uint8_t>& old = *previous;
  if (old.size() != bytes.size()) {
    // First analysis, or the window's pixel count changed: nothing to
    // compare with. assign keeps the buffer when it is large enough.
    old.assign(bytes.begin(), bytes.end());
    return false;
  }
  const std::uint8_t* cur = bytes.data();
  std::uint8_t* dst = old.data();
  const std::size_t size = bytes.size();
  std::uint64_t count = 0;
  std::size_t done = 0;
  // Past the threshold the answer is known and the rest is only copied.
  while (done < size && count <= kMotionPixels) {
    const std::size_t length = std::min(kSliceBytes, size - done);
    if (std::memcmp(cur + done, dst + done, length) != 0) {
      count += count_changed_vivid(cur + done, dst + done, length / 4);
      std::memcpy(dst + done, cur + done, length);
    }
    done += length;
  }
  if (done < size) std::memcpy(dst + done, cur + done, size - done);
  return count > kMotionPixels;
}

void reset_previous_frame_for_testing() {
  auto previous = previous_frame().lock();
  std::vector<std::uint8_t>().swap(*previous);
}

double tile_vivid_ratio(const RgbaFrame& frame, const TileRect& tile) {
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

  RgbaFrame frame{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  if (!image->draw_rgba(frame.pixels)) return {};
  image.reset();

  const bool motion = frame_motion(frame);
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
      speaks = tile_vivid_ratio(frame, tile) > kSpeakingRatio;
    }
    if (speaks) speaking.push_back(p.name);
  }
  return speaking;
}

}  // namespace dirudo::speakers
