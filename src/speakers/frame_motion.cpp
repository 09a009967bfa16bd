// The motion half of the window image analysis: counting the vivid pixels
// that changed since the previous frame, and keeping that frame.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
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
// than this), so the body works on whole vectors of pixels with the
// compilers' vector extensions: every step is a byte-wise max, min, add or
// compare, and shifting the 32-bit pixel lanes right by 8 and 16 lines G and
// B up under R, so byte 0 of each lane ends up holding the whole answer.
// The kernel is written once for any vector width: 16 bytes is what every
// x86-64 has, 32 bytes is built for AVX2 and chosen at run time.
#if defined(__GNUC__)
#define DIRUDO_VECTOR_MOTION 1
#else
#define DIRUDO_VECTOR_MOTION 0
#endif

#if DIRUDO_VECTOR_MOTION
// GCC takes no vector size that depends on a template parameter.
template <std::size_t kBytes>
struct VectorTypes;
template <>
struct VectorTypes<16> {
  using U8 = std::uint8_t __attribute__((vector_size(16)));
  using U32 = std::uint32_t __attribute__((vector_size(16)));
  using U64 = std::uint64_t __attribute__((vector_size(16)));
};
template <>
struct VectorTypes<32> {
  using U8 = std::uint8_t __attribute__((vector_size(32)));
  using U32 = std::uint32_t __attribute__((vector_size(32)));
  using U64 = std::uint64_t __attribute__((vector_size(32)));
};

// The helpers below are always inlined into a function built for their
// width, so no 32-byte vector ever crosses a call: GCC's note that passing
// one without AVX changes the calling convention does not apply. (It is
// given at the end of the file, so it is turned off for the rest of it.)
#pragma GCC diagnostic ignored "-Wpsabi"
template <std::size_t kBytes>
struct Vectors {
  using U8 = typename VectorTypes<kBytes>::U8;
  using U32 = typename VectorTypes<kBytes>::U32;
  using U64 = typename VectorTypes<kBytes>::U64;
  static constexpr std::size_t kPixels = kBytes / 4;

  [[gnu::always_inline]] static U8 load(const std::uint8_t* p) {
    U8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }

  [[gnu::always_inline]] static U8 abs_diff(U8 a, U8 b) {
    return (a > b ? a : b) - (a < b ? a : b);
  }

  [[gnu::always_inline]] static U8 shifted(U8 v, unsigned bits) {
    return reinterpret_cast<U8>(reinterpret_cast<U32>(v) >> bits);
  }

  // 1 in the 32-bit lane of each pixel of `c` that is vivid and whose
  // component differences `diff` add up to more than 20.
  [[gnu::always_inline]] static U32 hits(U8 c, U8 diff) {
    const U8 cg = shifted(c, 8), cb = shifted(c, 16);
    U8 mx = c > cg ? c : cg;
    mx = mx > cb ? mx : cb;
    U8 mn = c < cg ? c : cg;
    mn = mn < cb ? mn : cb;
    // Capped at 21 each, the sum cannot wrap and is above 20 exactly when
    // the true sum is.
    const U8 capped = diff < 21 ? diff : 21;
    const U8 sum = capped + shifted(capped, 8) + shifted(capped, 16);
    const auto hit = (sum > pixel_rules::kChangedSum) & ((mx - mn) > pixel_rules::kVividRange) &
                     (mx > pixel_rules::kVividMax);
    return reinterpret_cast<U32>(hit) & 1u;
  }

