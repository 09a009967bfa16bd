#include "platform/linux/audio/output_capture.hpp"

#include <pulse/error.h>

#include <utility>

#include "platform/common/soxr_converter.hpp"
#include "platform/linux/audio/server_presence.hpp"

namespace dirudo::platform::linux_backend {

namespace {

bool knows_output(const ServerInfo& info) {
  return !info.default_sink_monitor.empty() && info.default_sink_spec.has_value();
}

constexpr const char* kNoOutputText =
    "the sound server has no output device to record (no default sink); "
    "load one, e.g. pactl load-module module-null-sink";

}  // namespace

StreamFormat stream_format_of(const pa_sample_spec& spec) {
  StreamFormat f;
  f.sample_rate = spec.rate;
  f.format_id = kFormatLinearPcm;
  f.channels_per_frame = spec.channels;
  f.frames_per_packet = 1;
  switch (spec.format) {
    case PA_SAMPLE_FLOAT32NE:
      f.format_flags = kFormatFlagIsFloat | kFormatFlagIsPacked;
      f.bits_per_channel = 32;
      break;
    case PA_SAMPLE_S16NE:
      f.format_flags = kFormatFlagIsSignedInteger | kFormatFlagIsPacked;
      f.bits_per_channel = 16;
      break;
    default:  // described by size only; no converter takes it
      f.bits_per_channel = static_cast<std::uint32_t>(pa_sample_size(&spec) * 8);
      break;
  }
  f.bytes_per_frame = static_cast<std::uint32_t>(pa_frame_size(&spec));
  f.bytes_per_packet = f.bytes_per_frame;
  return f;
}

OutputCapture::OutputCapture(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

CaptureSupport OutputCapture::capture_support() {
  const ServerInfo info = wait_for_server(*connection_, kServerWait, knows_output);
  if (!info.ready) return CaptureSupport::unavailable(kNoSoundServerText);
  if (!knows_output(info)) return CaptureSupport::unavailable(kNoOutputText);
  return CaptureSupport::possible();
}

StatusResult<AudioId> OutputCapture::create_process_tap(const TapDescription& description) {
  const ServerInfo info = wait_for_server(*connection_, kServerWait, knows_output);
  if (!info.ready) return {PA_ERR_CONNECTIONREFUSED, 0, kNoSoundServerText};
  if (!knows_output(info)) return {PA_ERR_NOENTITY, 0, kNoOutputText};

  RecordRequest request;
  request.name = description.name;
  request.source = info.default_sink_monitor;
  // One mono mix at the output's own rate: the server downmixes, and the
  // converter only changes the rate when the recording asks for another.
  request.spec.format = PA_SAMPLE_FLOAT32NE;
  request.spec.rate = info.default_sink_spec->rate;
  request.spec.channels = 1;
  pa_channel_map mono;
  pa_channel_map_init_mono(&mono);
  request.channel_map = mono;
  request.fragment_bytes = delivery_bytes(request.spec);

  auto opened = RecordStream::open(connection_, request, kStreamWait);
  if (auto* failed = std::get_if<StreamFailure>(&opened)) {
    return {failed->code != 0 ? failed->code : PA_ERR_UNKNOWN, 0,
            "the sound server would not record " + request.source + ": " + failed->text};
  }
  std::shared_ptr<RecordStream> stream = std::move(std::get<std::unique_ptr<RecordStream>>(opened));
  std::lock_guard lock(mutex_);
  const AudioId id = next_id_++;
  taps_[id] = Tap{std::move(stream), request.source};
  return {0, id};
}

std::optional<std::string> OutputCapture::read_tap_uid(AudioId tap) {
  std::lock_guard lock(mutex_);
  const auto it = taps_.find(tap);
  if (it == taps_.end()) return std::nullopt;
  return it->second.uid;
}

std::optional<StreamFormat> OutputCapture::read_tap_format(AudioId tap) {
  std::shared_ptr<RecordStream> stream;
  {
    std::lock_guard lock(mutex_);
    const auto it = taps_.find(tap);
    if (it == taps_.end()) return std::nullopt;
    stream = it->second.stream;
  }
  return stream_format_of(stream->sample_spec());
}

StatusResult<AudioId> OutputCapture::create_aggregate_device(
    const AggregateDeviceDescription& description) {
  std::shared_ptr<RecordStream> stream;
  AudioId tap = 0;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : taps_) {
      if (entry.uid == description.tap_uid) {
        tap = id;
        stream = entry.stream;
      }
    }
  }
  if (!stream) {
    return {PA_ERR_NOENTITY, 0, "no recording of " + description.tap_uid + " to attach to"};
  }
  // Headphones plugged in make another output the default: the recording
  // moves to its monitor, so the others' track does not fall silent.
  stream->follow_default([](const ServerInfo& info) { return info.default_sink_monitor; });
  std::lock_guard lock(mutex_);
  const AudioId id = next_id_++;
  devices_[id] = tap;
  return {0, id};
}

