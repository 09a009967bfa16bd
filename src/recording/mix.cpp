#include "recording/mix.hpp"

#include <algorithm>
#include <cstddef>

namespace dirudo {

std::vector<std::int16_t> mix_tracks(const std::vector<std::int16_t>& others,
                                     const std::vector<std::int16_t>& self) {
  // Starting from a copy of the longer track gives its tail for free and
  // allocates the result once.
  const bool others_longer = others.size() >= self.size();
  const std::vector<std::int16_t>& shorter = others_longer ? self : others;
  std::vector<std::int16_t> mixed = others_longer ? others : self;
  const std::size_t n = shorter.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::int32_t sum = std::int32_t{mixed[i]} + std::int32_t{shorter[i]};
    mixed[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(sum, -32768, 32767));
  }
  return mixed;
}

}  // namespace dirudo