  // With kCopy, also copies `cur` over `prev` in the same walk (a differing
  // slice is then written while it is in registers, not read again). Leaves
  // the last pixels that fill no four vectors to the caller.
  template <bool kCopy>
  [[gnu::always_inline]] static std::uint64_t count(const std::uint8_t* cur, std::uint8_t* prev,
                                                    std::size_t pixels, std::size_t& done) {
    constexpr std::size_t kStep = 4 * kPixels;
    // The R, G and B bytes of each pixel; alpha plays no part.
    U32 rgb_lanes;
    for (std::size_t k = 0; k < kPixels; ++k) rgb_lanes[k] = 0x00FFFFFFu;
    const auto rgb = reinterpret_cast<U8>(rgb_lanes);
    U32 lanes = {};
    std::size_t i = 0;
    for (; i + kStep <= pixels; i += kStep) {
      const std::uint8_t* c = cur + i * 4;
      std::uint8_t* p = prev + i * 4;
      const U8 c0 = load(c), c1 = load(c + kBytes), c2 = load(c + 2 * kBytes),
               c3 = load(c + 3 * kBytes);
      const U8 d0 = abs_diff(c0, load(p)), d1 = abs_diff(c1, load(p + kBytes));
      const U8 d2 = abs_diff(c2, load(p + 2 * kBytes)), d3 = abs_diff(c3, load(p + 3 * kBytes));
      // A sum above 20 needs some component to differ by 7 or more: pixels
      // without one (still frames with sensor or encoder noise) are passed
      // over before the vivid test.
      const U8 m01 = d0 > d1 ? d0 : d1, m23 = d2 > d3 ? d2 : d3;
      const U8 largest = (m01 > m23 ? m01 : m23) & rgb;
      const auto big = reinterpret_cast<U64>(largest > 6);
      if constexpr (kCopy) {
        std::memcpy(p, &c0, kBytes);
        std::memcpy(p + kBytes, &c1, kBytes);
        std::memcpy(p + 2 * kBytes, &c2, kBytes);
        std::memcpy(p + 3 * kBytes, &c3, kBytes);
      }
      std::uint64_t any = 0;
      for (std::size_t k = 0; k < kBytes / 8; ++k) any |= big[k];
      if (any == 0) continue;
      lanes += hits(c0, d0) + hits(c1, d1) + hits(c2, d2) + hits(c3, d3);
    }
    done = i;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < kPixels; ++k) total += lanes[k];
    return total;
  }
};

template <bool kCopy>
std::uint64_t count_vectors_16(const std::uint8_t* cur, std::uint8_t* prev, std::size_t pixels,
                               std::size_t& done) {
  return Vectors<16>::count<kCopy>(cur, prev, pixels, done);
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define DIRUDO_VECTOR_MOTION_AVX2 1
template <bool kCopy>
__attribute__((target("avx2"))) std::uint64_t count_vectors_32(const std::uint8_t* cur,
                                                               std::uint8_t* prev,
                                                               std::size_t pixels,
                                                               std::size_t& done) {
  return Vectors<32>::count<kCopy>(cur, prev, pixels, done);
}

bool has_avx2() {
  // The init makes the answer right also before static constructors ran.
  static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);
  return has;
}
#else
#define DIRUDO_VECTOR_MOTION_AVX2 0
#endif
#endif

// 0, or the one vector width a test asks for.
std::atomic<std::size_t> forced_vector_width{0};

template <bool kCopy>
std::uint64_t count_changed_vivid(const std::uint8_t* cur, std::uint8_t* prev,
                                  std::size_t pixels) {
  std::size_t i = 0;
  std::uint64_t count = 0;
#if DIRUDO_VECTOR_MOTION
  if constexpr (std::endian::native == std::endian::little) {
#if DIRUDO_VECTOR_MOTION_AVX2
    if (has_avx2() && forced_vector_width.load(std::memory_order_relaxed) != 16) {
      count = count_vectors_32<kCopy>(cur, prev, pixels, i);
    } else {
      count = count_vectors_16<kCopy>(cur, prev, pixels, i);
    }
#else
    count = count_vectors_16<kCopy>(cur, prev, pixels, i);
#endif
  }
#endif
  for (; i < pixels; ++i) {
    count += changed_vivid_at(cur + i * 4, prev + i * 4);
    if constexpr (kCopy) std::memcpy(prev + i * 4, cur + i * 4, 4);
  }
  return count;
}

// Frames are compared in slices small enough to stay in the first-level
// cache between the comparison, the count and the copy. A slice equal to its
// old bytes needs neither count nor copy; equal slices, the usual case for a
// meeting window, go at memcmp's speed.
constexpr std::size_t kSliceBytes = 4096;
static_assert(kSliceBytes % 4 == 0);
// A band read for the comparison: with the previous frame's same bytes it
// stays within the second-level cache until the tiles are sampled from it
// (16 and 32 KiB measured no faster).
constexpr std::size_t kBandBytes = 64 * 1024;

