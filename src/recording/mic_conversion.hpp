// The microphone tap block's body: averages each float buffer to mono,
// converts it to 16-bit samples, cuts the stream into chunks of chunk_ms and
// resamples each chunk to the recording rate when the device runs at another.
// Plain logic over float arrays, so it runs and is tested without a device.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording/pcm.hpp"
#include "support/channel.hpp"

namespace dirudo {

// The device rate from the input format's sampleRate, truncated; a rate that
// is not a number or is below 1 Hz reads as 0, one beyond 32 bits saturates.
std::uint32_t mic_device_rate(double sample_rate) noexcept;

// Samples per chunk at the recording rate: (chunk_ms × sample_rate, in 32-bit
// arithmetic) / 1000.
std::uint32_t mic_frames_out(std::uint32_t sample_rate, std::uint32_t chunk_ms) noexcept;

// Samples per chunk at the device rate: frames_out for equal rates, else
// ⌈frames_out × device_rate / sample_rate⌉ in double precision. Nothing when
// that does not fit 32 bits.
std::optional<std::uint32_t> mic_frames_in(std::uint32_t frames_out, std::uint32_t device_rate,
                                           std::uint32_t sample_rate) noexcept;

// Why a configuration cannot be cut into chunks (a chunk of no samples at
// either rate), or nothing when it can. The text is a recording failure's
// detail.
std::optional<std::string> mic_config_problem(std::uint32_t sample_rate, std::uint32_t chunk_ms,
                                              std::uint32_t device_rate);

// One averaged float sample as a 16-bit sample: clamped to full scale,
// × 32767, truncated toward zero; a NaN gives 0.
std::int16_t mic_sample_to_pcm(float avg) noexcept;

class MicChunker {
 public:
  // `channels` of 0 counts as 1. The configuration must pass
  // mic_config_problem; one that does not makes on_buffer a no-op.
  MicChunker(std::uint32_t sample_rate, std::uint32_t chunk_ms, std::uint32_t device_rate,
             std::uint32_t channels);

  // One buffer from the device: `channels` pointers (any may be null, the
  // average still divides by `channels`), or null data. Sends every chunk
  // that completes without waiting; a full queue or a gone receiver costs
  // the chunk. Never blocks; allocates only the chunks it sends.
  void on_buffer(const float* const* channels, std::uint32_t frame_length,
                 support::Sender<PcmChunk>& sender);

  // Floor-index resampling of `frames_in` device-rate samples to
  // `frames_out` samples, no filtering: sample i is chunk[min(⌊ratio × i⌋,
  // frames_in − 1)] with ratio = device_rate / sample_rate.
  PcmChunk resample_chunk(std::span<const std::int16_t> chunk) const;

  std::uint32_t frames_out() const { return frames_out_; }
  std::uint32_t frames_in() const { return frames_in_; }
  std::uint32_t channels() const { return channels_; }
  // Converted samples not yet cut into a chunk.
  std::span<const std::int16_t> pending() const { return pending_; }

 private:
  // Cuts the full `pending_` into one chunk and offers it to the queue.
  void send_chunk(support::Sender<PcmChunk>& sender);

  // Frames converted per run; a fixed block, so the scratch never grows.
  static constexpr std::size_t kScratchFrames = 1024;

  std::uint32_t sample_rate_;
  std::uint32_t device_rate_;
  std::uint32_t channels_;
  std::uint32_t frames_out_;
  std::uint32_t frames_in_;
  double ratio_;
  std::vector<std::int16_t> pending_;
  std::array<float, kScratchFrames> scratch_{};
};

}  // namespace dirudo
