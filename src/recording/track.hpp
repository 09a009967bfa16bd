// One track of a recording as its collector gathers it: samples kept in
// blocks of a fixed size, so the track grows without ever moving what it
// holds, and block i of any two tracks covers the same positions (which lets
// the mix go block by block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace dirudo {

class Track {
 public:
  // 64 KiB: the unit the mix goes by.
  static constexpr std::size_t kBlockSamples = std::size_t{32} * 1024;
  // The blocks lie in mappings of 2 MiB each, offered to the kernel for huge
  // pages: an hour then takes a few hundred page faults to collect instead
  // of some sixty thousand, and as few to unmap. Wastes at most one
  // mapping's tail.
  static constexpr std::size_t kSlabBlocks = 32;
  static constexpr std::size_t kSlabBytes = kSlabBlocks * kBlockSamples * sizeof(std::int16_t);

  void append(std::span<const std::int16_t> samples);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t block_count() const { return (size_ + kBlockSamples - 1) / kBlockSamples; }
  // Every block but the last holds kBlockSamples; past the end, empty.
  std::span<const std::int16_t> block(std::size_t i) const;

  // All samples in one vector: for checks, not for the recording's path.
  std::vector<std::int16_t> samples() const;

 private:
  struct Unmap {
    void operator()(std::int16_t* slab) const;
  };
  using Slab = std::unique_ptr<std::int16_t, Unmap>;
  static constexpr std::size_t kSlabSamples = kSlabBlocks * kBlockSamples;

  static Slab map_slab();

  std::vector<Slab> slabs_;
  std::size_t size_ = 0;
};

}  // namespace dirudo
