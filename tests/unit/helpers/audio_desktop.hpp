// Recording tests over the sim desktop: a platform that wraps a sim desktop,
// logging every system-audio call, counting IO cycles and fixing the wall
// clock; plus readers of recorded WAV files and of the tones in them.
#pragma once

#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/audio_reader.hpp"
#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_platform.hpp"

namespace dirudo::testing {

class LoggingSystemAudio final : public platform::SystemAudio {
 public:
  explicit LoggingSystemAudio(platform::SystemAudio& inner) : inner_(inner) {}

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // IO cycles the platform ran, whatever the proc did with them.
  long io_cycles() const { return io_cycles_->load(); }

  platform::CaptureSupport capture_support() override {
    log("capture_support");
    return inner_.capture_support();
  }
  platform::StatusResult<platform::AudioId> create_process_tap(
      const platform::TapDescription& d) override {
    log("create_process_tap");
    return inner_.create_process_tap(d);
  }
  std::optional<std::string> read_tap_uid(platform::AudioId tap) override {
    log("read_tap_uid");
    return inner_.read_tap_uid(tap);
  }
  std::optional<platform::StreamFormat> read_tap_format(platform::AudioId tap) override {
    log("read_tap_format");
    return inner_.read_tap_format(tap);
  }
  platform::StatusResult<platform::AudioId> create_aggregate_device(
      const platform::AggregateDeviceDescription& d) override {
    log("create_aggregate_device");
    return inner_.create_aggregate_device(d);
  }
  std::optional<std::uint32_t> read_device_alive(platform::AudioId device) override {
    log("read_device_alive");
    return inner_.read_device_alive(device);
  }
  std::unique_ptr<platform::AudioConverter> create_converter(const platform::StreamFormat& from,
                                                             const platform::StreamFormat& to) override {
    log("create_converter");
    auto converter = inner_.create_converter(from, to);
    if (!converter) return nullptr;
    return std::make_unique<LoggedConverter>(std::move(converter), *this);
  }
  platform::StatusResult<platform::AudioId> create_io_proc(platform::AudioId device,
                                                           platform::IoProc proc) override {
    log("create_io_proc");
    return inner_.create_io_proc(
        device, [cycles = io_cycles_, proc = std::move(proc)](std::span<const platform::AudioBuffer> in) {
          proc(in);
          ++*cycles;  // counted once the cycle's chunk is queued
        });
  }
  platform::StatusResult<std::monostate> start_device(platform::AudioId device,
                                                     platform::AudioId io_proc) override {
    log("start_device");
    return inner_.start_device(device, io_proc);
  }
  void stop_device(platform::AudioId device, platform::AudioId io_proc) override {
    log("stop_device");
    inner_.stop_device(device, io_proc);
  }
  void destroy_io_proc(platform::AudioId device, platform::AudioId io_proc) override {
    log("destroy_io_proc");
    inner_.destroy_io_proc(device, io_proc);
  }
  void destroy_aggregate_device(platform::AudioId device) override {
    log("destroy_aggregate_device");
    inner_.destroy_aggregate_device(device);
  }
  void destroy_process_tap(platform::AudioId tap) override {
    log("destroy_process_tap");
    inner_.destroy_process_tap(tap);
  }

 private:
  // Logs its own disposal, so the teardown order shows the converter too.
  class LoggedConverter final : public platform::AudioConverter {
   public:
    LoggedConverter(std::unique_ptr<platform::AudioConverter> inner, LoggingSystemAudio& log)
        : inner_(std::move(inner)), log_(log) {}
    ~LoggedConverter() override { log_.log("dispose_converter"); }
    std::int32_t fill(const platform::ConverterInputProc& input, std::span<std::int16_t> out,
                      std::uint32_t& produced) override {
      return inner_->fill(input, out, produced);
    }

   private:
    std::unique_ptr<platform::AudioConverter> inner_;
    LoggingSystemAudio& log_;
  };

  void log(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }

