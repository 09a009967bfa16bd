// The system-audio tap's plain logic: what the platform's capture answer
// means, the choice whether to convert, and the bodies of the IO proc and of
// the converter's input callback. The platform calls around them live with the capture start; this
// runs and is tested with a scripted converter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "core/listener_error.hpp"
#include "platform/platform.hpp"
#include "recording/pcm.hpp"
#include "support/channel.hpp"

namespace dirudo {

// The refusal a capture_support answer stands for: nothing when capture is
// possible, UnsupportedOs with the running version, or a Recording error
// carrying the backend's detail.
std::optional<ListenerError> capture_refusal(const platform::CaptureSupport& support);

// The tap format's values with their defaults for a format that leaves them 0.
double tap_source_rate(const platform::StreamFormat& format);                    // 48000
std::uint32_t tap_source_channels(const platform::StreamFormat& format);         // 2
std::uint32_t tap_source_bytes_per_frame(const platform::StreamFormat& format);  // 4/channel

// The converter's output: signed 16-bit packed mono linear PCM at the
// recording rate.
platform::StreamFormat tap_target_format(std::uint32_t recording_rate);

// False when the tap already delivers 16-bit signed mono at the recording
// rate, so its bytes can be taken as they are.
bool needs_converter(const platform::StreamFormat& format, std::uint32_t recording_rate);

// Frames offered to the converter for one cycle's input: the input scaled to
// the recording rate plus a 64-frame margin, never below 64.
std::uint32_t tap_output_capacity(std::uint32_t input_frames, double source_rate,
                                  double target_rate);

// Shared by the IO proc and the converter's input callback, which run on the
// platform's audio thread one cycle at a time; nothing else touches it while
// the device runs.
struct TapContext {
  support::Sender<PcmChunk> sender;  // the queue's only sending end
  // Set by the stop action; read first in every cycle.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  std::unique_ptr<platform::AudioConverter> converter;  // null: no conversion
  double source_rate = 48000.0;  // with default; sizes the converter's output
  double target_rate = 0;        // the recording rate
  const void* pending_data = nullptr;
  std::uint32_t channels = 0;         // with default
  std::uint32_t bytes_per_frame = 0;  // with default
  std::uint32_t pending_frames = 0;
  std::uint32_t pending_bytes = 0;
};

// A context for a tap whose format reads as `format`, the defaults applied.
std::unique_ptr<TapContext> make_tap_context(support::Sender<PcmChunk> sender,
                                             std::shared_ptr<std::atomic<bool>> stopped,
                                             std::unique_ptr<platform::AudioConverter> converter,
                                             const platform::StreamFormat& format,
                                             std::uint32_t recording_rate);

// One IO cycle: turns buffer 0 into a chunk and offers it to the queue
// without waiting. A stopped tap, an empty cycle, a failed conversion or a
// full queue costs the cycle's chunk and nothing else.
void tap_io_cycle(TapContext& context, std::span<const platform::AudioBuffer> input);

// The converter's input: the cycle's pending bytes on the first request, then
// zero packets, which ends the cycle's input without an error.
platform::ConverterInput tap_converter_input(TapContext& context);

}  // namespace dirudo
