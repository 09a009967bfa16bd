// Mixing the two tracks of a recording into the third.
#pragma once

#include <cstdint>
#include <vector>

namespace dirudo {

// Sums the tracks sample by sample (32-bit add, clamped to the 16-bit range;
// no scaling or averaging) for as long as both last, then continues with the
// rest of the longer track unchanged. The tracks are aligned by position only.
std::vector<std::int16_t> mix_tracks(const std::vector<std::int16_t>& others,
                                     const std::vector<std::int16_t>& self);

}  // namespace dirudo
