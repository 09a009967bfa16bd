// A desktop for tests of the detection rules: the audio process objects and
// the window lists are set directly, and every read of a process property is
// counted, so a test can prove which properties a pass looked at. Window
// images and accessibility answers can be plugged in (see
// fake_accessibility.hpp); otherwise, like the services the detector does not
// use, they answer as an empty desktop would.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "support/clock.hpp"

namespace dirudo::testing {

struct FakeAudioProcess {
  std::optional<std::string> bundle_id;  // nothing: the read fails
  std::uint32_t running_input = 0;
  std::int32_t pid = 0;
};

// How often each property of one process object was read.
struct PropertyReads {
  int bundle_id = 0;
  int running_input = 0;
  int pid = 0;

  friend bool operator==(const PropertyReads&, const PropertyReads&) = default;
};

class FakeAudioProcesses final : public platform::AudioProcesses {
 public:
  // Appends a process object with the next free id and returns the id.
  platform::AudioObjectId add(FakeAudioProcess process) {
    const platform::AudioObjectId id = next_id_++;
    processes_[id] = std::move(process);
    list_.push_back(id);
    return id;
  }
  // The raw list, for lists with 0 entries or ids without a process.
  std::vector<platform::AudioObjectId>& list() { return list_; }
  PropertyReads reads(platform::AudioObjectId id) const {
    const auto it = reads_.find(id);
    return it == reads_.end() ? PropertyReads{} : it->second;
  }
  int list_reads() const { return list_reads_; }
  void reset_counts() {
    reads_.clear();
    list_reads_ = 0;
  }

  std::vector<platform::AudioObjectId> read_process_object_list() override {
    ++list_reads_;
    return list_;
  }
  std::optional<std::string> read_bundle_id(platform::AudioObjectId id) override {
    ++reads_[id].bundle_id;
    const FakeAudioProcess* p = find(id);
    return p ? p->bundle_id : std::nullopt;
  }
  std::uint32_t read_is_running_input(platform::AudioObjectId id) override {
    ++reads_[id].running_input;
    const FakeAudioProcess* p = find(id);
    return p ? p->running_input : 0;
  }
  std::int32_t read_pid(platform::AudioObjectId id) override {
    ++reads_[id].pid;
    const FakeAudioProcess* p = find(id);
    return p ? p->pid : 0;
  }

 private:
  const FakeAudioProcess* find(platform::AudioObjectId id) const {
    const auto it = processes_.find(id);
    return it == processes_.end() ? nullptr : &it->second;
  }

  // Id 0 stays free: it is what an unfilled list entry reads as.
  platform::AudioObjectId next_id_ = 100;
  std::map<platform::AudioObjectId, FakeAudioProcess> processes_;
  std::vector<platform::AudioObjectId> list_;
  std::map<platform::AudioObjectId, PropertyReads> reads_;
  int list_reads_ = 0;
};

class FakeWindows final : public platform::Windows {
 public:
  // Nothing: the platform returns no list for that option.
  std::optional<std::vector<platform::RawWindow>> on_screen = std::vector<platform::RawWindow>{};
  std::optional<std::vector<platform::RawWindow>> all = std::vector<platform::RawWindow>{};
  int on_screen_reads = 0;
  int all_reads = 0;

  // Sets both lists to the same windows.
  void set(std::vector<platform::RawWindow> windows) {
    on_screen = windows;
    all = std::move(windows);
  }

  std::optional<std::vector<platform::RawWindow>> copy_window_list(
      platform::WindowListOption option) override {
    if (option == platform::WindowListOption::OnScreenOnly) {
      ++on_screen_reads;
      return on_screen;
    }
    ++all_reads;
    return all;
  }
  // Answers captures; unset, every capture fails.
  std::function<std::unique_ptr<platform::WindowImage>(std::int32_t number)> capture;
  // The window numbers asked for, in order.
  std::vector<std::int32_t> captured;

