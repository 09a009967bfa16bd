// A backend that names its own causes (the linux one: the sound server's
// words): its detail becomes the Recording error's text in place of the
// call and status, and a failing step still undoes what was made.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

#include "helpers/audio_desktop.hpp"
#include "helpers/sim_listener.hpp"
#include "recording/mic_capture.hpp"
#include "recording/system_audio_capture.hpp"

namespace dirudo {
namespace {

using platform::AudioId;
using platform::CaptureSupport;
using platform::MicOpenFailure;
using platform::StatusResult;
using platform::sim::SimAudioCounts;
using testing::AudioDesktop;
using testing::eventually;

// The sim's system audio and microphone, with one step answering as a
// backend with its own words would.
struct Script {
  std::optional<CaptureSupport> support;
  std::string tap, device, io_proc, start;  // non-empty: that step fails with these words
};

class WordyAudio final : public platform::SystemAudio {
 public:
  WordyAudio(platform::SystemAudio& inner, const Script& script) : inner_(inner), script_(script) {}
  CaptureSupport capture_support() override {
    return script_.support ? *script_.support : inner_.capture_support();
  }
  StatusResult<AudioId> create_process_tap(const platform::TapDescription& d) override {
    if (!script_.tap.empty()) return {6, 0, script_.tap};
    return inner_.create_process_tap(d);
  }
  std::optional<std::string> read_tap_uid(AudioId tap) override { return inner_.read_tap_uid(tap); }
  std::optional<platform::StreamFormat> read_tap_format(AudioId tap) override {
    return inner_.read_tap_format(tap);
  }
  StatusResult<AudioId> create_aggregate_device(
      const platform::AggregateDeviceDescription& d) override {
    if (!script_.device.empty()) return {5, 0, script_.device};
    return inner_.create_aggregate_device(d);
  }
  std::optional<std::uint32_t> read_device_alive(AudioId device) override {
    return inner_.read_device_alive(device);
  }
  std::unique_ptr<platform::AudioConverter> create_converter(
      const platform::StreamFormat& from, const platform::StreamFormat& to) override {
    return inner_.create_converter(from, to);
  }
  StatusResult<AudioId> create_io_proc(AudioId device, platform::IoProc proc) override {
    if (!script_.io_proc.empty()) return {5, 0, script_.io_proc};
    return inner_.create_io_proc(device, std::move(proc));
  }
  StatusResult<std::monostate> start_device(AudioId device, AudioId io_proc) override {
    if (!script_.start.empty()) return {13, {}, script_.start};
    return inner_.start_device(device, io_proc);
  }
  void stop_device(AudioId device, AudioId io_proc) override { inner_.stop_device(device, io_proc); }
  void destroy_io_proc(AudioId device, AudioId io_proc) override {
    inner_.destroy_io_proc(device, io_proc);
  }
  void destroy_aggregate_device(AudioId device) override { inner_.destroy_aggregate_device(device); }
  void destroy_process_tap(AudioId tap) override { inner_.destroy_process_tap(tap); }

 private:
  platform::SystemAudio& inner_;
  const Script& script_;
};

// An engine whose start refuses in the backend's words.
class RefusingEngine final : public platform::MicEngine {
 public:
  explicit RefusingEngine(std::string words) : words_(std::move(words)) {}
  std::optional<platform::MicFormat> input_format() override {
    return platform::MicFormat{48000, 1};
  }
  void install_tap(std::uint32_t, platform::MicBlock) override {}
  platform::MicStartOutcome start() override { return {false, true, "engine words", words_}; }
  void remove_tap() override {}
  void stop() override {}

 private:
  std::string words_;
};

class WordyMicrophone final : public platform::Microphone {
 public:
  explicit WordyMicrophone(platform::MicOpenResult (*open)()) : open_(open) {}
  platform::MicOpenResult open_engine() override { return open_(); }
  bool block_support_available() override { return true; }

