#include "recording/mic_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace dirudo {

namespace {

// Keeps a chunk's working memory bounded however odd the device's rate: at
// most 2^24 device samples per chunk (about 6 minutes at 48 kHz).
constexpr std::uint32_t kMaxFramesIn = 1u << 24;

}  // namespace

std::uint32_t mic_device_rate(double sample_rate) noexcept {
  if (!(sample_rate >= 1.0)) return 0;  // also a NaN
  if (sample_rate >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(sample_rate);
}

std::uint32_t mic_frames_out(std::uint32_t sample_rate, std::uint32_t chunk_ms) noexcept {
  // The product wraps in 32 bits, as the recording rate's own width implies.
  return static_cast<std::uint32_t>(chunk_ms * sample_rate) / 1000;
}

std::optional<std::uint32_t> mic_frames_in(std::uint32_t frames_out, std::uint32_t device_rate,
                                           std::uint32_t sample_rate) noexcept {
  if (device_rate == sample_rate) return frames_out;
  const double frames =
      std::ceil(static_cast<double>(frames_out) * static_cast<double>(device_rate) /
                static_cast<double>(sample_rate));
  if (!(frames >= 0.0) || frames > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(frames);
}

std::optional<std::string> mic_config_problem(std::uint32_t sample_rate, std::uint32_t chunk_ms,
                                              std::uint32_t device_rate) {
  const std::uint32_t frames_out = mic_frames_out(sample_rate, chunk_ms);
  if (frames_out == 0) {
    return "a " + std::to_string(chunk_ms) + " ms microphone chunk holds no samples at " +
           std::to_string(sample_rate) + " Hz";
  }
  if (device_rate < 1) return "microphone input format reports a sample rate below 1 Hz";
  const auto frames_in = mic_frames_in(frames_out, device_rate, sample_rate);
  if (!frames_in || *frames_in > kMaxFramesIn) {
    return "microphone rate of " + std::to_string(device_rate) +
           " Hz is too far above the recording rate of " + std::to_string(sample_rate) + " Hz";
  }
  return std::nullopt;
}

std::int16_t mic_sample_to_pcm(float avg) noexcept {
  // Comparisons are false for a NaN, so it passes the clamp unchanged.
  if (avg > 1.0f) {
    avg = 1.0f;
  } else if (avg < -1.0f) {
    avg = -1.0f;
  }
  const float v = avg * 32767.0f;
  if (std::isnan(v)) return 0;
  const std::int32_t truncated = static_cast<std::int32_t>(v);  // |v| <= 32767 here
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(truncated, -32768, 32767));
}

MicChunker::MicChunker(std::uint32_t sample_rate, std::uint32_t chunk_ms, std::uint32_t device_rate,
                       std::uint32_t channels)
    : sample_rate_(sample_rate),
      device_rate_(device_rate),
      channels_(channels == 0 ? 1 : channels),
      frames_out_(mic_frames_out(sample_rate, chunk_ms)),
      frames_in_(mic_config_problem(sample_rate, chunk_ms, device_rate)
                     ? 0
                     : *mic_frames_in(frames_out_, device_rate, sample_rate)),
      ratio_(sample_rate == 0
                 ? 0.0
                 : static_cast<double>(device_rate) / static_cast<double>(sample_rate)) {
  // Room for two input chunks up front; on_buffer cuts a chunk as soon as
  // one is complete, so pending never grows past one and never reallocates.
  pending_.reserve(2 * static_cast<std::size_t>(frames_in_));
}

void MicChunker::on_buffer(const float* const* channels, std::uint32_t frame_length,
                           support::Sender<PcmChunk>& sender) {
  if (channels == nullptr || frame_length == 0 || frames_in_ == 0) return;
  const float divisor = static_cast<float>(channels_);
  std::uint32_t done = 0;
  while (done < frame_length) {
    // Runs end where a chunk completes or the scratch block is full. Summing
    // channel by channel into the block adds each frame's samples in channel
    // order, as a frame-by-frame loop would, without a null check per frame.
    const std::size_t start = pending_.size();
    const std::uint32_t n =
        std::min({frame_length - done, frames_in_ - static_cast<std::uint32_t>(start),
                  static_cast<std::uint32_t>(kScratchFrames)});
    std::fill_n(scratch_.begin(), n, 0.0f);
    for (std::uint32_t c = 0; c < channels_; ++c) {
      const float* samples = channels[c];
      if (samples == nullptr) continue;
      samples += done;
      for (std::uint32_t i = 0; i < n; ++i) scratch_[i] += samples[i];
    }
    pending_.resize(start + n);
    std::int16_t* out = pending_.data() + start;
    for (std::uint32_t i = 0; i < n; ++i) out[i] = mic_sample_to_pcm(scratch_[i] / divisor);
    done += n;
    if (pending_.size() == frames_in_) send_chunk(sender);
  }
}

PcmChunk MicChunker::resample_chunk(std::span<const std::int16_t> chunk) const {
  if (chunk.empty()) return {};
  const std::size_t last = std::min<std::size_t>(frames_in_, chunk.size()) - 1;
  PcmChunk out(frames_out_);
  for (std::uint32_t i = 0; i < frames_out_; ++i) {
    const auto index = static_cast<std::size_t>(ratio_ * static_cast<double>(i));
    out[i] = chunk[std::min(index, last)];
  }
  return out;
}

void MicChunker::send_chunk(support::Sender<PcmChunk>& sender) {
  PcmChunk chunk = device_rate_ == sample_rate_ ? PcmChunk(pending_.begin(), pending_.end())
                                                : resample_chunk(pending_);
  pending_.clear();  // keeps the reserved room
  // Full or disconnected: the chunk is dropped; the block must not wait.
  (void)sender.try_send(std::move(chunk));
}

}  // namespace dirudo