  platform::SystemAudio& inner_;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::shared_ptr<std::atomic<long>> io_cycles_ = std::make_shared<std::atomic<long>>(0);
};

// A sim desktop seen through the logging system audio, with a wall clock
// that can be fixed (for recordings "in the same second").
class AudioDesktop final : public platform::Platform {
 public:
  explicit AudioDesktop(platform::sim::Scenario scenario)
      : inner_(platform::sim::make_sim_platform(std::move(scenario))),
        logging_(inner_->system_audio()),
        time_(inner_->time()) {}

  LoggingSystemAudio& logging() { return logging_; }
  const platform::sim::SimAudioCounters& counters() {
    return dynamic_cast<platform::sim::SimSystemAudio&>(inner_->system_audio()).counters();
  }
  platform::sim::SimSystemAudio& sim_audio() {
    return dynamic_cast<platform::sim::SimSystemAudio&>(inner_->system_audio());
  }
  platform::sim::SimMicrophone& sim_microphone() {
    return dynamic_cast<platform::sim::SimMicrophone&>(inner_->microphone());
  }
  void fix_unix_seconds(std::int64_t seconds) { time_.fixed = seconds; }

  const char* backend_name() const override { return "sim"; }
  platform::AudioProcesses& audio_processes() override { return inner_->audio_processes(); }
  platform::Windows& windows() override { return inner_->windows(); }
  platform::Accessibility& accessibility() override { return inner_->accessibility(); }
  platform::Permissions& permissions() override { return inner_->permissions(); }
  platform::SystemAudio& system_audio() override { return logging_; }
  platform::Microphone& microphone() override { return inner_->microphone(); }
  platform::Time& time() override { return time_; }

 private:
  struct FixableTime final : platform::Time {
    explicit FixableTime(platform::Time& t) : inner(t) {}
    support::Clock& clock() override { return inner.clock(); }
    std::int64_t unix_seconds() override {
      const auto f = fixed.load();
      return f == kNotFixed ? inner.unix_seconds() : f;
    }
    static constexpr std::int64_t kNotFixed = std::numeric_limits<std::int64_t>::min();
    platform::Time& inner;
    std::atomic<std::int64_t> fixed{kNotFixed};
  };

  std::shared_ptr<platform::Platform> inner_;
  LoggingSystemAudio logging_;
  FixableTime time_;
};

// A fresh directory under the system's temporary one, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "dirudo-rec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// ---- reading what was recorded ----------------------------------------------

struct RecordedTrack {
  std::uint32_t sample_rate = 0;
  std::vector<std::int16_t> samples;
  std::string problem;
};

inline RecordedTrack read_track(const std::filesystem::path& path) {
  const auto wav = platform::sim::read_wav_file(path);
  RecordedTrack track;
  track.problem = wav.problem;
  if (wav.problem.empty() && wav.channels != 1) track.problem = "not mono";
  track.sample_rate = wav.sample_rate;
  track.samples = wav.samples;
  return track;
}

// Where a tone sounds in a track: the first and last sample above a tenth of
// the expected peak, the frequency from the zero crossings between them, and
// the peak of the middle half (away from a resampler's ringing at the edges).
struct ToneSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  double frequency = 0;
  double peak = 0;  // of full scale
  bool found = false;
  std::size_t length() const { return found ? last - first + 1 : 0; }
};

inline ToneSpan find_tone(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                          double expected_amplitude) {
  ToneSpan span;
  const double threshold = expected_amplitude * 32767 * 0.1;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) < threshold) continue;
    if (!span.found) span.first = i;
    span.found = true;
    span.last = i;
  }
  if (!span.found || span.last <= span.first) return span;
  std::size_t crossings = 0;
  for (std::size_t i = span.first + 1; i <= span.last; ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
  }
  const std::size_t n = span.last - span.first;
  span.frequency = crossings / 2.0 * rate / static_cast<double>(n);
  for (std::size_t i = span.first + n / 4; i <= span.last - n / 4; ++i) {
    span.peak = std::max(span.peak, std::abs(samples[i]) / 32767.0);
  }
  return span;
}

}  // namespace dirudo::testing
