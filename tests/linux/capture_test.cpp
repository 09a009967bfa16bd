// Both captures against the test's own sound server: what the machine plays
// (a tone into the default output) and the microphone (the default input's
// tone) come back at their frequencies, through the capture starts and
// through a whole recording of the Listener; each keeps sounding when the
// user switches the default output or input mid-recording; the output comes
// a fragment at a time, however small the blocks its sink renders, and a
// stop loses no more of it than the last fragment.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <variant>
#include <vector>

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

// A sink renders in blocks of a few milliseconds for a player with a short
// buffer (here a silent one of 50 ms), and its monitor sends each block on;
// the capture hands them on a 100 ms fragment at a time, so that converting,
// queueing and waking the collecting thread happen per fragment, not per
// block. A chunk is one hand-over. The tone has a long buffer: a player that
// underruns on a busy machine breaks the tone that the check below reads,
// while the silent one's underruns change nothing.
TEST(OutputCapture, HandsOnTheOutputAFragmentAtATime) {
  ChildProcess tone = play_tone(1000, {}, 1000);
  ChildProcess small_blocks = play_tone(0);
  ASSERT_TRUE(output_sounds(*linux_desktop(), 1000));
  CaptureStream capture = started(start_system_audio_tap(*linux_desktop(), kRate));
  ASSERT_TRUE(capture.stop);
  collect(capture.chunks, kRate / 4);  // the converter's start gives less
  std::size_t chunks = 0;
  std::size_t samples = 0;
  std::vector<std::int16_t> heard;
  static const support::Clock real(1.0);
  while (samples < kRate) {
    auto got = capture.chunks.recv_timeout(real, std::chrono::seconds(10));
    if (got.status != support::RecvStatus::Item) break;
    ++chunks;
    samples += got.item->size();
    heard.insert(heard.end(), got.item->begin(), got.item->end());
  }
  capture.stop();
  ASSERT_GE(samples, kRate);
  const std::size_t fragment = kRate / 10;
  // On average a fragment or more per chunk (a block at a time gave a few
  // milliseconds a chunk here), and still the tone.
  EXPECT_GE(samples / chunks, fragment * 9 / 10) << chunks << " chunks for " << samples;
  EXPECT_EQ(strongest_tone(heard, kRate, kCandidates).frequency, 1000);
  // Whole, too, where the capture joins the blocks itself. PipeWire hands
  // whole fragments over, and on a busy machine its own graph broke the
  // tone here (gaps, stretches at half level) with any player buffer.
  if (sound_server().kind() == SoundServerKind::PulseAudio) {
    EXPECT_GT(tone_amplitude(heard, kRate, 1000), 0.4);
  }
}

// A stop keeps what was played up to it but for what the server had not
// yet sent: on PipeWire up to a fragment, which therefore must stay short
// (the server's default fragment, seconds long, lost most of a short
// recording). The capture ran from its start's return to the stop's call.
TEST(OutputCapture, AStopKeepsAllButTheLastFragment) {
  ChildProcess tone = play_tone(1000);
  ASSERT_TRUE(output_sounds(*linux_desktop(), 1000));
  CaptureStream capture = started(start_system_audio_tap(*linux_desktop(), kRate));
  ASSERT_TRUE(capture.stop);
  const auto started_at = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto stopped_at = std::chrono::steady_clock::now();
  capture.stop();
  const std::vector<std::int16_t> heard = collect(capture.chunks, SIZE_MAX);
  const double ran = std::chrono::duration<double>(stopped_at - started_at).count();
  const double recorded = static_cast<double>(heard.size()) / kRate;
  // A fragment (0.1 s) and the converter's and the server's own delays.
  EXPECT_GT(recorded, ran - 0.3) << "ran " << ran << " s";
  EXPECT_EQ(strongest_tone(heard, kRate, kCandidates).frequency, 1000);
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
