#include "recording/track_wav.hpp"

#include <algorithm>
#include <span>

#include "recording/mix.hpp"

namespace dirudo {

namespace {

// The samples of `track` from position `at` on, as far as its block goes.
std::span<const std::int16_t> rest_of_block(const Track& track, std::size_t at) {
  const auto block = track.block(at / Track::kBlockSamples);
  return block.subspan(std::min(at % Track::kBlockSamples, block.size()));
}

}  // namespace

std::error_code write_track_wav(const std::filesystem::path& path, const Track& track,
                                std::uint32_t sample_rate, WavWriteBuffer& buffer) {
  std::size_t at = 0;
  return write_wav(
      path, track.size(), sample_rate,
      [&](std::span<std::int16_t> out) {
        std::size_t n = 0;
        while (n < out.size()) {
          const auto from = rest_of_block(track, at);
          if (from.empty()) break;
          const std::size_t k = std::min(from.size(), out.size() - n);
          std::copy_n(from.begin(), k, out.begin() + static_cast<std::ptrdiff_t>(n));
          n += k;
          at += k;
        }
        return n;
      },
      buffer);
}

std::error_code write_mixed_wav(const std::filesystem::path& path, const Track& others,
                                const Track& self, std::uint32_t sample_rate,
                                WavWriteBuffer& buffer) {
  // Both tracks' blocks start at the same positions, so the mix goes block
  // by block: from position `at`, the rest of each track's block there.
  std::size_t at = 0;
  return write_wav(
      path, std::max(others.size(), self.size()), sample_rate,
      [&](std::span<std::int16_t> out) {
        std::size_t n = 0;
        while (n < out.size()) {
          auto a = rest_of_block(others, at);
          auto b = rest_of_block(self, at);
          const std::size_t k = std::min(std::max(a.size(), b.size()), out.size() - n);
          if (k == 0) break;
          a = a.first(std::min(a.size(), k));
          b = b.first(std::min(b.size(), k));
          mix_into(a, b, out.subspan(n, k));
          n += k;
          at += k;
        }
        return n;
      },
      buffer);
}

}  // namespace dirudo
