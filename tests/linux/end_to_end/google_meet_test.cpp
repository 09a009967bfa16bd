// A Google Meet call in Chromium, seen by the whole Listener on the linux
// backend as the sim scenarios show it: detected as "Google Meet" with the
// browser's PID, titled after the tab, the speaker following the ring,
// ended when the window closes, and recorded: the others' track sounds the
// page's tone, the self track the microphone's. Then two calls in a row, the
// browser quit and started again between them, followed by one Listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "capture_helpers.hpp"
#include "core/recorder.hpp"
#include "end_to_end.hpp"
#include "fixture_files.hpp"
#include "helpers/event_log.hpp"
#include "meeting_browser.hpp"
#include "recording_listener.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/sim/audio_reader.hpp"
#include "speaker_ring.hpp"

namespace dirudo::testing {
namespace {

using std::chrono::seconds;

// The microphone's tone is the sound server's (440 Hz); the page plays
// another, so the two tracks cannot be mistaken for each other.
constexpr int kPageTone = 1000;
// The page's tone in the second of two calls in a row: each recording shows
// which call it holds.
constexpr int kSecondPageTone = 1500;
constexpr double kMicrophoneTone = 440;

// Generous: Chromium starting on a loaded two-core machine, under a sanitizer.
constexpr seconds kLimit{90};

// The events from index `from` on.
std::vector<Event> events_from(const std::vector<Event>& events, std::size_t from) {
  return {events.begin() + static_cast<std::ptrdiff_t>(std::min(from, events.size())), events.end()};
}

ToneReading dominant_tone(const std::filesystem::path& path) {
  const auto wav = platform::sim::read_wav_file(path);
  EXPECT_EQ(wav.problem, "") << path;
  EXPECT_EQ(wav.channels, 1u) << path;
  return strongest_tone(wav.samples, wav.sample_rate,
                        {kMicrophoneTone, double(kPageTone), 880, double(kSecondPageTone)});
}

TEST(EndToEnd, GoogleMeetInChromiumIsDetectedTitledFollowedRecordedAndEndedWithItsWindow) {
  // The microphone sounds its tone on every server (a PipeWire input is fed).
  MicFeed microphone;
  MeetingPageOptions page;
  page.participants = {"Alice", "Bob", "Carol"};
  // Long enough that a slow build (a sanitizer) still sees every turn
  // between the passes that a ring move marks as motion.
  page.speaker_turn = seconds(6);
  page.tone_hz = kPageTone;
  MeetingBrowser browser(desktop(), sound_server(), page);
  browser.wait_for_window(kLimit);

  RecordingListener run;
  EventLog& log = run.log;
  ASSERT_EQ(run.listener->start(), std::nullopt);
  std::size_t detected = 0;
  ASSERT_NO_FATAL_FAILURE(
      expect_meet_detected_and_titled(log, browser.browser_pid(), MeetingBrowser::page_title(), kLimit, detected));

  // Three turns of the ring reported in its order; a move between two is
  // motion, which may mark several tiles for a pass.
  EXPECT_TRUE(log.wait_until(
      [](const std::vector<Event>& events) { return single_speakers(events).size() >= 3; }, kLimit))
      << log.describe();

  browser.close_window();
  const auto ended = log.wait_for(EventKind::MeetingEnded, kLimit, detected);
  ASSERT_TRUE(ended) << log.describe();
  EXPECT_EQ(log.events()[*ended].app, "Google Meet");
  // The recording's writer has a thread of its own: its events and
  // MeetingEnded come in no promised order.
  const auto ready = log.wait_for(EventKind::RecordingReady, kLimit, detected);
  ASSERT_TRUE(ready) << log.describe();
  EXPECT_TRUE(browser.wait_for_exit(kLimit));
  run.listener->stop();

  const std::vector<Event> events = log.events();
  for (const Event& e : events) {
    EXPECT_NE(e.kind, EventKind::Error) << log.describe();
    if (e.kind == EventKind::SpeakerChanged) {
      EXPECT_EQ(e.app, "Google Meet");
      for (const auto& speaker : e.speakers) {
        EXPECT_TRUE(position(page.participants, speaker)) << speaker << " is no participant";
      }
    }
  }
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == EventKind::MeetingDetected; }),
            1)
      << log.describe();
  // Everything of the meeting comes after its detection; its title, told by
  // the same thread as its end, also before the end. (A speaker pass in
  // flight when the window closes runs on a thread of its own.)
  for (std::size_t i = 0; i < events.size(); ++i) {
    const EventKind kind = events[i].kind;
    if (kind == EventKind::SpeakerChanged || kind == EventKind::MeetingUpdated) {
      EXPECT_GT(i, detected) << log.describe();
    }
    if (kind == EventKind::MeetingUpdated) {
      EXPECT_LT(i, *ended) << log.describe();
    }
  }
  const auto speakers = single_speakers(std::vector<Event>(events.begin(), events.begin() + *ended));
  EXPECT_GE(speakers.size(), 3u) << log.describe();
  EXPECT_TRUE(follows_ring(speakers, page.participants)) << log.describe();

  const auto recording_ended = log.wait_for(EventKind::RecordingEnded, seconds(0), detected);
  ASSERT_TRUE(recording_ended) << log.describe();
  EXPECT_LT(*recording_ended, *ready) << log.describe();
  const Event& recording = events[*ready];
  EXPECT_EQ(recording.app, "Google Meet");
  for (const auto& path : {recording.mixed_path, recording.others_path, recording.self_path}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(path.parent_path(), std::filesystem::path(run.output.path())) << path;
  }
  EXPECT_EQ(dominant_tone(recording.others_path).frequency, kPageTone);
  EXPECT_EQ(dominant_tone(recording.self_path).frequency, kMicrophoneTone);
}

