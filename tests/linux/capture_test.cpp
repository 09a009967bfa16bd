// Both captures against the test's own sound server: what the machine plays
// (a tone into the default output) and the microphone (the default input's
// tone) come back at their frequencies, through the capture starts and
// through a whole recording of the Listener; each keeps sounding when the
// user switches the default output or input mid-recording.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>

#include "capture_helpers.hpp"
#include "core/recorder.hpp"
#include "helpers/audio_desktop.hpp"
#include "helpers/event_log.hpp"
#include "meeting_events.hpp"
#include "platform/linux/linux_platform.hpp"
#include "recording/mic_capture.hpp"
#include "recording/system_audio_capture.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {
namespace {

constexpr std::uint32_t kRate = 16000;
constexpr std::uint32_t kChunkMs = 200;
const std::vector<double> kCandidates = {440, 880, 1000, 1500};

std::shared_ptr<platform::Platform> linux_desktop() {
  static const auto desktop = platform::linux_backend::make_linux_platform();
  return desktop;
}

CaptureStream started(CaptureStart start) {
  if (auto* error = std::get_if<ListenerError>(&start)) {
    ADD_FAILURE() << error->text();
    return {};
  }
  return std::move(std::get<CaptureStream>(start));
}

// The last `seconds` of what the queue brings over the next `seconds`, once
// a switch has had a moment to settle.
ToneReading next_seconds(support::Receiver<PcmChunk>& queue, double seconds) {
  return strongest_tone(collect(queue, static_cast<std::size_t>(seconds * kRate)), kRate,
                        kCandidates);
}

void set_default(const char* what, const std::string& name) {
  sound_server().pactl({what, name});
}

TEST(OutputCapture, RecordsWhatIsPlayedIntoTheDefaultOutput) {
  ChildProcess tone = play_tone(1000);
  ASSERT_TRUE(output_sounds(*linux_desktop(), 1000));
  CaptureStream capture = started(start_system_audio_tap(*linux_desktop(), kRate));
  ASSERT_TRUE(capture.stop);
  collect(capture.chunks, kRate / 4);  // the first moments may be the stream's start
  const ToneReading reading = next_seconds(capture.chunks, 1.0);
  capture.stop();
  EXPECT_EQ(reading.frequency, 1000);
  EXPECT_GT(reading.rms, 0.1);
  // Stopped, the queue ends: the capture let go of every sending end.
  EXPECT_TRUE(collect(capture.chunks, SIZE_MAX).size() < SIZE_MAX);
}

// The new output plays its own tone; what the old one played may move with
// the default (PulseAudio moves streams that followed it) or stay.
TEST(OutputCapture, FollowsTheDefaultOutputWhenItChanges) {
  ExtraSink headphones("headphones");
  ChildProcess speakers_tone = play_tone(1000, "out");
  ChildProcess headphones_tone = play_tone(1500, "headphones");
  ASSERT_TRUE(output_sounds(*linux_desktop(), 1000));
  CaptureStream capture = started(start_system_audio_tap(*linux_desktop(), kRate));
  ASSERT_TRUE(capture.stop);
  collect(capture.chunks, kRate / 4);
  const auto before = collect(capture.chunks, kRate / 2);

  set_default("set-default-sink", "headphones");
  const bool followed = comes_to_sound(capture.chunks, kRate, 1500);
  set_default("set-default-sink", "out");
  capture.stop();

  EXPECT_GT(tone_amplitude(before, kRate, 1000), 0.1);
  EXPECT_LT(tone_amplitude(before, kRate, 1500), 0.03);
  EXPECT_TRUE(followed);
}

TEST(MicCapture, RecordsTheDefaultInput) {
  MicFeed feed;
  CaptureStream capture = started(start_mic_capture(*linux_desktop(), kRate, kChunkMs));
  ASSERT_TRUE(capture.stop);
  collect(capture.chunks, kRate / 4);
  const ToneReading reading = next_seconds(capture.chunks, 1.0);
  capture.stop();
  EXPECT_EQ(reading.frequency, 440);
  EXPECT_GT(reading.rms, 0.05);
}

TEST(MicCapture, FollowsTheDefaultInputWhenItChanges) {
  MicFeed feed;
  ToneInput headset("headset", 880);
  CaptureStream capture = started(start_mic_capture(*linux_desktop(), kRate, kChunkMs));
  ASSERT_TRUE(capture.stop);
  collect(capture.chunks, kRate / 4);
  const auto before = collect(capture.chunks, kRate * 6 / 10);

  set_default("set-default-source", "headset");
  const bool followed = comes_to_sound(capture.chunks, kRate, 880, 440);
  set_default("set-default-source", "mic");
  capture.stop();

  EXPECT_GT(tone_amplitude(before, kRate, 440), 0.1);
  EXPECT_LT(tone_amplitude(before, kRate, 880), 0.02);
  EXPECT_TRUE(followed);
}

TEST(LinuxRecording, AMeetingRecordedThroughTheListenerHasBothTracks) {
  MicFeed feed;
  ChildProcess tone = play_tone(1000);
  ASSERT_TRUE(output_sounds(*linux_desktop(), 1000));
  TempDir dir;
  EventLog log;
  auto listener = Listener::create(linux_desktop());
  listener->set_output_dir(dir.path());
  listener->on(log.handler());
  listener->forward(meeting(MonitorEventKind::Detected));
  listener->record();
  ASSERT_TRUE(wait_for(log, EventKind::RecordingStarted)) << ::testing::PrintToString(log.events());
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  listener->forward(meeting(MonitorEventKind::Ended));
  const auto ready = wait_for(log, EventKind::RecordingReady);
  ASSERT_TRUE(ready) << ::testing::PrintToString(log.events());

  const RecordedTrack others = read_track(ready->others_path);
  const RecordedTrack self = read_track(ready->self_path);
  ASSERT_EQ(others.problem, "");
  ASSERT_EQ(self.problem, "");
  const ToneReading played = strongest_tone(others.samples, others.sample_rate, kCandidates);
  const ToneReading spoken = strongest_tone(self.samples, self.sample_rate, kCandidates);
  EXPECT_EQ(played.frequency, 1000);
  EXPECT_EQ(spoken.frequency, 440);
  // About the 2 s that ran, on both tracks (at least one whole second).
  EXPECT_GT(others.samples.size(), others.sample_rate);
  EXPECT_GT(self.samples.size(), self.sample_rate);
}

}  // namespace
}  // namespace dirudo::testing
