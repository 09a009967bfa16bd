// Starting and stopping both captures over the sim desktop: the exact texts
// of every failing step, the teardown order, and what reaches the queues.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "helpers/audio_desktop.hpp"
#include "helpers/collect_chunks.hpp"
#include "helpers/sim_listener.hpp"
#include "recording/mic_capture.hpp"
#include "recording/system_audio_capture.hpp"

namespace dirudo {
namespace {

using platform::sim::Scenario;
using platform::sim::SimAudioCounts;
using platform::sim::SimSampleType;
using testing::AudioDesktop;
using testing::collect;
using testing::eventually;
using testing::find_tone;

constexpr double kScale = 0.02;

Scenario quiet_desktop() {
  Scenario s;
  s.time_scale = kScale;
  return s;
}

bool nothing_live(AudioDesktop& desktop) {
  return eventually([&] { return desktop.counters().live() == SimAudioCounts{}; });
}

const std::vector<std::string> kUpToTheDevice = {"capture_support", "create_process_tap",
                                                 "read_tap_uid", "read_tap_format",
                                                 "create_aggregate_device"};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TapFailureCase {
  const char* what;
  std::function<void(Scenario&)> script;
  std::string text;
  std::vector<std::string> calls;
};

TEST(SystemAudioStart, EachFailingStepHasItsTextAndUndoesWhatItMadeInOrder) {
  const std::vector<std::string> through_alive = joined(kUpToTheDevice, {"read_device_alive"});
  std::vector<std::string> never_alive = kUpToTheDevice;
  for (int i = 0; i < kAliveTries; ++i) never_alive.push_back("read_device_alive");
  const TapFailureCase cases[] = {
      {"old system", [](Scenario& s) { s.audio.os_version = "14.1"; },
       "macOS 14.2+ required for system audio tap (running 14.1)", {"capture_support"}},
      {"unreadable version", [](Scenario& s) { s.audio.os_version = "\xff"; },
       "macOS 14.2+ required for system audio tap (running 0.0)", {"capture_support"}},
      {"tap refused", [](Scenario& s) { s.audio.system_output.fail.create_tap_status = -50; },
       "recording failed: AudioHardwareCreateProcessTap: -50",
       {"capture_support", "create_process_tap"}},
      {"no tap UID", [](Scenario& s) { s.audio.system_output.fail.no_tap_uid = true; },
       "recording failed: failed to get tap UID",
       {"capture_support", "create_process_tap", "read_tap_uid", "destroy_process_tap"}},
      {"no tap format", [](Scenario& s) { s.audio.system_output.fail.no_tap_format = true; },
       "recording failed: failed to get tap format",
       {"capture_support", "create_process_tap", "read_tap_uid", "read_tap_format",
        "destroy_process_tap"}},
      {"device refused",
       [](Scenario& s) { s.audio.system_output.fail.create_device_status = 1852797029; },
       "recording failed: AudioHardwareCreateAggregateDevice: 1852797029",
       joined(kUpToTheDevice, {"destroy_process_tap"})},
      {"never alive", [](Scenario& s) { s.audio.system_output.fail.alive_from_read.reset(); },
       "recording failed: aggregate device never became alive",
       joined(never_alive, {"destroy_aggregate_device", "destroy_process_tap"})},
      {"alive unreadable", [](Scenario& s) {
         s.audio.system_output.fail.alive_from_read.reset();
         s.audio.system_output.fail.alive_unreadable = true;
       },
       "recording failed: aggregate device never became alive",
       joined(never_alive, {"destroy_aggregate_device", "destroy_process_tap"})},
      {"no converter", [](Scenario& s) { s.audio.system_output.fail.no_converter = true; },
       "recording failed: no converter from the tap's format (48000 Hz, 2 channels, 32-bit float) "
       "to the recording format (16000 Hz, 1 channel, 16-bit signed integer)",
       joined(through_alive, {"create_converter", "destroy_aggregate_device", "destroy_process_tap"})},
      {"IO proc refused", [](Scenario& s) { s.audio.system_output.fail.create_io_proc_status = -3; },
       "recording failed: AudioDeviceCreateIOProcID: -3",
       joined(through_alive, {"create_converter", "create_io_proc", "dispose_converter",
                              "destroy_aggregate_device", "destroy_process_tap"})},
      {"start refused", [](Scenario& s) { s.audio.system_output.fail.start_status = 560492391; },
       "recording failed: AudioDeviceStart: 560492391 — check Screen Recording permission in "
       "System Settings",
       joined(through_alive, {"create_converter", "create_io_proc", "start_device",
                              "destroy_io_proc", "dispose_converter", "destroy_aggregate_device",
                              "destroy_process_tap"})},
  };
  for (const auto& c : cases) {
    Scenario scenario = quiet_desktop();
    c.script(scenario);
    AudioDesktop desktop(scenario);
    CaptureStart started = start_system_audio_tap(desktop, 16000);
    ASSERT_TRUE(std::holds_alternative<ListenerError>(started)) << c.what;
    EXPECT_EQ(std::get<ListenerError>(started).text(), c.text) << c.what;
    EXPECT_EQ(desktop.logging().calls(), c.calls) << c.what;
    EXPECT_TRUE(nothing_live(desktop)) << c.what;
  }
}

TEST(SystemAudioStart, DescribesAPrivateUnmutedTapAndAFreshDeviceForIt) {
  AudioDesktop desktop(quiet_desktop());
  std::string uids[2];
  for (auto& uid : uids) {
    CaptureStart started = start_system_audio_tap(desktop, 16000);
    ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
    const auto tap = desktop.sim_audio().last_tap_description();
    EXPECT_EQ(tap.name, "dirudo-tap");
    EXPECT_TRUE(tap.mono_global);
    EXPECT_TRUE(tap.is_private);
    EXPECT_FALSE(tap.muted);
    const auto device = desktop.sim_audio().last_device_description();
    EXPECT_EQ(device.name, "ZudidovEradezazOzu");
    EXPECT_EQ(device.uid.rfind("com.dirudo.agg.", 0), 0u) << device.uid;
    EXPECT_EQ(device.uid.size(), std::string("com.dirudo.agg.").size() + 36) << device.uid;
    EXPECT_FALSE(device.tap_autostart);
    EXPECT_TRUE(device.is_private);
    EXPECT_FALSE(device.stacked);
    EXPECT_FALSE(device.tap_uid.empty());
    uid = device.uid;
    std::get<CaptureStream>(started).stop();
  }
  EXPECT_NE(uids[0], uids[1]);
}

TEST(SystemAudioStart, AliveOnTheThirdReadStarts) {
  Scenario scenario = quiet_desktop();
  scenario.audio.system_output.fail.alive_from_read = 3;
  AudioDesktop desktop(scenario);
  CaptureStart started = start_system_audio_tap(desktop, 16000);
  ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
  const auto calls = desktop.logging().calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "read_device_alive"), 3);
  std::get<CaptureStream>(started).stop();
}

