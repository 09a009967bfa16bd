// The scripted desktop's system audio and microphone: each plays its
// scenario source on a thread of its own, paced by the platform clock, and
// each step of starting it can be made to fail. Every object it hands out is
// counted, so tests can prove that nothing is left running.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/platform.hpp"
#include "platform/sim/audio_scenario.hpp"
#include "support/clock.hpp"
#include "support/stop_channel.hpp"

namespace dirudo::platform::sim {

struct SimAudioCounts {
  int taps = 0;
  int devices = 0;
  int io_procs = 0;
  int converters = 0;
  int running_devices = 0;
  int engines = 0;
  int installed_mic_taps = 0;
  int running_engines = 0;
  int playing_threads = 0;  // a stopped player's thread ends on its own, promptly
  friend bool operator==(const SimAudioCounts&, const SimAudioCounts&) = default;
};

// Shared by the services, their converters, engines and player threads.
class SimAudioCounters {
 public:
  using Field = int SimAudioCounts::*;
  void made(Field field) {
    std::lock_guard lock(mutex_);
    ++(created_.*field);
    ++(live_.*field);
  }
  void gone(Field field) {
    std::lock_guard lock(mutex_);
    --(live_.*field);
  }
  SimAudioCounts created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  SimAudioCounts live() const {
    std::lock_guard lock(mutex_);
    return live_;
  }

 private:
  mutable std::mutex mutex_;
  SimAudioCounts created_;
  SimAudioCounts live_;
};

// A platform callback behind the lock its player takes for each delivery:
// whoever clears it or stops it waits at most for one delivery in flight,
// and after that the callback is never called again.
template <class Callback>
struct CallbackSlot {
  std::mutex mutex;
  Callback callback;
  bool running = false;
};

class SimSystemAudio final : public SystemAudio {
 public:
  // Timeline time 0 is now.
  SimSystemAudio(const ScenarioAudio& audio, std::shared_ptr<const support::Clock> clock,
                 std::shared_ptr<SimAudioCounters> counters);
  ~SimSystemAudio() override;
  SimSystemAudio(const SimSystemAudio&) = delete;
  SimSystemAudio& operator=(const SimSystemAudio&) = delete;

  CaptureSupport capture_support() override;
  StatusResult<AudioId> create_process_tap(const TapDescription& description) override;
  std::optional<std::string> read_tap_uid(AudioId tap) override;
  std::optional<StreamFormat> read_tap_format(AudioId tap) override;
  StatusResult<AudioId> create_aggregate_device(const AggregateDeviceDescription& description) override;
  std::optional<std::uint32_t> read_device_alive(AudioId device) override;
  std::unique_ptr<AudioConverter> create_converter(const StreamFormat& from,
                                                   const StreamFormat& to) override;
  StatusResult<AudioId> create_io_proc(AudioId device, IoProc proc) override;
  StatusResult<std::monostate> start_device(AudioId device, AudioId io_proc) override;
  void stop_device(AudioId device, AudioId io_proc) override;
  void destroy_io_proc(AudioId device, AudioId io_proc) override;
  void destroy_aggregate_device(AudioId device) override;
  void destroy_process_tap(AudioId tap) override;

  const SimAudioCounters& counters() const { return *counters_; }
  std::shared_ptr<SimAudioCounters> shared_counters() const { return counters_; }
  // Scripts the steps from now on, as the scenario's "fail" and "os_version" do.
  void set_failures(const SimTapFailures& fail);
  void set_os_version(std::string version);
  // The descriptions the last successful creations were given.
  TapDescription last_tap_description() const;
  AggregateDeviceDescription last_device_description() const;
  // The format the tap reports.
  StreamFormat tap_format() const;

 private:
  struct IoProcEntry {
    std::shared_ptr<CallbackSlot<IoProc>> slot;
    support::StopHandle player;
  };
  void stop_locked(IoProcEntry& entry);
  SimTapFailures failures() const;

  const SimSystemOutput output_;
  const std::shared_ptr<const support::Clock> clock_;
  const std::shared_ptr<SimAudioCounters> counters_;
  const support::Duration origin_;

  mutable std::mutex mutex_;
  std::string os_version_;
  SimTapFailures fail_;
  AudioId next_id_ = 1;
  std::map<AudioId, std::string> taps_;              // id → UID
  std::map<AudioId, std::uint32_t> device_reads_;    // id → alive reads so far
  std::map<AudioId, IoProcEntry> io_procs_;
  TapDescription last_tap_;
  AggregateDeviceDescription last_device_;
};

class SimMicrophone final : public Microphone {
 public:
  SimMicrophone(const SimMicrophoneInput& input, std::shared_ptr<const support::Clock> clock,
                std::shared_ptr<SimAudioCounters> counters);

  MicOpenResult open_engine() override;
  bool block_support_available() override;

  const SimAudioCounters& counters() const { return *counters_; }
  // Scripts the steps from now on, as the scenario's "fail" does.
  void set_failures(const SimMicFailures& fail);

  // Shared with the engines, which read it when they are asked.
  struct Failures {
    mutable std::mutex mutex;
    SimMicFailures value;
    SimMicFailures get() const {
      std::lock_guard lock(mutex);
      return value;
    }
  };

 private:
  const std::shared_ptr<const SimMicrophoneInput> input_;
  const std::shared_ptr<Failures> failures_;
  const std::shared_ptr<const support::Clock> clock_;
  const std::shared_ptr<SimAudioCounters> counters_;
  const support::Duration origin_;
};

}  // namespace dirudo::platform::sim
