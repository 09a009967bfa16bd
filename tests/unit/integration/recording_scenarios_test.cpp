// Whole recordings on the sim desktop: what the WAV files hold, and how the
// recording ends, fails or is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/recorder.hpp"
#include "helpers/audio_desktop.hpp"
#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"
#include "platform/select.hpp"
#include "recording/mix.hpp"

namespace dirudo {
namespace {

namespace fs = std::filesystem;
using platform::sim::Scenario;
using platform::sim::SimAudioCounts;
using testing::AudioDesktop;
using testing::EventLog;
using testing::eventually;
using testing::find_tone;
using testing::read_track;
using testing::RecordedTrack;
using testing::TempDir;

// Keeps the log's order, so front() is the earliest event of that kind. The result is empty when
// there is none, so callers wait for the event or check the size before they use front().
std::vector<Event> of_kind(const std::vector<Event>& events, EventKind kind) {
  std::vector<Event> out;
  std::copy_if(events.begin(), events.end(), std::back_inserter(out),
               [&](const Event& e) { return e.kind == kind; });
  return out;
}

// Waits for the count-th event of `kind`.
bool wait_for(const EventLog& log, EventKind kind, std::size_t count = 1) {
  // Each poll takes a fresh copy of the log, since events arrive from background threads. After 20
  // s of real time the answer is false, which callers turn into a failure with ASSERT_TRUE.
  return eventually([&] { return of_kind(log.events(), kind).size() >= count; });
}

// The three files named by one RecordingReady event, read back from disk.
struct Recording {
  RecordedTrack others, self, mixed;
};

Recording read_recording(const Event& ready) {
  return {read_track(ready.others_path), read_track(ready.self_path), read_track(ready.mixed_path)};
}

// The first check compares the file with what mix_tracks makes of the two side tracks. The second
// does not depend on mix_tracks: the mix is as long as the longer track, so 64000 and 32000
// samples give 64000 and the tail of the longer one is kept.
void expect_mixed_is_the_clamped_sum(const Recording& r) {
  EXPECT_EQ(r.mixed.samples, mix_tracks(r.others.samples, r.self.samples));
  EXPECT_EQ(r.mixed.samples.size(), std::max(r.others.samples.size(), r.self.samples.size()));
}

TEST(RecordingScenarios, AnAutoRecordedZoomMeetingHoldsBothTonesAndTheirMix) {
  // make_platform returns a variant; std::get throws if it holds anything but a platform, which
  // fails the test here.
  auto made = platform::make_platform(
      "sim", std::string(DIRUDO_TEST_SCENARIOS) + "/zoom_meeting_recorded.json");
  auto desktop = std::get<std::shared_ptr<platform::Platform>>(made);
  auto listener = Listener::create(desktop);
  TempDir dir;
  listener->set_output_dir(dir.path());
  // Nothing in this test calls record(): the recording has to start from the detected meeting
  // alone. The handler is registered before start() so that the log has the events from the first
  // one on.
  listener->auto_record();
  EventLog log;
  listener->on(log.handler());
  ASSERT_EQ(listener->start(), std::nullopt);
  ASSERT_TRUE(wait_for(log, EventKind::RecordingReady)) << "meeting, recording, files";
  listener->stop();

  const auto events = log.events();
  const auto kinds = log.kinds();
  // Position of the first event of a kind, or the log's size if there is none. RecordingReady is
  // known to be present, so the three comparisons together also prove that the earlier kinds are:
  // a missing RecordingEnded would get the size, which is not below RecordingReady's position.
  const auto at = [&](EventKind k) { return std::find(kinds.begin(), kinds.end(), k) - kinds.begin(); };
  EXPECT_LT(at(EventKind::MeetingDetected), at(EventKind::RecordingStarted));
  EXPECT_LT(at(EventKind::RecordingStarted), at(EventKind::RecordingEnded));
  EXPECT_LT(at(EventKind::RecordingEnded), at(EventKind::RecordingReady));
  EXPECT_EQ(of_kind(events, EventKind::RecordingStarted).front(), Event::recording_started("Zoom"));
  const Event ready = of_kind(events, EventKind::RecordingReady).front();
  EXPECT_EQ(ready.app, "Zoom");
  EXPECT_EQ(ready.mixed_path.parent_path(), dir.path());

  const Recording r = read_recording(ready);
  for (const auto* track : {&r.others, &r.self, &r.mixed}) {
    EXPECT_EQ(track->problem, "");
    EXPECT_EQ(track->sample_rate, 16000u);
  }
  // 16000 samples/s times 0.2 s is 3200 samples a chunk.
  EXPECT_EQ(r.self.samples.size() % 3200, 0u) << "the microphone delivers whole 200 ms chunks";
  expect_mixed_is_the_clamped_sum(r);

  // 4 s of 440 Hz from the machine, 2 s of 1000 Hz from the microphone.
  const auto others = find_tone(r.others.samples, 16000, 0.5);
  EXPECT_NEAR(others.frequency, 440, 440 * 0.02);
  EXPECT_NEAR(others.peak, 0.5, 0.02);
  // 64000 samples, give or take 12.5 ms. The microphone's tone below is held to 10 samples of
  // 32000, less than 1 ms.
  EXPECT_NEAR(static_cast<double>(others.length()), 4 * 16000, 200);
  const auto self = find_tone(r.self.samples, 16000, 0.25);
  EXPECT_NEAR(self.frequency, 1000, 1000 * 0.01);
  EXPECT_NEAR(self.peak, 0.25, 0.01);
  EXPECT_NEAR(static_cast<double>(self.length()), 2 * 16000, 10);
  EXPECT_GT(self.first, others.last) << "the microphone's tone came 2 s after the machine's";
}

// A meeting driven through the forwarding hook on a desktop whose machine
// plays 440 Hz and whose microphone hears 1000 Hz throughout.
struct ToneMeeting {
  std::shared_ptr<AudioDesktop> desktop;
  std::shared_ptr<Listener> listener;
  EventLog log;
  TempDir dir;