// Counts the changed vivid pixels of `cur` against `old`, `size` bytes each,
// until more than `enough` are counted; with kUpdate, also copies what
// differs into `old`, to the end. Returns the count.
template <bool kUpdate>
std::uint64_t count_changes(const std::uint8_t* cur, std::uint8_t* old, std::size_t size,
                            std::uint64_t enough) {
  std::uint64_t count = 0;
  for (std::size_t done = 0; done < size && (kUpdate || count <= enough);) {
    const std::size_t length = std::min(kSliceBytes, size - done);
    if (std::memcmp(cur + done, old + done, length) != 0) {
      if (count > enough) {
        if constexpr (kUpdate) std::memcpy(old + done, cur + done, length);
      } else {
        count += count_changed_vivid<kUpdate>(cur + done, old + done, length / 4);
        // The bytes of a last partial pixel, which no rule reads, are kept too.
        if constexpr (kUpdate) {
          const std::size_t whole = length / 4 * 4;
          std::memcpy(old + done + whole, cur + done + whole, length - whole);
        }
      }
    }
    done += length;
  }
  return count;
}

// Bands are whole rows, as many as fit kBandBytes, at least one.
std::size_t band_bytes_for(std::size_t row_bytes) {
  return row_bytes == 0 ? kBandBytes
                        : std::max<std::size_t>(1, kBandBytes / row_bytes) * row_bytes;
}

void sample_rows(TileSampler& sampler, const std::uint8_t* rows, std::size_t length,
                 std::size_t row_bytes, std::int64_t first_row) {
  for (std::size_t at = 0; at + row_bytes <= length; at += row_bytes, ++first_row) {
    sampler.sample_row(rows + at, first_row);
  }
}

// The bytes of a frame already in memory.
class BufferSource final : public FrameSource {
 public:
  explicit BufferSource(const std::uint8_t* bytes) : bytes_(bytes) {}
  const std::uint8_t* band(std::size_t offset, std::size_t, std::uint8_t*) const override {
    return bytes_ + offset;
  }
  void copy_band(std::size_t offset, std::size_t length, std::uint8_t* out) const override {
    std::memcpy(out, bytes_ + offset, length);
  }

 private:
  const std::uint8_t* bytes_;
};

// The previous frame, a band to draw into, and a buffer for images that
// draw only whole frames. The band and the previous frame are used only
// under the lock.
struct FrameStore {
  std::vector<std::uint8_t> previous;  // the last analysed frame; empty before the first
  std::uint64_t previous_id = 0;        // its image's content id; 0: none
  std::optional<TileSampler> samples;   // its tiles' samples, when taken in full
  std::vector<std::uint8_t> band;
  std::vector<std::uint8_t> spare;  // none while a pass has borrowed it
};

support::Guarded<FrameStore>& frame_store() {
  // Never destroyed: a speaker monitor may still be analysing at exit.
  static auto* const store = new support::Guarded<FrameStore>();
  return *store;
}

}  // namespace

// Keeps the samples of the frame just analysed while they are complete
// (no motion stopped the sampling), for a later pass over the same pixels.
// The copy reuses the kept one's memory.
void keep_samples(FrameStore& store, const TileSampler* sampler, bool motion) {
  if (sampler != nullptr && !motion) {
    store.samples = *sampler;
  } else {
    store.samples.reset();
  }
}

bool sample_previous_if_same(std::uint64_t content_id, std::size_t size, std::size_t row_bytes,
                             TileSampler* sampler) {
  if (content_id == 0) return false;
  auto store = frame_store().lock();
  if (store->previous_id != content_id || store->previous.size() != size) return false;
  if (sampler != nullptr && row_bytes != 0) {
    // The same pixels and the same tiles give the same samples: taken again
    // only when the tiles moved.
    if (store->samples && store->samples->same_tiles(*sampler)) {
      *sampler = *store->samples;
    } else {
      sample_rows(*sampler, store->previous.data(), size, row_bytes, 0);
      keep_samples(*store, sampler, false);
    }
  }
  return true;
}

