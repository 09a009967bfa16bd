// Gathering a capture's chunks in a test.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording/pcm.hpp"
#include "support/channel.hpp"
#include "support/clock.hpp"

namespace dirudo::testing {

// Takes chunks from `queue` until `samples` arrived, in real time and
// generously: fewer come back only when the queue disconnected or nothing
// arrived for 10 s (a limit against hangs, not a measure of speed).
inline std::vector<std::int16_t> collect(support::Receiver<PcmChunk>& queue, std::size_t samples) {
  static const support::Clock real(1.0);
  std::vector<std::int16_t> out;
  while (out.size() < samples) {
    auto got = queue.recv_timeout(real, std::chrono::seconds(10));
    if (got.status != support::RecvStatus::Item) break;
    out.insert(out.end(), got.item->begin(), got.item->end());
  }
  return out;
}

}  // namespace dirudo::testing
