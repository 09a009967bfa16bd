// The motion half of the window image analysis: counting the vivid pixels
// that changed since the previous frame, and keeping that frame.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "speakers/frame_analysis.hpp"
#include "speakers/frame_store.hpp"
#include "speakers/pixel_rules.hpp"
#include "speakers/tile_sampler.hpp"
#include "support/breakable_lock.hpp"

namespace dirudo::speakers {

namespace {

inline unsigned abs_diff(unsigned a, unsigned b) { return a > b ? a - b : b - a; }

inline unsigned changed_vivid_at(const std::uint8_t* cur, const std::uint8_t* prev) {
  const unsigned sum =
      abs_diff(cur[0], prev[0]) + abs_diff(cur[1], prev[1]) + abs_diff(cur[2], prev[2]);
  return static_cast<unsigned>(sum > pixel_rules::kChangedSum) & pixel_rules::vivid_at(cur);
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
  const auto hit = (sum > pixel_rules::kChangedSum) & ((mx - mn) > pixel_rules::kVividRange) & (mx > pixel_rules::kVividMax);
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


// Frames are compared in slices small enough to stay in the first-level
// cache between the comparison and the count (and the copy, where there is
// one). A slice equal to its old bytes needs neither; equal slices, the usual
// case for a meeting window, go at memcmp's speed.
constexpr std::size_t kSliceBytes = 4096;
static_assert(kSliceBytes % 4 == 0);

// The changed vivid pixels of `cur` against `old`, `size` bytes each,
// counted until there are more than `enough`.
std::uint64_t count_changes(const std::uint8_t* cur, const std::uint8_t* old, std::size_t size,
                            std::uint64_t enough) {
  std::uint64_t count = 0;
  for (std::size_t done = 0; done < size && count <= enough;) {
    const std::size_t length = std::min(kSliceBytes, size - done);
    if (std::memcmp(cur + done, old + done, length) != 0) {
      count += count_changed_vivid(cur + done, old + done, length / 4);
    }
    done += length;
  }
  return count;
}

// Compares `cur` with `old` (when there is one) row by row, `size` bytes of
// rows of `row_bytes` each, and hands each row to `sampler` right after its
// comparison. Stops once more than `enough` changed vivid pixels are
// counted, and returns the count.
std::uint64_t compare_and_sample(const std::uint8_t* cur, const std::uint8_t* old, std::size_t size,
                                 std::size_t row_bytes, std::uint64_t enough,
                                 TileSampler& sampler) {
  std::uint64_t count = 0;
  std::int64_t y = 0;
  for (std::size_t start = 0; row_bytes > 0 && size - start >= row_bytes; start += row_bytes, ++y) {
    if (old != nullptr) {
      count += count_changes(cur + start, old + start, row_bytes,
                             std::numeric_limits<std::uint64_t>::max());
      if (count > enough) break;
    }
    sampler.sample_row(cur + start, y);
  }
  return count;
}

// The previous frame, and a buffer for the next draw. Every copy and release
// of a buffer the store has handed out happens under its lock, so that
// use_count() read there tells exactly whether anybody else still reads one.
struct FrameStore {
  FrameBuffer previous;  // the last analysed frame; none before the first
  FrameBuffer spare;     // held by nobody else
};

support::Guarded<FrameStore>& frame_store() {
  // Never destroyed: a speaker monitor may still be analysing at exit.
  static auto* const store = new support::Guarded<FrameStore>();
  return *store;
}

// Makes `left` the store's spare when nobody else holds it and there is none
// yet; otherwise ends the hold of `left` where that must happen under the
// lock. What is left in `left` is held by nobody else and may be released
// after the lock.
void keep_or_drop(FrameStore& store, FrameBuffer& left) {
  if (!left) return;
  if (left.use_count() > 1) {
    left.reset();
  } else if (!store.spare) {
    store.spare = std::move(left);
  }
}

}  // namespace

FrameBuffer borrow_frame_buffer() {
  FrameBuffer buffer = std::move(frame_store().lock()->spare);
  if (!buffer) buffer = std::make_shared<std::vector<std::uint8_t>>();
  return buffer;
}

bool frame_motion_shared(const FrameBuffer& frame, std::size_t row_bytes, TileSampler& sampler) {
  FrameBuffer left;
  bool motion = false;
  {
    auto store = frame_store().lock();
    const FrameBuffer& previous = store->previous;
    const bool comparable = previous && previous->size() == frame->size();
    // Past the threshold the answer is known, and with nothing to copy
    // the rest of the frame need not be read.
    motion = compare_and_sample(frame->data(), comparable ? previous->data() : nullptr,
                                frame->size(), row_bytes, kMotionPixels, sampler) > kMotionPixels;
    left = std::exchange(store->previous, frame);
    keep_or_drop(*store, left);
  }
  return motion;
}

void return_frame_buffer(FrameBuffer& buffer) {
  FrameBuffer left = std::move(buffer);
  auto store = frame_store().lock();
  keep_or_drop(*store, left);
}

bool frame_motion(const RgbaFrame& frame) {
  const std::vector<std::uint8_t>& bytes = frame.pixels;
  FrameBuffer left;
  auto store = frame_store().lock();
  FrameBuffer& previous = store->previous;
  if (!previous || previous.use_count() > 1) {
    // None yet, or a pass still reads it: the frame goes to a buffer of its
    // own.
    const bool motion =
        previous && previous->size() == bytes.size() &&
        count_changes(bytes.data(), previous->data(), bytes.size(), kMotionPixels) > kMotionPixels;
    FrameBuffer copy = std::move(store->spare);
    if (!copy) copy = std::make_shared<std::vector<std::uint8_t>>();
    copy->assign(bytes.begin(), bytes.end());
    left = std::exchange(previous, std::move(copy));
    keep_or_drop(*store, left);
    return motion;
  }
  std::vector<std::uint8_t>& old = *previous;
  if (old.size() != bytes.size()) {
    // The window's pixel count changed: nothing to compare with. assign
    // keeps the buffer when it is large enough.
    old.assign(bytes.begin(), bytes.end());
    return false;
  }
  // Compared and copied in one walk: only slices that differ are counted
  // and copied, and past the threshold the rest is only copied.
  const std::uint8_t* cur = bytes.data();
  std::uint8_t* dst = old.data();
  const std::size_t size = bytes.size();
  std::uint64_t count = 0;
  std::size_t done = 0;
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
  auto store = frame_store().lock();
  store->previous.reset();
  store->spare.reset();
}

}  // namespace dirudo::speakers