// A user who quits the browser after one call and starts it again for the
// next, while the listener runs: the second browser is a new app on the
// accessibility bus (under a new bus name), and its call is followed and
// recorded as the first was.
TEST(EndToEnd, GoogleMeetCallsInABrowserQuitAndStartedAgainAreEachFollowedAndRecorded) {
  MicFeed microphone;
  RecordingListener run;
  EventLog& log = run.log;
  ASSERT_EQ(run.listener->start(), std::nullopt);

  struct Call {
    int tone_hz;
    pid_t browser = 0;
    std::size_t detected = 0, ended = 0, ready = 0;
  };
  std::vector<Call> calls{{kPageTone}, {kSecondPageTone}};
  MeetingPageOptions page;
  page.participants = {"Alice", "Bob", "Carol"};
  page.speaker_turn = seconds(6);
  std::size_t from = 0;  // where the events of the call to come start
  for (Call& call : calls) {
    SCOPED_TRACE("the call whose page plays " + std::to_string(call.tone_hz) + " Hz");
    page.tone_hz = call.tone_hz;
    {
      MeetingBrowser browser(desktop(), sound_server(), page);
      browser.wait_for_window(kLimit);
      call.browser = browser.browser_pid();
      const auto detected = log.wait_for(EventKind::MeetingDetected, kLimit, from);
      ASSERT_TRUE(detected) << log.describe();
      call.detected = *detected;
      // Two turns of the ring: the participants were found in this
      // browser's tree and are followed there.
      ASSERT_TRUE(log.wait_until(
          [&](const std::vector<Event>& events) {
            return single_speakers(events_from(events, call.detected)).size() >= 2;
          },
          kLimit))
          << log.describe();
      // Quit as a whole, by its process ID (SIGTERM), as a user quitting
      // the browser ends it.
      browser.stop();
    }
    const auto ended = log.wait_for(EventKind::MeetingEnded, kLimit, call.detected);
    ASSERT_TRUE(ended) << log.describe();
    call.ended = *ended;
    const auto ready = log.wait_for(EventKind::RecordingReady, kLimit, call.detected);
    ASSERT_TRUE(ready) << log.describe();
    call.ready = *ready;
    from = std::max(call.ended, call.ready) + 1;
  }
  run.listener->stop();

  const std::vector<Event> events = log.events();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == EventKind::MeetingDetected; }),
            2)
      << log.describe();
  EXPECT_NE(calls[0].browser, calls[1].browser);
  for (const Event& e : events) {
    EXPECT_NE(e.kind, EventKind::Error) << log.describe();
    if (e.kind != EventKind::SpeakerChanged) continue;
    for (const auto& speaker : e.speakers) {
      EXPECT_TRUE(position(page.participants, speaker)) << speaker << " is no participant";
    }
  }
  for (const Call& call : calls) {
    SCOPED_TRACE("the call whose page plays " + std::to_string(call.tone_hz) + " Hz");
    const Event& detected = events[call.detected];
    EXPECT_EQ(detected.app, "Google Meet");
    EXPECT_EQ(detected.pid, static_cast<std::uint32_t>(call.browser));
    const std::vector<Event> during(events.begin() + static_cast<std::ptrdiff_t>(call.detected),
                                    events.begin() + static_cast<std::ptrdiff_t>(call.ended));
    const auto speakers = single_speakers(during);
    EXPECT_GE(speakers.size(), 2u) << log.describe();
    EXPECT_TRUE(follows_ring(speakers, page.participants)) << log.describe();

    const Event& recording = events[call.ready];
    EXPECT_EQ(recording.app, "Google Meet");
    for (const auto& path : {recording.mixed_path, recording.others_path, recording.self_path}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
    EXPECT_EQ(dominant_tone(recording.others_path).frequency, call.tone_hz);
    EXPECT_EQ(dominant_tone(recording.self_path).frequency, kMicrophoneTone);
  }
  EXPECT_NE(events[calls[0].ready].mixed_path, events[calls[1].ready].mixed_path);
}

}  // namespace
}  // namespace dirudo::testing
