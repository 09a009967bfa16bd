#include "recording/mix.hpp"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dirudo {

namespace {

std::int16_t mix_sample(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(std::int32_t{a} + b, -32768, 32767));
}

}  // namespace

void mix_into(std::span<const std::int16_t> others, std::span<const std::int16_t> self,
              std::span<std::int16_t> out) {
  const std::span<const std::int16_t> longer = others.size() >= self.size() ? others : self;
  const std::span<const std::int16_t> shorter = others.size() >= self.size() ? self : others;
  const std::size_t n = shorter.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  // A saturating add is exactly the clamped sum; GCC does not vectorise the
  // scalar form at -O2, and the mix is most of finishing's CPU.
  for (; i + 8 <= n; i += 8) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(longer.data() + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shorter.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), _mm_adds_epi16(a, b));
  }
#endif
  for (; i < n; ++i) out[i] = mix_sample(longer[i], shorter[i]);
  std::copy(longer.begin() + static_cast<std::ptrdiff_t>(n), longer.end(),
            out.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<std::int16_t> mix_tracks(std::span<const std::int16_t> others,
                                     std::span<const std::int16_t> self) {
  std::vector<std::int16_t> mixed(std::max(others.size(), self.size()));
  mix_into(others, self, mixed);
  return mixed;
}

}  // namespace dirudo
