// The recording's three files straight from its collected tracks: each track
// copied block by block into the writer's buffer, and the mix made right
// there as it is written, so that finishing never holds a third track.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "recording/track.hpp"
#include "recording/wav_writer.hpp"

namespace dirudo {

// write_wav of the track's samples, through `buffer`.
std::error_code write_track_wav(const std::filesystem::path& path, const Track& track,
                                std::uint32_t sample_rate, WavWriteBuffer& buffer);

// write_wav of mix_tracks(others, self), never built whole, through `buffer`.
std::error_code write_mixed_wav(const std::filesystem::path& path, const Track& others,
                                const Track& self, std::uint32_t sample_rate,
                                WavWriteBuffer& buffer);

}  // namespace dirudo
