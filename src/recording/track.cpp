#include "recording/track.hpp"

#include <algorithm>

namespace dirudo {

void Track::append(std::span<const std::int16_t> samples) {
  while (!samples.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockSamples) {
      blocks_.emplace_back().reserve(kBlockSamples);
    }
    auto& last = blocks_.back();
    const std::size_t n = std::min(samples.size(), kBlockSamples - last.size());
    last.insert(last.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(n));
    samples = samples.subspan(n);
    size_ += n;
  }
}

std::span<const std::int16_t> Track::block(std::size_t i) const {
  if (i >= blocks_.size()) return {};
  return blocks_[i];
}

std::vector<std::int16_t> Track::samples() const {
  std::vector<std::int16_t> all;
  all.reserve(size_);
  for (const auto& b : blocks_) all.insert(all.end(), b.begin(), b.end());
  return all;
}

}  // namespace dirudo
