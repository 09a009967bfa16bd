// One track of a recording as its collector gathers it: samples kept in
// blocks of a fixed size, so the track grows without ever moving what it
// holds, wastes at most one block's tail, and block i of any two tracks
// covers the same positions (which lets the mix go block by block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dirudo {

class Track {
 public:
  // 64 KiB: big enough for one write call each, small beside an hour, and
  // below malloc's mapping threshold, so that a finished hour is not freed
  // by thousands of munmap calls each flushing every core's TLB.
  static constexpr std::size_t kBlockSamples = std::size_t{32} * 1024;

  void append(std::span<const std::int16_t> samples);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t block_count() const { return blocks_.size(); }
  // Every block but the last holds kBlockSamples; past the end, empty.
  std::span<const std::int16_t> block(std::size_t i) const;

  // All samples in one vector: for checks, not for the recording's path.
  std::vector<std::int16_t> samples() const;

 private:
  std::vector<std::vector<std::int16_t>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace dirudo