  std::unique_ptr<platform::WindowImage> capture_window_image(std::int32_t number) override {
    captured.push_back(number);
    return capture ? capture(number) : nullptr;
  }
};

// A well-formed window: every field reads fine.
inline platform::RawWindow make_window(std::string owner, std::string title, double width,
                                       double height, std::int32_t number,
                                       std::int32_t owner_pid = 1) {
  using platform::Field;
  platform::RawWindow w;
  w.layer = Field<std::int32_t>::ok(0);
  w.owner_name = Field<std::string>::ok(std::move(owner));
  w.owner_pid = Field<std::int32_t>::ok(owner_pid);
  w.number = Field<std::int32_t>::ok(number);
  w.name = Field<std::string>::ok(std::move(title));
  w.x = Field<double>::ok(0);
  w.y = Field<double>::ok(0);
  w.width = Field<double>::ok(width);
  w.height = Field<double>::ok(height);
  return w;
}

class FakeDesktop final : public platform::Platform {
 public:
  FakeAudioProcesses audio;
  FakeWindows window_list;
  // Answers the accessibility reads when set; otherwise no app has a tree.
  platform::Accessibility* accessibility_answers = nullptr;

  const char* backend_name() const override { return "fake"; }
  platform::AudioProcesses& audio_processes() override { return audio; }
  platform::Windows& windows() override { return window_list; }
  platform::Accessibility& accessibility() override {
    return accessibility_answers != nullptr ? *accessibility_answers : accessibility_;
  }
  platform::Permissions& permissions() override { return permissions_; }
  platform::SystemAudio& system_audio() override { return system_audio_; }
  platform::Microphone& microphone() override { return microphone_; }
  platform::Time& time() override { return time_; }

 private:
  struct NoAccessibility final : platform::Accessibility {
    platform::AxElementRef application_element(std::int32_t) override { return nullptr; }
    void set_enhanced_user_interface(const platform::AxElementRef&) override {}
    platform::Field<std::string> copy_string_attribute(const platform::AxElementRef&,
                                                       const std::string&) override {
      return platform::Field<std::string>::missing();
    }
    std::vector<platform::AxElementRef> copy_children(const platform::AxElementRef&) override {
      return {};
    }
    std::optional<platform::AxPoint> copy_position(const platform::AxElementRef&) override {
      return std::nullopt;
    }
    std::optional<platform::AxSize> copy_size(const platform::AxElementRef&) override {
      return std::nullopt;
    }
  };
  struct GrantedPermissions final : platform::Permissions {
    bool screen_recording_granted() override { return true; }
    std::optional<std::uint64_t> microphone_authorization() override { return 3; }
    void request_screen_recording() override {}
    std::optional<bool> request_microphone_access() override { return true; }
  };
  struct NoSystemAudio final : platform::SystemAudio {
    platform::CaptureSupport capture_support() override {
      return platform::CaptureSupport::unsupported_os(0, 0);
    }
    platform::StatusResult<platform::AudioId> create_process_tap(
        const platform::TapDescription&) override {
      return {-1, 0};
    }
    std::optional<std::string> read_tap_uid(platform::AudioId) override { return std::nullopt; }
    std::optional<platform::StreamFormat> read_tap_format(platform::AudioId) override {
      return std::nullopt;
    }
    platform::StatusResult<platform::AudioId> create_aggregate_device(
        const platform::AggregateDeviceDescription&) override {
      return {-1, 0};
    }
    std::optional<std::uint32_t> read_device_alive(platform::AudioId) override {
      return std::nullopt;
    }
    std::unique_ptr<platform::AudioConverter> create_converter(
        const platform::StreamFormat&, const platform::StreamFormat&) override {
      return nullptr;
    }
    platform::StatusResult<platform::AudioId> create_io_proc(platform::AudioId,
                                                             platform::IoProc) override {
      return {-1, 0};
    }
    platform::StatusResult<std::monostate> start_device(platform::AudioId,
                                                       platform::AudioId) override {
      return {-1, {}};
    }
    void stop_device(platform::AudioId, platform::AudioId) override {}
    void destroy_io_proc(platform::AudioId, platform::AudioId) override {}
    void destroy_aggregate_device(platform::AudioId) override {}
    void destroy_process_tap(platform::AudioId) override {}
  };
  struct NoMicrophone final : platform::Microphone {
    platform::MicOpenResult open_engine() override {
      return {nullptr, platform::MicOpenFailure::EngineClassMissing};
    }
    bool block_support_available() override { return false; }
  };
  struct RealTime final : platform::Time {
    support::Clock clock_;
    support::Clock& clock() override { return clock_; }
    std::int64_t unix_seconds() override { return 0; }
  };

  NoAccessibility accessibility_;
  GrantedPermissions permissions_;
  NoSystemAudio system_audio_;
  NoMicrophone microphone_;
  RealTime time_;
};

}  // namespace dirudo::testing
