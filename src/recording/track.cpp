#include "recording/track.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace dirudo {

void Track::Unmap::operator()(std::int16_t* slab) const { ::munmap(slab, kSlabBytes); }

Track::Slab Track::map_slab() {
  // Huge pages need a mapping aligned to their size: twice the size is
  // mapped and all but one aligned slab is given back.
  const std::size_t span = 2 * kSlabBytes;
  void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kSlabBytes - 1) & ~std::uintptr_t{kSlabBytes - 1};
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = aligned + kSlabBytes;
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  void* slab = reinterpret_cast<void*>(aligned);
  // Only advice: where the kernel has no huge pages the slab works as is.
  (void)::madvise(slab, kSlabBytes, MADV_HUGEPAGE);
  return Slab(static_cast<std::int16_t*>(slab));
}

void Track::append(std::span<const std::int16_t> samples) {
  while (!samples.empty()) {
    const std::size_t at = size_ % kSlabSamples;
    if (at == 0 && size_ / kSlabSamples == slabs_.size()) slabs_.push_back(map_slab());
    const std::size_t n = std::min(samples.size(), kSlabSamples - at);
    std::copy_n(samples.begin(), n, slabs_.back().get() + at);
    samples = samples.subspan(n);
    size_ += n;
  }
}

std::span<const std::int16_t> Track::block(std::size_t i) const {
  const std::size_t first = i * kBlockSamples;
  if (i >= block_count()) return {};
  const std::int16_t* slab = slabs_[i / kSlabBlocks].get();
  return {slab + (i % kSlabBlocks) * kBlockSamples, std::min(kBlockSamples, size_ - first)};
}

std::vector<std::int16_t> Track::samples() const {
  std::vector<std::int16_t> all;
  all.reserve(size_);
  for (std::size_t i = 0; i < block_count(); ++i) {
    const auto b = block(i);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

}  // namespace dirudo
