// The per-pixel rules shared by the motion count and the tile sampling.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dirudo::speakers::pixel_rules {

// A pixel changed when its R, G and B differences add up to more than this.
inline constexpr unsigned kChangedSum = 20;
// A pixel is vivid when max - min of R, G, B is above kVividRange and max is
// above kVividMax.
inline constexpr unsigned kVividRange = 35;
inline constexpr unsigned kVividMax = 40;

// 1 when the RGBA pixel at `p` is vivid, else 0.
inline unsigned vivid_at(const std::uint8_t* p) {
  const unsigned r = p[0], g = p[1], b = p[2];
  const unsigned mx = std::max(r, std::max(g, b));
  const unsigned mn = std::min(r, std::min(g, b));
  return static_cast<unsigned>(mx - mn > kVividRange) & static_cast<unsigned>(mx > kVividMax);
}

// How many of the `count` pixels at p, p + stride, p + 2 * stride, ... are
// vivid. The tile samples are spread out, so the compilers cannot vectorise
// the plain loop; four samples at a time go into one 16-byte vector, where
// shifting the 32-bit pixel lanes right by 8 and 16 lines G and B up under R
// and byte 0 of each lane ends up holding the answer.
inline std::uint64_t count_vivid(const std::uint8_t* p, std::size_t stride, std::int64_t count) {
  std::uint64_t vivid = 0;
  std::int64_t i = 0;
#if defined(__GNUC__)
  if constexpr (std::endian::native == std::endian::little) {
    using U8x16 = std::uint8_t __attribute__((vector_size(16)));
    using U32x4 = std::uint32_t __attribute__((vector_size(16)));
    const auto pixel = [](const std::uint8_t* at) {
      std::uint32_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    };
    U32x4 lanes = {0, 0, 0, 0};
    for (; i + 4 <= count; i += 4, p += 4 * stride) {
      const U32x4 px = {pixel(p), pixel(p + stride), pixel(p + 2 * stride), pixel(p + 3 * stride)};
      const auto c = reinterpret_cast<U8x16>(px);
      const auto cg = reinterpret_cast<U8x16>(px >> 8);
      const auto cb = reinterpret_cast<U8x16>(px >> 16);
      U8x16 mx = c > cg ? c : cg;
      mx = mx > cb ? mx : cb;
      U8x16 mn = c < cg ? c : cg;
      mn = mn < cb ? mn : cb;
      const auto hit = ((mx - mn) > kVividRange) & (mx > kVividMax);
      lanes += reinterpret_cast<U32x4>(hit) & 1u;
    }
    vivid = std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  }
#endif
  for (; i < count; ++i, p += stride) vivid += vivid_at(p);
  return vivid;
}

}  // namespace dirudo::speakers::pixel_rules
