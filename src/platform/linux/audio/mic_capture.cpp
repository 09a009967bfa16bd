#include "platform/linux/audio/mic_capture.hpp"

#include <pulse/error.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/audio/record_stream.hpp"
#include "platform/linux/audio/server_presence.hpp"

namespace dirudo::platform::linux_backend {

namespace {

constexpr const char* kNoInputText =
    "the sound server has no input device (no default source) — connect a microphone or "
    "choose one, e.g. pactl set-default-source NAME";

bool knows_input(const ServerInfo& info) {
  return !info.default_source.empty() && info.default_source_spec.has_value();
}

// Cuts the interleaved float stream into buffers of `frames`, one plane per
// channel. Only the mainloop thread touches it (the reader runs there, and
// every change is made under the mainloop lock).
struct Deinterleaver {
  Deinterleaver(std::uint32_t channel_count, std::uint32_t buffer_frames)
      : channels(channel_count), frames(buffer_frames),
        planes(channel_count, std::vector<float>(buffer_frames)), pointers(channel_count) {
    for (std::uint32_t c = 0; c < channels; ++c) pointers[c] = planes[c].data();
  }

  void feed(const void* data, std::size_t bytes) {
    const auto* in = static_cast<const unsigned char*>(data);
    const std::size_t frame_bytes = sizeof(float) * channels;
    const std::size_t count = bytes / frame_bytes;
    for (std::size_t i = 0; i < count; ++i) {
      for (std::uint32_t c = 0; c < channels; ++c) {
        float v;
        std::memcpy(&v, in + i * frame_bytes + c * sizeof(float), sizeof v);
        planes[c][filled] = v;
      }
      if (++filled == frames) {
        filled = 0;
        if (block) block(pointers.data(), frames);
      }
    }
  }

  std::uint32_t channels;
  std::uint32_t frames;
  std::vector<std::vector<float>> planes;
  std::vector<const float*> pointers;
  std::uint32_t filled = 0;
  MicBlock block;
};

class PulseMicEngine final : public MicEngine {
 public:
  PulseMicEngine(std::shared_ptr<PulseConnection> connection, std::string source,
                 pa_sample_spec device_spec)
      : connection_(std::move(connection)), source_(std::move(source)), device_spec_(device_spec) {}
  ~PulseMicEngine() override { stop(); }
  PulseMicEngine(const PulseMicEngine&) = delete;
  PulseMicEngine& operator=(const PulseMicEngine&) = delete;

  // One channel, mixed by the server as the output's track is: the
  // recording averages the channels anyway, and one channel halves what
  // crosses the socket (a 200 ms stereo fragment did not fit one message).
  std::optional<MicFormat> input_format() override {
    return MicFormat{static_cast<double>(device_spec_.rate), kChannels};
  }

  void install_tap(std::uint32_t buffer_frames, MicBlock block) override {
    buffer_frames_ = std::max<std::uint32_t>(buffer_frames, 1);
    block_ = std::move(block);
  }

  MicStartOutcome start() override {
    if (stream_) return {true, false, std::nullopt};
    RecordRequest request;
    request.name = "dirudo microphone";
    request.source = source_;
    request.spec.format = PA_SAMPLE_FLOAT32NE;
    request.spec.rate = device_spec_.rate;
    request.spec.channels = kChannels;
    pa_channel_map mono;
    pa_channel_map_init_mono(&mono);
    request.channel_map = mono;
    // Cut into the tap's buffers below, whatever the server sends at once.
    request.fragment_bytes = delivery_bytes(request.spec);

    auto opened = RecordStream::open(connection_, request, kStreamWait);
    if (auto* failed = std::get_if<StreamFailure>(&opened)) {
      return refused("the sound server would not record the microphone " + source_ + ": " +
                     failed->text);
    }
    auto stream = std::move(std::get<std::unique_ptr<RecordStream>>(opened));
    const pa_sample_spec given = stream->sample_spec();
    if (given.format != PA_SAMPLE_FLOAT32NE || given.channels != kChannels) {
      return refused("the sound server gave the microphone stream another format than asked");
    }
    auto state = std::make_shared<Deinterleaver>(given.channels, buffer_frames_);
    state->block = block_;
    state_ = state;
    stream->set_reader([state](const void* data, std::size_t bytes) { state->feed(data, bytes); });
    // A microphone plugged in and chosen mid-meeting is recorded from then on.
    stream->follow_default([](const ServerInfo& info) { return info.default_source; });
    if (auto failed = stream->start()) {
      return refused("the sound server would not start the microphone " + source_ + ": " +
                     failed->text);
    }
    stream_ = std::move(stream);
    return {true, false, std::nullopt};
  }

  void remove_tap() override {
    block_ = nullptr;
    if (auto state = state_) connection_->locked([&](pa_context*) { state->block = nullptr; });
  }

  void stop() override {
    stream_.reset();  // disconnects; the reader runs no more
    state_.reset();
  }

 private:
  static MicStartOutcome refused(std::string text) {
    return {false, true, text, text};
  }

  static constexpr std::uint8_t kChannels = 1;

  std::shared_ptr<PulseConnection> connection_;
  std::string source_;
  pa_sample_spec device_spec_;
  std::uint32_t buffer_frames_ = 4096;
  MicBlock block_;
  std::shared_ptr<Deinterleaver> state_;
  std::unique_ptr<RecordStream> stream_;
};

}  // namespace

MicCapture::MicCapture(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

MicOpenResult MicCapture::open_engine() {
  const ServerInfo info = wait_for_server(*connection_, kServerWait, knows_input);
  if (!info.ready) return {nullptr, MicOpenFailure::Unavailable, kNoSoundServerText};
  if (!knows_input(info)) return {nullptr, MicOpenFailure::Unavailable, kNoInputText};
  return {std::make_unique<PulseMicEngine>(connection_, info.default_source,
                                           *info.default_source_spec),
          MicOpenFailure::None};
}

}  // namespace dirudo::platform::linux_backend
