#include "recording/system_audio_capture.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "recording/tap_logic.hpp"
#include "support/uuid.hpp"

namespace dirudo {

namespace {

using namespace std::chrono_literals;

constexpr support::Duration kAliveSleep = 100ms;
// Lets an IO cycle that a platform still runs after its stop returned see
// the stop flag and run out before the device goes away.
constexpr support::Duration kStopGrace = 20ms;

ListenerError failure(std::string detail) { return ListenerError::recording(std::move(detail)); }

// The backend's own words for a failed step, or the call and its status.
template <class T>
std::string step_failure(const char* call, const platform::StatusResult<T>& result) {
  if (!result.detail.empty()) return result.detail;
  return std::string(call) + ": " + std::to_string(result.status);
}

// Everything a running tap holds; the stop action owns it. The objects are
// released in the reverse of the start order.
struct TapRun {
  platform::SystemAudio* audio = nullptr;
  const support::Clock* clock = nullptr;
  std::shared_ptr<std::atomic<bool>> stopped;
  std::unique_ptr<TapContext> context;
  platform::AudioId tap = 0;
  platform::AudioId device = 0;
  platform::AudioId io_proc = 0;
  bool running = false;

  TapRun() = default;
  TapRun(const TapRun&) = delete;
  TapRun& operator=(const TapRun&) = delete;
  // A capture whose stop action was dropped unrun still ends: the IO proc
  // must never outlive the context it writes through.
  ~TapRun() { stop(); }

  void stop() {
    if (!running) return;
    running = false;
    // The device hands over what it still holds before it stops, so the
    // recording keeps its tail; the flag then covers a platform whose cycle
    // may still be running after its stop returned.
    audio->stop_device(device, io_proc);
    stopped->store(true, std::memory_order_seq_cst);
    clock->sleep_for(kStopGrace);
    audio->destroy_io_proc(device, io_proc);
    context->converter.reset();
    context.reset();  // the queue's only sending end
    audio->destroy_aggregate_device(device);
    audio->destroy_process_tap(tap);
    stopped.reset();
  }
};

bool wait_until_alive(platform::SystemAudio& audio, const support::Clock& clock,
                      platform::AudioId device) {
  for (int attempt = 0; attempt < kAliveTries; ++attempt) {
    const auto alive = audio.read_device_alive(device);
    if (alive && *alive != 0) return true;
    clock.sleep_for(kAliveSleep);
  }
  return false;
}

const char* sample_kind(const platform::StreamFormat& format) {
  if (format.format_flags & platform::kFormatFlagIsFloat) return "float";
  if (format.format_flags & platform::kFormatFlagIsSignedInteger) return "signed integer";
  return "unsigned integer";
}

}  // namespace

std::string describe_stream_format(const platform::StreamFormat& format) {
  const auto number = [](double v) {
    std::string text = std::to_string(v);
    // "48000.000000" reads as 48000; a fraction keeps its digits.
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
  };
  return number(format.sample_rate) + " Hz, " + std::to_string(format.channels_per_frame) +
         (format.channels_per_frame == 1 ? " channel, " : " channels, ") +
         std::to_string(format.bits_per_channel) + "-bit " + sample_kind(format);
}

CaptureStart start_system_audio_tap(platform::Platform& platform, std::uint32_t sample_rate) {
  platform::SystemAudio& audio = platform.system_audio();
  if (auto refused = capture_refusal(audio.capture_support())) return *refused;

  auto [sender, receiver] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  auto stopped = std::make_shared<std::atomic<bool>>(false);

  platform::TapDescription description;
  description.name = kTapName;
  description.mono_global = true;
  description.is_private = true;
  description.muted = false;
  const auto tap = audio.create_process_tap(description);
  if (tap.status != 0) return failure(step_failure("AudioHardwareCreateProcessTap", tap));

  const auto tap_uid = audio.read_tap_uid(tap.value);
  if (!tap_uid) {
    audio.destroy_process_tap(tap.value);
    return failure("failed to get tap UID");
  }
  const auto format = audio.read_tap_format(tap.value);
  if (!format) {
    audio.destroy_process_tap(tap.value);
    return failure("failed to get tap format");
  }

  platform::AggregateDeviceDescription device_description;
  device_description.name = kAggregateDeviceName;
  device_description.uid = kAggregateDeviceUidPrefix + support::random_uuid_v4();
  device_description.tap_uid = *tap_uid;
  device_description.tap_autostart = false;
  device_description.is_private = true;
  device_description.stacked = false;
  const auto device = audio.create_aggregate_device(device_description);
  if (device.status != 0) {
    audio.destroy_process_tap(tap.value);
    return failure(step_failure("AudioHardwareCreateAggregateDevice", device));
  }

  if (!wait_until_alive(audio, platform.clock(), device.value)) {
    audio.destroy_aggregate_device(device.value);
    audio.destroy_process_tap(tap.value);
    return failure("aggregate device never became alive");
  }

  std::unique_ptr<platform::AudioConverter> converter;
  if (needs_converter(*format, sample_rate)) {
    const platform::StreamFormat target = tap_target_format(sample_rate);
    converter = audio.create_converter(*format, target);
    // The pass-through path only takes 16-bit mono at the recording rate, so
    // without a converter the tap would record noise or nothing.
    if (!converter) {
      audio.destroy_aggregate_device(device.value);
      audio.destroy_process_tap(tap.value);
      return failure("no converter from the tap's format (" + describe_stream_format(*format) +
                     ") to the recording format (" + describe_stream_format(target) + ")");
    }
  }

  auto run = std::make_shared<TapRun>();
  run->audio = &audio;
  run->clock = &platform.clock();
  run->stopped = stopped;
  run->context = make_tap_context(std::move(sender), stopped, std::move(converter), *format,
                                  sample_rate);
  run->tap = tap.value;
  run->device = device.value;

  TapContext* context = run->context.get();
  const auto io_proc = audio.create_io_proc(
      device.value, [context](std::span<const platform::AudioBuffer> input) {
        tap_io_cycle(*context, input);
      });
  if (io_proc.status != 0) {
    auto dispose = std::move(run->context->converter);
    run->context.reset();
    dispose.reset();
    audio.destroy_aggregate_device(device.value);
    audio.destroy_process_tap(tap.value);
    return failure(step_failure("AudioDeviceCreateIOProcID", io_proc));
  }
  run->io_proc = io_proc.value;

  const auto started = audio.start_device(device.value, io_proc.value);
  if (started.status != 0) {
    auto dispose = std::move(run->context->converter);
    run->context.reset();
    audio.destroy_io_proc(device.value, io_proc.value);
    dispose.reset();
    audio.destroy_aggregate_device(device.value);
    audio.destroy_process_tap(tap.value);
    if (!started.detail.empty()) return failure(started.detail);
    return failure(step_failure("AudioDeviceStart", started) +
                   " — check Screen Recording permission in System Settings");
  }
  run->running = true;

  return CaptureStream{std::move(receiver), [run] { run->stop(); }};
}

}  // namespace dirudo