  ToneMeeting() {
    Scenario s;
    // A system second takes 50 ms of real time, so play(1.5) lasts about 75 ms.
    s.time_scale = 0.05;
    // 440 and 0.5 are the frequency and peak that the tests look for in the others track, 1000 and
    // 0.25 those for the self track. The 1e9 outlasts every test, so a recording has its tones
    // whenever it starts.
    s.audio.system_output.source.tones = {{440, 0.5, 0, 1e9}};
    s.audio.microphone.source.tones = {{1000, 0.25, 0, 1e9}};
    desktop = std::make_shared<AudioDesktop>(s);
    listener = Listener::create(desktop);
    listener->set_output_dir(dir.path());
    listener->on(log.handler());
  }
  // Hands the listener a monitor event directly. The tests built on this struct never call
  // start(), so their logs hold no permission events. App and pid are the same for each kind, so
  // Ended matches the meeting that Detected opened.
  void forward(MonitorEventKind kind) {
    MonitorEvent e;
    e.kind = kind;
    e.app = "Zoom";
    e.pid = 4242;
    listener->forward(e);
  }
  // Lets `seconds` of system time pass.
  void play(double seconds) {
    // The target is in system time, but the wait is bounded in real time: 20 s, or 400 system
    // seconds at this scale.
    const auto until = desktop->clock().now() +
                       std::chrono::duration_cast<support::Duration>(std::chrono::duration<double>(seconds));
    // A failed ASSERT returns from play() only; the calling test goes on.
    ASSERT_TRUE(eventually([&] { return desktop->clock().now() >= until; }));
  }
  // One recording of about `seconds` from meeting start to meeting end.
  void record_meeting(double seconds) {
    // Returns once Ended is forwarded, without waiting for the files. Callers wait for
    // RecordingReady or Error themselves.
    forward(MonitorEventKind::Detected);
    listener->record();
    play(seconds);
    forward(MonitorEventKind::Ended);
  }
  std::vector<Event> ready() { return of_kind(log.events(), EventKind::RecordingReady); }
};

TEST(RecordingScenarios, StopDuringARecordingEndsItAndStillWritesTheFiles) {
  ToneMeeting m;
  m.forward(MonitorEventKind::Detected);
  m.listener->record();
  m.play(1.5);
  // No Ended event was forwarded, so stop() is what ends this recording, and the expected kinds
  // below have no MeetingEnded.
  m.listener->stop();
  ASSERT_TRUE(wait_for(m.log, EventKind::RecordingReady));
  EXPECT_EQ(m.log.kinds(),
            (std::vector<EventKind>{EventKind::MeetingDetected, EventKind::RecordingStarted,
                                    EventKind::RecordingEnded, EventKind::RecordingReady}))
      << "stop itself emits nothing";
  const Recording r = read_recording(m.ready().front());
  EXPECT_NEAR(find_tone(r.others.samples, 16000, 0.5).frequency, 440, 440 * 0.02);
  EXPECT_NEAR(find_tone(r.self.samples, 16000, 0.25).frequency, 1000, 1000 * 0.01);
  expect_mixed_is_the_clamped_sum(r);
  // Value-initialized counts mean that no audio object is left alive. This is polled because the
  // release need not be complete when RecordingReady arrives.
  EXPECT_TRUE(eventually([&] { return m.desktop->counters().live() == SimAudioCounts{}; }));
}

TEST(RecordingScenarios, AMissingOutputDirectoryEndsTheRecordingThenReportsTheFailedWrites) {
  ToneMeeting m;
  // Replaces the directory set by the constructor. The parent exists and the child does not; the
  // last check shows that the listener does not create it.
  m.listener->set_output_dir(m.dir.path() / "not-there");
  m.record_meeting(1);
  ASSERT_TRUE(wait_for(m.log, EventKind::Error));
  const auto events = m.log.events();
  const auto ended = of_kind(events, EventKind::RecordingEnded);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended.front(), Event::recording_ended("Zoom"));
  EXPECT_EQ(of_kind(events, EventKind::Error),
            (std::vector<Event>{Event::error("failed to write WAV files")}));
  const auto kinds = m.log.kinds();
  EXPECT_LT(std::find(kinds.begin(), kinds.end(), EventKind::RecordingEnded),
            std::find(kinds.begin(), kinds.end(), EventKind::Error));
  EXPECT_TRUE(m.ready().empty());
  EXPECT_FALSE(fs::exists(m.dir.path() / "not-there"));
}

// Reads in binary so that the bytes stay as they are. A file that cannot be opened gives an empty
// string, so comparing with a non-empty text also proves that the file is there.
std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RecordingScenarios, RecordingsInTheSameSecondNeverOverwriteEachOther) {
  ToneMeeting m;
  // With the clock's second fixed, all three recordings want the same base name, 1234-meeting.
  m.desktop->fix_unix_seconds(1234);
  // Only the self file is taken, yet the whole base name must be passed over: the recordings get
  // -2, -3 and -4, and no 1234-meeting.wav appears. The temporary stream closes at the end of the
  // statement, so the text is on disk before the first recording.
  std::ofstream(m.dir.path() / "1234-meeting-self.wav") << "an earlier recording";
  // The second and third start while the writer before them may still run.
  for (int i = 0; i < 3; ++i) m.record_meeting(1);
  ASSERT_TRUE(wait_for(m.log, EventKind::RecordingReady, 3));
  // A set, because the order in which the files become ready is not part of the test.
  std::set<std::string> names;
  for (const auto& ready : m.ready()) {
    names.insert(ready.mixed_path.filename().string());
    // For 1234-meeting-2.wav the stem is 1234-meeting-2, and the others track must be
    // 1234-meeting-2-others.wav.
    EXPECT_EQ(ready.others_path.string(),
              (ready.mixed_path.parent_path() / ready.mixed_path.stem()).string() + "-others.wav");
    const Recording r = read_recording(ready);
    EXPECT_EQ(r.others.problem + r.self.problem + r.mixed.problem, "");
    expect_mixed_is_the_clamped_sum(r);
  }
  EXPECT_EQ(names, (std::set<std::string>{"1234-meeting-2.wav", "1234-meeting-3.wav",
                                          "1234-meeting-4.wav"}));
  EXPECT_EQ(contents(m.dir.path() / "1234-meeting-self.wav"), "an earlier recording");
  EXPECT_FALSE(fs::exists(m.dir.path() / "1234-meeting.wav"));
}