TEST(SystemAudioStop, TearsDownInOrderAndDisconnectsTheQueueOnceDrained) {
  AudioDesktop desktop(quiet_desktop());
  CaptureStart started = start_system_audio_tap(desktop, 16000);
  ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
  auto& stream = std::get<CaptureStream>(started);
  EXPECT_FALSE(collect(stream.chunks, 1600).empty()) << "the silent desktop still plays";
  desktop.logging().clear();
  stream.stop();
  EXPECT_EQ(desktop.logging().calls(),
            (std::vector<std::string>{"stop_device", "destroy_io_proc", "dispose_converter",
                                      "destroy_aggregate_device", "destroy_process_tap"}));
  stream.stop();
  EXPECT_EQ(desktop.logging().calls().size(), 5u) << "a second run does nothing";
  while (stream.chunks.try_recv()) {
  }
  EXPECT_EQ(stream.chunks.recv(), std::nullopt) << "disconnected";
  EXPECT_TRUE(nothing_live(desktop));
}

struct PathCase {
  const char* what;
  double tap_rate;
  std::uint32_t channels;
  SimSampleType type;
  std::uint32_t recording_rate;
  bool converts;
};

TEST(SystemAudioCapture, PassThroughOrConverterBothDeliverTheToneAtTheRecordingRate) {
  const PathCase cases[] = {
      {"16-bit mono at the rate", 16000, 1, SimSampleType::Int16, 16000, false},
      {"rate 0 reads as 48000", 0, 1, SimSampleType::Int16, 48000, false},
      {"float stereo 48000", 48000, 2, SimSampleType::Float32, 16000, true},
      {"16-bit stereo 44100", 44100, 2, SimSampleType::Int16, 16000, true},
      {"float mono to 44100", 48000, 1, SimSampleType::Float32, 44100, true},
  };
  for (const auto& c : cases) {
    Scenario scenario = quiet_desktop();
    auto& out = scenario.audio.system_output;
    out.sample_rate = c.tap_rate;
    out.channels = c.channels;
    out.sample_type = c.type;
    out.source.tones = {{440, 0.5, 0, 1e9}};
    AudioDesktop desktop(scenario);
    CaptureStart started = start_system_audio_tap(desktop, c.recording_rate);
    ASSERT_TRUE(std::holds_alternative<CaptureStream>(started)) << c.what;
    auto& stream = std::get<CaptureStream>(started);
    const auto samples = collect(stream.chunks, c.recording_rate);  // one second
    stream.stop();
    const auto calls = desktop.logging().calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create_converter"), c.converts ? 1 : 0)
        << c.what;
    EXPECT_EQ(desktop.counters().created().converters, c.converts ? 1 : 0) << c.what;
    const auto tone = find_tone(samples, c.recording_rate, 0.5);
    ASSERT_TRUE(tone.found) << c.what;
    EXPECT_NEAR(tone.frequency, 440, 440 * 0.02) << c.what;
    EXPECT_NEAR(tone.peak, 0.5, 0.02) << c.what;
    EXPECT_TRUE(nothing_live(desktop)) << c.what;
  }
}

