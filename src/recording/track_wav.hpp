// The recording's three files straight from its collected tracks: each track
// block by block as it lies in memory, and the mix made one block at a time
// as it is written, so that finishing never holds a third track.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "recording/track.hpp"

namespace dirudo {

// write_wav of the track's samples.
std::error_code write_track_wav(const std::filesystem::path& path, const Track& track,
                                std::uint32_t sample_rate);

// write_wav of mix_tracks(others, self), never built whole.
std::error_code write_mixed_wav(const std::filesystem::path& path, const Track& others,
                                const Track& self, std::uint32_t sample_rate);

}  // namespace dirudo