TEST(RecordingScenarios, ASampleRateSetDuringARecordingAppliesToTheNext) {
  ToneMeeting m;
  // Spelled out instead of using record_meeting(), so that the rate changes halfway through. This
  // recording must still be 16000 Hz throughout; only the next one has 44100.
  m.forward(MonitorEventKind::Detected);
  m.listener->record();
  m.play(0.5);
  m.listener->set_sample_rate(44100);
  m.play(0.5);
  m.forward(MonitorEventKind::Ended);
  m.record_meeting(1);
  ASSERT_TRUE(wait_for(m.log, EventKind::RecordingReady, 2));
  std::vector<std::uint32_t> rates;
  for (const auto& ready : m.ready()) {
    const Recording r = read_recording(ready);
    // The mixed file's own rate is the yardstick for the checks below, as the loop does not assume
    // which recording became ready first. The rates are sorted afterwards for the same reason.
    rates.push_back(r.mixed.sample_rate);
    EXPECT_EQ(r.others.sample_rate, r.mixed.sample_rate);
    EXPECT_EQ(r.self.sample_rate, r.mixed.sample_rate);
    EXPECT_NEAR(find_tone(r.others.samples, r.mixed.sample_rate, 0.5).frequency, 440, 440 * 0.02);
    EXPECT_NEAR(find_tone(r.self.samples, r.mixed.sample_rate, 0.25).frequency, 1000, 1000 * 0.02);
    // A fifth of a second is 3200 samples at 16000 Hz and 8820 at 44100 Hz.
    EXPECT_EQ(r.self.samples.size() % (r.mixed.sample_rate / 5), 0u) << "whole 200 ms chunks";
  }
  std::sort(rates.begin(), rates.end());
  EXPECT_EQ(rates, (std::vector<std::uint32_t>{16000, 44100}));
}

}  // namespace
}  // namespace dirudo
