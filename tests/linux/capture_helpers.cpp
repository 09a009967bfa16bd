#include "capture_helpers.hpp"

#include <cmath>
#include <algorithm>
#include <numbers>
#include <stdexcept>
#include <variant>

#include "recording/system_audio_capture.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {

namespace {

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string load_module(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"load-module"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return trimmed(sound_server().pactl(argv));
}

void unload_module(const std::string& index) {
  try {
    sound_server().pactl({"unload-module", index});
  } catch (const std::runtime_error&) {
    // A server that went away took the module with it.
  }
}

}  // namespace

ChildProcess play_tone(double hz, const std::string& sink, int buffer_ms) {
  std::vector<std::string> argv{DIRUDO_TEST_TONE, std::to_string(hz), sink, std::to_string(buffer_ms)};
  ChildProcess tone = ChildProcess::start(argv, sound_server().client_environment());
  if (!tone.wait_for_line("ready", std::chrono::seconds(10))) {
    throw std::runtime_error("the tone player did not start on " + (sink.empty() ? "the default output" : sink));
  }
  return tone;
}

void discard_pending(support::Receiver<PcmChunk>& queue) {
  static const support::Clock real(1.0);
  while (queue.recv_timeout(real, std::chrono::milliseconds(0)).status == support::RecvStatus::Item) {
  }
}

double tone_amplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz) {
  if (samples.empty() || rate == 0) return 0;
  const double w = 2 * std::numbers::pi * hz / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (const auto s : samples) {
    const double s0 = s / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = std::max(0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2);
  return 2 * std::sqrt(power) / static_cast<double>(samples.size());
}

ToneReading strongest_tone(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                           const std::vector<double>& candidates) {
  ToneReading reading;
  if (samples.empty() || rate == 0) return reading;
  double sum = 0;
  for (const auto s : samples) sum += (s / 32768.0) * (s / 32768.0);
  reading.rms = std::sqrt(sum / static_cast<double>(samples.size()));
  double best = -1;
  for (const double hz : candidates) {
    const double amplitude = tone_amplitude(samples, rate, hz);
    if (amplitude > best) {
      best = amplitude;
      reading.frequency = hz;
    }
  }
  return reading;
}

bool comes_to_sound(support::Receiver<PcmChunk>& queue, std::uint32_t rate, double wanted,
                    double gone) {
  for (int window = 0; window < 40; ++window) {
    const auto samples = collect(queue, rate / 4);
    if (samples.size() < rate / 4) return false;
    if (tone_amplitude(samples, rate, wanted) > 0.1 &&
        (gone == 0 || tone_amplitude(samples, rate, gone) < 0.02)) {
      return true;
    }
  }
  return false;
}

bool output_sounds(platform::Platform& platform, double hz) {
  constexpr std::uint32_t kRate = 16000;
  CaptureStart start = start_system_audio_tap(platform, kRate);
  auto* capture = std::get_if<CaptureStream>(&start);
  if (capture == nullptr) return false;
  const bool sounding = comes_to_sound(capture->chunks, kRate, hz);
  capture->stop();
  return sounding;
}

ToneInput::ToneInput(const std::string& name, double hz) {
  const std::string frequency = std::to_string(static_cast<int>(hz));
  if (sound_server().kind() == SoundServerKind::PulseAudio) {
    modules_.push_back(load_module({"module-sine-source", "source_name=" + name,
                                    "frequency=" + frequency}));
    return;
  }
  // PipeWire has no sine source.
  const std::string feed = name + "_feed";
  modules_.push_back(load_module({"module-null-sink", "sink_name=" + feed}));
  modules_.push_back(load_module({"module-remap-source", "source_name=" + name,
                                  "master=" + feed + ".monitor"}));
  tone_ = play_tone(hz, feed);
}

ToneInput::~ToneInput() {
  tone_.stop();
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) unload_module(*it);
}

ExtraSink::ExtraSink(const std::string& name)
    : module_(load_module({"module-null-sink", "sink_name=" + name})) {}

ExtraSink::~ExtraSink() { unload_module(module_); }

MicFeed::MicFeed() {
  if (sound_server().kind() == SoundServerKind::PipeWire) tone_ = play_tone(440, "micsink");
}

}  // namespace dirudo::testing
