#include "recording/mix.hpp"

#include <algorithm>
#include <cstddef>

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
  // Runs of a fixed length let the compiler vectorise the sum at -O2.
  constexpr std::size_t kLanes = 16;
  std::size_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t k = 0; k < kLanes; ++k) out[i + k] = mix_sample(longer[i + k], shorter[i + k]);
  }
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
