// The sound server going away under a running recording, and a recording
// asked for with no server at all: no crash, no hang, the writer finishes
// what it has, and a new start fails with words that say what is missing.
// These stop the server, so they run after the other capture tests.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture_helpers.hpp"
#include "core/recorder.hpp"
#include "helpers/audio_desktop.hpp"
#include "helpers/event_log.hpp"
#include "meeting_events.hpp"
#include "platform/linux/linux_platform.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {
namespace {

// Brings the server back for the tests after this one, however it ends.
struct ServerBack {
  ~ServerBack() { sound_server().start(); }
};

TEST(CaptureServerLoss, TheWriterKeepsWhatCameAndANewRecordingSaysNoServerIsRunning) {
  const auto desktop = platform::linux_backend::make_linux_platform();
  MicFeed feed;
  ChildProcess tone = play_tone(1000);
  ASSERT_TRUE(output_sounds(*desktop, 1000));
  TempDir dir;
  EventLog log;
  auto listener = Listener::create(desktop);
  listener->set_output_dir(dir.path());
  listener->on(log.handler());
  listener->forward(meeting(MonitorEventKind::Detected));
  listener->record();
  ASSERT_TRUE(wait_for(log, EventKind::RecordingStarted)) << ::testing::PrintToString(log.events());
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  ServerBack back;
  tone.stop();
  sound_server().stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  listener->forward(meeting(MonitorEventKind::Ended));
  const auto ready = wait_for(log, EventKind::RecordingReady);
  ASSERT_TRUE(ready) << ::testing::PrintToString(log.events());
  const RecordedTrack others = read_track(ready->others_path);
  ASSERT_EQ(others.problem, "");
  EXPECT_GT(others.samples.size(), others.sample_rate);  // the second and more before the loss
  EXPECT_EQ(strongest_tone(others.samples, others.sample_rate, {440, 1000}).frequency, 1000);

  // With no server a recording fails at once, and says what is missing.
  log.clear();
  listener->forward(meeting(MonitorEventKind::Detected));
  listener->record();
  const auto error = wait_for(log, EventKind::Error);
  ASSERT_TRUE(error) << ::testing::PrintToString(log.events());
  EXPECT_NE(error->message.find("no sound server is running"), std::string::npos)
      << error->message;
  for (const auto kind : log.kinds()) EXPECT_NE(kind, EventKind::RecordingStarted);
}

}  // namespace
}  // namespace dirudo::testing
