// What starting a capture yields: the receiving end of its chunk queue and
// the one-shot action that ends it.
#pragma once

#include <variant>

#include "core/listener_error.hpp"
#include "core/recorder.hpp"
#include "recording/pcm.hpp"
#include "support/channel.hpp"

namespace dirudo {

struct CaptureStream {
  // kChunkQueueCapacity slots, filled by the platform's callback; disconnects
  // once the stop action ran and the queue is drained.
  support::Receiver<PcmChunk> chunks;
  // Ends the platform capture, then releases every sending end. Running it
  // more than once does nothing more.
  CaptureStop stop;
};

using CaptureStart = std::variant<CaptureStream, ListenerError>;

}  // namespace dirudo
