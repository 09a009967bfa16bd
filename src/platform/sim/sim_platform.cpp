/*
 * Assembles the simulated platform from one scenario: a single scaled clock paces the timeline,
 * the system audio and the microphone, and the two audio services share one set of counters.
 * SimPlatform owns every service and hands out references, which hold only as long as the platform
 * does. Permission answers come from a private copy of the scenario that a microphone request can
 * change.
 */
#include "platform/sim/sim_platform.hpp"

#include "platform/sim/sim_audio.hpp"
#include "platform/sim/sim_scene.hpp"
#include "platform/sim/timeline.hpp"

#include <chrono>
#include <mutex>

namespace dirudo::platform::sim {

namespace {

// Authorisation answers of the microphone service.
constexpr std::uint64_t kMicAuthorised = 3;
constexpr std::uint64_t kMicDenied = 2;

class SimPermissions final : public Permissions {
 public:
  explicit SimPermissions(const ScenarioPermissions& p) : p_(p) {}

  bool screen_recording_granted() override {
    std::lock_guard lock(mutex_);
    return p_.screen_recording;
  }
  std::optional<std::uint64_t> microphone_authorization() override {
    std::lock_guard lock(mutex_);
    return p_.microphone;
  }
  // Like the real service, a grant in the settings takes effect only for the
  // next process, so the request changes nothing here.
  void request_screen_recording() override {}

  std::optional<bool> request_microphone_access() override {
    std::lock_guard lock(mutex_);
    // Only a status that is present gets updated. With `microphone` empty, a Granted request
    // returns true and microphone_authorization() goes on returning nothing. Unavailable changes
    // no state.
    switch (p_.microphone_request) {
      case MicrophoneRequestAnswer::Unavailable:
        return std::nullopt;
      case MicrophoneRequestAnswer::Granted:
        // The answer is remembered, as the service does.
        if (p_.microphone) p_.microphone = kMicAuthorised;
        return true;
      case MicrophoneRequestAnswer::Denied:
        if (p_.microphone) p_.microphone = kMicDenied;
        return false;
    }
    // Reached only by a value outside the three enumerators; it is answered like Unavailable.
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  ScenarioPermissions p_;
};

class SimTime final : public Time {
 public:
  explicit SimTime(double scale) : clock_(std::make_shared<support::Clock>(scale)) {}
  support::Clock& clock() override { return *clock_; }
  // The audio players' threads may outlive a stop by a moment; they keep the
  // clock with them.
  std::shared_ptr<const support::Clock> shared_clock() const { return clock_; }
  // Wall-clock time from the system, untouched by the scenario's time scale.
  std::int64_t unix_seconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::shared_ptr<support::Clock> clock_;
};

class SimPlatform final : public Platform {
 public:
  explicit SimPlatform(const Scenario& scenario)
      : permissions_(scenario.permissions),
        time_(scenario.time_scale),
        timeline_(scenario.timeline, time_.clock()),
        audio_processes_(timeline_),
        windows_(timeline_),
        system_audio_(scenario.audio, time_.shared_clock(), std::make_shared<SimAudioCounters>()),
        microphone_(scenario.audio.microphone, time_.shared_clock(),
                    system_audio_.shared_counters()) {}

  const char* backend_name() const override { return "sim"; }
  AudioProcesses& audio_processes() override { return audio_processes_; }
  Windows& windows() override { return windows_; }
  Accessibility& accessibility() override { return accessibility_; }
  Permissions& permissions() override { return permissions_; }
  SystemAudio& system_audio() override { return system_audio_; }
  Microphone& microphone() override { return microphone_; }
  Time& time() override { return time_; }

 private:
  SimPermissions permissions_;
  // Declaration order is construction order and matters here: the timeline takes this clock, the
  // process and window services take the timeline, and the microphone takes the counters of
  // system_audio_. Destruction runs the other way, so each goes before what it refers to.
  SimTime time_;
  Timeline timeline_;
  TimelineAudioProcesses audio_processes_;
  TimelineWindows windows_;
  // Captures `this`, so the object must stay at one address; it also asks the timeline afresh each
  // time the function is called.
  SimAccessibility accessibility_{[this] { return timeline_.accessibility(); }};
  SimSystemAudio system_audio_;
  SimMicrophone microphone_;
};

}  // namespace

std::shared_ptr<Platform> make_sim_platform(Scenario scenario) {
  // Builds the platform in place, which keeps the references and the captured `this` inside it
  // valid.
  return std::make_shared<SimPlatform>(scenario);
}

}  // namespace dirudo::platform::sim
