// The one sample format every audio path of a recording uses: signed 16-bit
// mono at the recording rate. Both captures convert to it before their queue,
// so everything past the queues handles only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dirudo {

// An ordered run of samples; any length (the tap sends one per IO cycle, the
// microphone one per chunk_ms).
using PcmChunk = std::vector<std::int16_t>;

// Slots of each capture's chunk queue: 12.8 s of microphone audio at 200 ms
// per chunk before the callbacks start dropping.
inline constexpr std::size_t kChunkQueueCapacity = 64;

}  // namespace dirudo
