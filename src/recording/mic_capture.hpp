// Starting and stopping the microphone capture: the input engine's tap block
// feeds a MicChunker, which fills the chunk queue.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"
#include "recording/capture_stream.hpp"

namespace dirudo {

inline constexpr std::uint32_t kMicTapBufferFrames = 4096;

CaptureStart start_mic_capture(platform::Platform& platform, std::uint32_t sample_rate,
                               std::uint32_t chunk_ms);

// A recording rate at which a microphone chunk holds no sample (0 included)
// cannot record; record refuses it before anything starts.
std::optional<ListenerError> check_recording_rate(std::uint32_t sample_rate,
                                                  std::uint32_t chunk_ms);

}  // namespace dirudo
