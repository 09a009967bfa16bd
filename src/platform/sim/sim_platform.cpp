#include "platform/sim/sim_platform.hpp"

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
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  ScenarioPermissions p_;
};

// No accessible apps yet.
class EmptyAccessibility final : public Accessibility {
 public:
  AxElementRef application_element(std::int32_t) override { return nullptr; }
  void set_enhanced_user_interface(const AxElementRef&) override {}
  Field<std::string> copy_string_attribute(const AxElementRef&, const std::string&) override {
    return Field<std::string>::missing();
  }
  std::vector<AxElementRef> copy_children(const AxElementRef&) override { return {}; }
  std::optional<AxPoint> copy_position(const AxElementRef&) override { return std::nullopt; }
  std::optional<AxSize> copy_size(const AxElementRef&) override { return std::nullopt; }
};

// No audio device can be made on a desktop that plays nothing.
constexpr std::int32_t kNoDevice = -1;

class SilentSystemAudio final : public SystemAudio {
 public:
  std::array<char, 64> read_os_version() override {
    std::array<char, 64> buffer{};
    constexpr char kVersion[] = "15.1";
    std::copy(std::begin(kVersion), std::end(kVersion), buffer.begin());
    return buffer;
  }
  StatusResult<AudioId> create_process_tap(const TapDescription&) override { return {kNoDevice, 0}; }
  std::optional<std::string> read_tap_uid(AudioId) override { return std::nullopt; }
  std::optional<StreamFormat> read_tap_format(AudioId) override { return std::nullopt; }
  StatusResult<AudioId> create_aggregate_device(const AggregateDeviceDescription&) override {
    return {kNoDevice, 0};
  }
  std::optional<std::uint32_t> read_device_alive(AudioId) override { return std::nullopt; }
  std::unique_ptr<AudioConverter> create_converter(const StreamFormat&, const StreamFormat&) override {
    return nullptr;
  }
  StatusResult<AudioId> create_io_proc(AudioId, IoProc) override { return {kNoDevice, 0}; }
  std::int32_t start_device(AudioId, AudioId) override { return kNoDevice; }
  void stop_device(AudioId, AudioId) override {}
  void destroy_io_proc(AudioId, AudioId) override {}
  void destroy_aggregate_device(AudioId) override {}
  void destroy_process_tap(AudioId) override {}
};

class NoMicrophone final : public Microphone {
 public:
  MicOpenResult open_engine() override { return {nullptr, MicOpenFailure::EngineClassMissing}; }
  bool block_support_available() override { return false; }
};

class SimTime final : public Time {
 public:
  explicit SimTime(double scale) : clock_(scale) {}
  support::Clock& clock() override { return clock_; }
  std::int64_t unix_seconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  support::Clock clock_;
};

class SimPlatform final : public Platform {
 public:
  explicit SimPlatform(const Scenario& scenario)
      : permissions_(scenario.permissions),
        time_(scenario.time_scale),
        timeline_(scenario.timeline, time_.clock()),
        audio_processes_(timeline_),
        windows_(timeline_) {}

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
  SimTime time_;
  Timeline timeline_;
  TimelineAudioProcesses audio_processes_;
  TimelineWindows windows_;
  EmptyAccessibility accessibility_;
  SilentSystemAudio system_audio_;
  NoMicrophone microphone_;
};

}  // namespace

std::shared_ptr<Platform> make_sim_platform(Scenario scenario) {
  return std::make_shared<SimPlatform>(scenario);
}

}  // namespace dirudo::platform::sim
