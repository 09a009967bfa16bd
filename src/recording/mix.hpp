// Mixing the two tracks of a recording into the third.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dirudo {

// Sums the runs sample by sample (32-bit add, clamped to the 16-bit range;
// no scaling or averaging) for as long as both last, then continues with the
// rest of the longer run unchanged. The runs are aligned by position only.
// `out` has the length of the longer run.
void mix_into(std::span<const std::int16_t> others, std::span<const std::int16_t> self,
              std::span<std::int16_t> out);

// The same over two whole tracks, into a new one.
std::vector<std::int16_t> mix_tracks(std::span<const std::int16_t> others,
                                     std::span<const std::int16_t> self);

}  // namespace dirudo
