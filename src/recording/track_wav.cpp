#include "recording/track_wav.hpp"

#include <algorithm>
#include <memory>
#include <span>

#include "recording/mix.hpp"
#include "recording/wav_writer.hpp"

namespace dirudo {

std::error_code write_track_wav(const std::filesystem::path& path, const Track& track,
                                std::uint32_t sample_rate) {
  std::size_t next = 0;
  return write_wav(path, track.size(), sample_rate, [&] { return track.block(next++); });
}

std::error_code write_mixed_wav(const std::filesystem::path& path, const Track& others,
                                const Track& self, std::uint32_t sample_rate) {
  // Both tracks' blocks start at the same positions, so block i of the mix
  // is the mix of their blocks i. Allocated before the file exists, so
  // running out of memory leaves no file.
  const auto block = std::make_unique_for_overwrite<std::int16_t[]>(Track::kBlockSamples);
  std::size_t next = 0;
  return write_wav(path, std::max(others.size(), self.size()), sample_rate, [&] {
    const auto a = others.block(next);
    const auto b = self.block(next);
    ++next;
    const std::span<std::int16_t> mixed(block.get(), std::max(a.size(), b.size()));
    mix_into(a, b, mixed);
    return std::span<const std::int16_t>(mixed);
  });
}

}  // namespace dirudo