bool frame_motion_of(const FrameSource& source, std::size_t size, std::size_t row_bytes,
                     TileSampler* sampler, std::uint64_t content_id) {
  if (row_bytes == 0) sampler = nullptr;
  const std::size_t band_bytes = band_bytes_for(row_bytes);
  auto store = frame_store().lock();
  store->previous_id = content_id;
  std::vector<std::uint8_t>& previous = store->previous;
  // Frames of another byte count are not compared: the new one is drawn
  // straight into the previous frame's place (resize keeps its memory when
  // it is large enough).
  const bool comparable = !previous.empty() && previous.size() == size;
  if (!comparable) previous.resize(size);
  if (store->band.size() < band_bytes) store->band.resize(band_bytes);
  std::uint8_t* const scratch = store->band.data();

  bool motion = false;
  std::uint64_t count = 0;
  std::int64_t row = 0;
  for (std::size_t offset = 0; offset < size; offset += band_bytes) {
    const std::size_t length = std::min(band_bytes, size - offset);
    const std::int64_t rows = row_bytes == 0 ? 0 : static_cast<std::int64_t>(length / row_bytes);
    std::uint8_t* const old = previous.data() + offset;
    if (!comparable || motion) {
      // Nothing to compare with, or the answer is known: only the copy is left.
      source.copy_band(offset, length, old);
      if (sampler != nullptr && !motion) sample_rows(*sampler, old, length, row_bytes, row);
    } else {
      const std::uint8_t* cur = source.band(offset, length, scratch);
      count += count_changes<true>(cur, old, length, kMotionPixels);
      motion = count > kMotionPixels;
      if (sampler != nullptr && !motion) sample_rows(*sampler, cur, length, row_bytes, row);
    }
    row += rows;
  }
  keep_samples(*store, sampler, motion);
  return motion;
}

bool frame_motion_adopting(std::vector<std::uint8_t>& frame, std::size_t row_bytes,
                           TileSampler* sampler, std::uint64_t content_id) {
  if (row_bytes == 0) sampler = nullptr;
  const std::size_t size = frame.size();
  const std::size_t band_bytes = band_bytes_for(row_bytes);
  auto store = frame_store().lock();
  store->previous_id = content_id;
  std::vector<std::uint8_t>& previous = store->previous;
  const bool comparable = !previous.empty() && previous.size() == size;
  bool motion = false;
  std::uint64_t count = 0;
  std::int64_t row = 0;
  // Past the threshold the answer is known, and with nothing to copy the
  // rest of the frame need not be read.
  for (std::size_t offset = 0; offset < size && !motion; offset += band_bytes) {
    const std::size_t length = std::min(band_bytes, size - offset);
    const std::uint8_t* cur = frame.data() + offset;
    if (comparable) {
      count += count_changes<false>(cur, previous.data() + offset, length, kMotionPixels);
      motion = count > kMotionPixels;
    }
    if (sampler != nullptr && !motion) sample_rows(*sampler, cur, length, row_bytes, row);
    if (row_bytes != 0) row += static_cast<std::int64_t>(length / row_bytes);
  }
  std::swap(frame, previous);
  keep_samples(*store, sampler, motion);
  return motion;
}

std::vector<std::uint8_t> borrow_frame_buffer() { return std::move(frame_store().lock()->spare); }

void return_frame_buffer(std::vector<std::uint8_t>&& buffer) {
  std::vector<std::uint8_t> left = std::move(buffer);
  {
    auto store = frame_store().lock();
    if (store->spare.capacity() < left.capacity()) std::swap(store->spare, left);
  }
  // Whichever is smaller is released after the lock.
}

bool frame_motion(const RgbaFrame& frame) {
  return frame_motion_of(BufferSource(frame.pixels.data()), frame.pixels.size(), 0, nullptr);
}

std::vector<std::size_t> motion_vector_widths_for_testing() {
#if DIRUDO_VECTOR_MOTION_AVX2
  if (has_avx2()) return {16, 32};
#endif
  return {16};
}

void use_motion_vector_width_for_testing(std::size_t bytes) {
  forced_vector_width.store(bytes, std::memory_order_relaxed);
}

void reset_previous_frame_for_testing() {
  std::vector<std::uint8_t> previous, band, spare;
  auto store = frame_store().lock();
  store->previous_id = 0;
  store->samples.reset();
  std::swap(store->previous, previous);
  std::swap(store->band, band);
  std::swap(store->spare, spare);
}

}  // namespace dirudo::speakers