 private:
  platform::MicOpenResult (*open_)();
};

class WordyDesktop final : public platform::Platform {
 public:
  WordyDesktop(const Script& script, platform::MicOpenResult (*open)())
      : inner_(quiet()), audio_(inner_.logging(), script), microphone_(open) {}
  const char* backend_name() const override { return "wordy"; }
  platform::AudioProcesses& audio_processes() override { return inner_.audio_processes(); }
  platform::Windows& windows() override { return inner_.windows(); }
  platform::Accessibility& accessibility() override { return inner_.accessibility(); }
  platform::Permissions& permissions() override { return inner_.permissions(); }
  platform::SystemAudio& system_audio() override { return audio_; }
  platform::Microphone& microphone() override { return microphone_; }
  platform::Time& time() override { return inner_.time(); }
  AudioDesktop& inner() { return inner_; }

 private:
  static platform::sim::Scenario quiet() {
    platform::sim::Scenario s;
    s.time_scale = 0.02;
    return s;
  }
  AudioDesktop inner_;
  WordyAudio audio_;
  WordyMicrophone microphone_;
};

platform::MicOpenResult no_engine() { return {nullptr, MicOpenFailure::EngineInitFailed}; }

TEST(BackendWords, ASystemAudioStepFailsInTheBackendsWordsAndUndoesWhatItMade) {
  const struct {
    const char* what;
    Script script;
    std::string text;
  } cases[] = {
      {"no server",
       {CaptureSupport::unavailable("no sound server is running"), "", "", "", ""},
       "recording failed: no sound server is running"},
      {"tap", {std::nullopt, "the sound server would not record out.monitor: Connection refused",
               "", "", ""},
       "recording failed: the sound server would not record out.monitor: Connection refused"},
      {"device", {std::nullopt, "", "no recording of out.monitor to attach to", "", ""},
       "recording failed: no recording of out.monitor to attach to"},
      {"IO proc", {std::nullopt, "", "", "the recording of the output is gone", ""},
       "recording failed: the recording of the output is gone"},
      // No advice about macOS settings comes with the backend's own words.
      {"start", {std::nullopt, "", "", "", "the sound server would not start: Access denied"},
       "recording failed: the sound server would not start: Access denied"},
  };
  for (const auto& c : cases) {
    WordyDesktop desktop(c.script, no_engine);
    CaptureStart started = start_system_audio_tap(desktop, 16000);
    ASSERT_TRUE(std::holds_alternative<ListenerError>(started)) << c.what;
    EXPECT_EQ(std::get<ListenerError>(started).text(), c.text) << c.what;
    EXPECT_TRUE(eventually([&] { return desktop.inner().counters().live() == SimAudioCounts{}; }))
        << c.what;
  }
}

TEST(BackendWords, AMicrophoneFailsInTheBackendsWords) {
  const struct {
    const char* what;
    platform::MicOpenResult (*open)();
    std::string text;
  } cases[] = {
      {"unavailable",
       [] {
         return platform::MicOpenResult{nullptr, MicOpenFailure::Unavailable,
                                        "the sound server has no input device"};
       },
       "recording failed: the sound server has no input device"},
      {"unavailable without words",
       [] { return platform::MicOpenResult{nullptr, MicOpenFailure::Unavailable}; },
       "recording failed: AVAudioEngine alloc/init failed"},
      {"start refused",
       [] {
         return platform::MicOpenResult{
             std::make_unique<RefusingEngine>("the sound server would not record mic: No such entity"),
             MicOpenFailure::None};
       },
       "recording failed: the sound server would not record mic: No such entity"},
  };
  for (const auto& c : cases) {
    Script script;
    WordyDesktop desktop(script, c.open);
    CaptureStart started = start_mic_capture(desktop, 16000, 200);
    ASSERT_TRUE(std::holds_alternative<ListenerError>(started)) << c.what;
    EXPECT_EQ(std::get<ListenerError>(started).text(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace dirudo