TEST(SystemAudioCapture, AStalledCollectorCostsChunksNotCycles) {
  AudioDesktop desktop(quiet_desktop());
  CaptureStart started = start_system_audio_tap(desktop, 16000);
  ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
  auto& stream = std::get<CaptureStream>(started);
  // Nobody reads the queue meanwhile; the IO cycles must go on regardless.
  ASSERT_TRUE(eventually([&] { return desktop.logging().io_cycles() >= 3 * static_cast<long>(kChunkQueueCapacity); }));
  stream.stop();
  std::size_t queued = 0;
  while (stream.chunks.try_recv()) ++queued;
  EXPECT_EQ(queued, kChunkQueueCapacity) << "the full queue kept the first chunks only";
  EXPECT_GE(desktop.logging().io_cycles(), 3 * static_cast<long>(kChunkQueueCapacity));
}

TEST(MicCapture, ChunksOfChunkMsAtTheRecordingRateUntilStopped) {
  Scenario scenario = quiet_desktop();
  scenario.audio.microphone.sample_rate = 48000;
  scenario.audio.microphone.channels = 2;
  scenario.audio.microphone.source.tones = {{1000, 0.25, 0, 1e9}};
  AudioDesktop desktop(scenario);
  CaptureStart started = start_mic_capture(desktop, 16000, 200);
  ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
  auto& stream = std::get<CaptureStream>(started);
  std::vector<std::int16_t> samples;
  for (int i = 0; i < 5; ++i) {
    const auto chunk = stream.chunks.recv();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 3200u);
    samples.insert(samples.end(), chunk->begin(), chunk->end());
  }
  const auto tone = find_tone(samples, 16000, 0.25);
  EXPECT_NEAR(tone.frequency, 1000, 1000 * 0.01);
  EXPECT_NEAR(tone.peak, 0.25, 0.01);
  EXPECT_EQ(desktop.counters().live().running_engines, 1);
  stream.stop();
  while (stream.chunks.try_recv()) {
  }
  EXPECT_EQ(stream.chunks.recv(), std::nullopt) << "both sending ends are gone";
  EXPECT_TRUE(nothing_live(desktop));
}

}  // namespace
}  // namespace dirudo
