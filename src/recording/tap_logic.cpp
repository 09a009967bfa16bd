#include "recording/tap_logic.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace dirudo {

namespace {

// Bounds one cycle's output area however odd the rates (2^22 frames, 8 MiB);
// a real cycle is a few thousand frames.
constexpr std::uint32_t kMaxOutputCapacity = 1u << 22;
constexpr std::uint32_t kOutputMargin = 64;

}  // namespace

std::optional<ListenerError> capture_refusal(const platform::CaptureSupport& support) {
  switch (support.answer) {
    case platform::CaptureSupport::Answer::Possible:
      return std::nullopt;
    case platform::CaptureSupport::Answer::UnsupportedOs:
      return ListenerError::unsupported_os(support.major, support.minor);
    case platform::CaptureSupport::Answer::Unavailable:
      return ListenerError::recording(support.detail);
  }
  return ListenerError::recording(support.detail);
}

double tap_source_rate(const platform::StreamFormat& format) {
  return format.sample_rate > 0 ? format.sample_rate : 48000.0;
}

std::uint32_t tap_source_channels(const platform::StreamFormat& format) {
  return format.channels_per_frame != 0 ? format.channels_per_frame : 2;
}

std::uint32_t tap_source_bytes_per_frame(const platform::StreamFormat& format) {
  return format.bytes_per_frame != 0 ? format.bytes_per_frame : 4 * tap_source_channels(format);
}

platform::StreamFormat tap_target_format(std::uint32_t recording_rate) {
  platform::StreamFormat f;
  f.sample_rate = static_cast<double>(recording_rate);
  f.format_id = platform::kFormatLinearPcm;
  f.format_flags = platform::kFormatFlagIsSignedInteger | platform::kFormatFlagIsPacked;
  f.bytes_per_packet = 2;
  f.frames_per_packet = 1;
  f.bytes_per_frame = 2;
  f.channels_per_frame = 1;
  f.bits_per_channel = 16;
  f.reserved = 0;
  return f;
}

bool needs_converter(const platform::StreamFormat& format, std::uint32_t recording_rate) {
  // Rate and channels with their defaults; flags and bits exactly as read.
  const bool passthrough = tap_source_rate(format) == static_cast<double>(recording_rate) &&
                           tap_source_channels(format) == 1 &&
                           (format.format_flags & platform::kFormatFlagIsSignedInteger) != 0 &&
                           format.bits_per_channel == 16;
  return !passthrough;
}

std::uint32_t tap_output_capacity(std::uint32_t input_frames, double source_rate,
                                  double target_rate) {
  const double scaled =
      std::ceil(static_cast<double>(input_frames) * target_rate / source_rate) + kOutputMargin;
  if (!(scaled >= kOutputMargin)) return kOutputMargin;  // also a NaN
  if (scaled >= kMaxOutputCapacity) return kMaxOutputCapacity;
  return static_cast<std::uint32_t>(scaled);
}

std::unique_ptr<TapContext> make_tap_context(support::Sender<PcmChunk> sender,
                                             std::shared_ptr<std::atomic<bool>> stopped,
                                             std::unique_ptr<platform::AudioConverter> converter,
                                             const platform::StreamFormat& format,
                                             std::uint32_t recording_rate) {
  auto context = std::make_unique<TapContext>();
  context->sender = std::move(sender);
  context->stopped = std::move(stopped);
  context->converter = std::move(converter);
  context->source_rate = tap_source_rate(format);
  context->target_rate = static_cast<double>(recording_rate);
  context->channels = tap_source_channels(format);
  context->bytes_per_frame = tap_source_bytes_per_frame(format);
  return context;
}

void tap_io_cycle(TapContext& context, std::span<const platform::AudioBuffer> input) {
  if (context.stopped && context.stopped->load()) return;
  if (input.empty()) return;
  const platform::AudioBuffer& buffer = input[0];  // only buffer 0 carries the tap
  if (buffer.data == nullptr || buffer.byte_size == 0) return;

  if (context.converter) {
    const std::uint32_t frame_bytes = std::max<std::uint32_t>(context.bytes_per_frame, 1);
    context.pending_data = buffer.data;
    context.pending_bytes = buffer.byte_size;
    context.pending_frames = buffer.byte_size / frame_bytes;
    if (buffer.byte_size < frame_bytes) return;
    const std::uint32_t capacity =
        tap_output_capacity(context.pending_frames, context.source_rate, context.target_rate);
    // The output area becomes the chunk, so a cycle allocates once.
    PcmChunk area(capacity);
    std::uint32_t produced = 0;
    const platform::ConverterInputProc input_proc = [&context] {
      return tap_converter_input(context);
    };
    const std::int32_t status = context.converter->fill(input_proc, area, produced);
    if (status != 0 || produced == 0) return;
    area.resize(std::min(capacity, produced));
    (void)context.sender.try_send(std::move(area));  // full or gone: dropped
    return;
  }

  // Already 16-bit mono at the recording rate; an odd last byte is not a sample.
  PcmChunk chunk(buffer.byte_size / 2);
  if (!chunk.empty()) {
    std::memcpy(chunk.data(), buffer.data, chunk.size() * sizeof(std::int16_t));
  }
  (void)context.sender.try_send(std::move(chunk));  // full or gone: dropped
}

platform::ConverterInput tap_converter_input(TapContext& context) {
  if (context.pending_data == nullptr || context.pending_frames == 0) return {};
  const platform::ConverterInput handed{context.pending_data, context.pending_frames,
                                        context.pending_bytes};
  context.pending_data = nullptr;
  context.pending_frames = 0;
  context.pending_bytes = 0;
  return handed;
}

}  // namespace dirudo