std::shared_ptr<RecordStream> OutputCapture::stream_of_device(AudioId device) const {
  std::lock_guard lock(mutex_);
  const auto device_it = devices_.find(device);
  if (device_it == devices_.end()) return nullptr;
  const auto tap_it = taps_.find(device_it->second);
  if (tap_it == taps_.end()) return nullptr;
  return tap_it->second.stream;
}

std::optional<std::uint32_t> OutputCapture::read_device_alive(AudioId device) {
  const auto stream = stream_of_device(device);
  if (!stream) return std::nullopt;
  return stream->alive() ? 1u : 0u;
}

std::unique_ptr<AudioConverter> OutputCapture::create_converter(const StreamFormat& from,
                                                                const StreamFormat& to) {
  return make_soxr_converter(from, to);
}

StatusResult<AudioId> OutputCapture::create_io_proc(AudioId device, IoProc proc) {
  const auto stream = stream_of_device(device);
  if (!stream) return {PA_ERR_NOENTITY, 0, "the recording of the output is gone"};
  const std::uint32_t channels = stream->sample_spec().channels;
  // Nothing reaches the reader before the start.
  stream->set_reader([proc = std::move(proc), channels](const void* data, std::size_t bytes) {
    const AudioBuffer buffer{data, static_cast<std::uint32_t>(bytes), channels};
    proc(std::span<const AudioBuffer>(&buffer, 1));
  });
  std::lock_guard lock(mutex_);
  const AudioId id = next_id_++;
  io_procs_[id] = device;
  return {0, id};
}

StatusResult<std::monostate> OutputCapture::start_device(AudioId device, AudioId) {
  const auto stream = stream_of_device(device);
  if (!stream) return {PA_ERR_NOENTITY, {}, "the recording of the output is gone"};
  if (auto failed = stream->start()) {
    return {failed->code != 0 ? failed->code : PA_ERR_UNKNOWN, {},
            "the sound server would not start recording the output: " + failed->text};
  }
  return {};
}

void OutputCapture::stop_device(AudioId device, AudioId) {
  if (const auto stream = stream_of_device(device)) stream->drain_and_stop();
}

void OutputCapture::destroy_io_proc(AudioId device, AudioId io_proc) {
  {
    std::lock_guard lock(mutex_);
    if (io_procs_.erase(io_proc) == 0) return;
  }
  if (const auto stream = stream_of_device(device)) stream->set_reader(nullptr);
}

void OutputCapture::destroy_aggregate_device(AudioId device) {
  std::lock_guard lock(mutex_);
  devices_.erase(device);
}

void OutputCapture::destroy_process_tap(AudioId tap) {
  std::shared_ptr<RecordStream> stream;
  {
    std::lock_guard lock(mutex_);
    const auto it = taps_.find(tap);
    if (it == taps_.end()) return;
    stream = std::move(it->second.stream);
    taps_.erase(it);
  }
  stream.reset();  // disconnects, outside the table's lock
}

}  // namespace dirudo::platform::linux_backend
