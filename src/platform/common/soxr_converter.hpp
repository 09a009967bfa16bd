// The backends' audio converter, over libsoxr: interleaved float or 16-bit
// signed input of any channel count, averaged to mono and resampled to 16-bit
// mono at the target rate.
#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace dirudo::platform {

// Null when either format is not one it converts: `from` must be packed
// interleaved linear PCM, 32-bit float or 16-bit signed, at a rate above 0;
// `to` 16-bit signed mono linear PCM at a rate above 0.
std::unique_ptr<AudioConverter> make_soxr_converter(const StreamFormat& from, const StreamFormat& to);

}  // namespace dirudo::platform
