// When dirudo-listen's --exit-when-ready is satisfied, whether the run
// failed, and which recording the status line shows.
#include "session_state.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "recording/recording_writer.hpp"

namespace dirudo::listen {
namespace {

using std::chrono::seconds;

// Two things must hold together: the meeting has ended and no writer is left. The same events
// {detected, started, ended} give false with one writer and true with none, which is how a writer
// that vanished without files still lets the run finish. A ready recording alone is not enough.
TEST(ListenSessionState, FirstMeetingIsDoneWhenItsRecordingIsReadyOrItEndedWithoutOne) {
  const auto detected = Event::meeting_detected("Zoom", 1);
  const auto started = Event::recording_started("Zoom");
  const auto ended = Event::meeting_ended("Zoom");
  const auto ready = Event::recording_ready("Zoom", "m", "o", "s");
  const struct {
    const char* what;
    std::vector<Event> events;
    // How many writers are still at work when the question is asked. It is passed in separately
    // because the events do not carry it.
    std::uint32_t writers;
    bool done;
  } cases[] = {
      {"nothing yet", {}, 0, false},
      {"meeting running", {detected}, 0, false},
      {"ended, never recorded", {detected, ended}, 0, true},
      {"recording refused, then ended", {detected, Event::error("recording failed: x"), ended}, 0, true},
      {"ended, files being written", {detected, started, ended}, 1, false},
      {"ended, writer gone without files", {detected, started, ended}, 0, true},
      {"ready", {detected, started, ended, Event::recording_ended("Zoom"), ready}, 0, true},
      // The writer's events and the meeting's end come from two threads in no
      // set order: the run waits for the meeting's end, which is on its way.
      {"ready before the meeting's end is delivered",
       {detected, started, Event::recording_ended("Zoom"), ready}, 0, false},
      {"ready, then the meeting's end",
       {detected, started, Event::recording_ended("Zoom"), ready, ended}, 0, true},
      {"recording, meeting still running", {detected, started}, 1, false},
  };
  for (const auto& c : cases) {
    SessionState state;
    // The time plays no part in this question, so zero does for each event.
    for (const auto& e : c.events) state.observe(e, seconds(0));
    EXPECT_EQ(state.first_meeting_done(c.writers), c.done) << c.what;
  }
}

// An error that stops a capture leaves the run itself successful; losing the files does not.
TEST(ListenSessionState, OnlyAFailedWriteMakesTheRunFail) {
  SessionState state;
  state.observe(Event::error("recording failed: tap"), seconds(0));
  EXPECT_FALSE(state.write_failed());
  // The failure is recognised by its text, so the test uses the writer's own constant and not a
  // copy of the words.
  state.observe(Event::error(kWriteFailedText), seconds(0));
  EXPECT_TRUE(state.write_failed());
}

// The start is the time of RecordingStarted, 3 here, not the meeting's 1.
TEST(ListenSessionState, CapturingRunsFromRecordingStartedUntilTheCapturesStop) {
  SessionState state;
  state.observe(Event::meeting_detected("Zoom", 1), seconds(1));
  EXPECT_FALSE(state.capturing());
  state.observe(Event::recording_started("Zoom"), seconds(3));
  // Fatal, because the next lines dereference the result.
  ASSERT_TRUE(state.capturing());
  EXPECT_EQ(state.capturing()->app, "Zoom");
  EXPECT_EQ(state.capturing()->started_at, seconds(3));
  state.observe(Event::recording_ended("Zoom"), seconds(9));
  EXPECT_FALSE(state.capturing());

  // This time no RecordingEnded arrives: the meeting's end alone must clear the status, or the
  // line would show a recording that is over.
  state.observe(Event::recording_started("Zoom"), seconds(10));
  state.observe(Event::meeting_ended("Zoom"), seconds(12));
  EXPECT_FALSE(state.capturing());
}

}  // namespace
}  // namespace dirudo::listen
