// The meeting lifecycle on a scaled clock: the state machine is driven
// through on_detection directly, the poll loop through a scripted detector.
#include "detection/monitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "helpers/sim_listener.hpp"
#include "platform/sim/sim_platform.hpp"

namespace dirudo {
namespace {

using namespace std::chrono_literals;

// 10 ms of real time per system second: the 2 s start delay takes 20 ms.
constexpr double kScale = 0.01;

// Holds a monitor on the scaled clock whose detector returns whatever the test last stored and
// whose handler appends to a list. Tests call the state machine directly, or call start and let
// the poll loop fetch the stored detection.
class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    platform::sim::Scenario scenario;
    scenario.time_scale = kScale;
    platform_ = platform::sim::make_sim_platform(scenario);
    // The monitor's threads may outlive the test: they share what they
    // touch instead of reaching into the fixture.
    monitor_ = MeetingMonitor::create(platform_, [shared = shared_](platform::Platform&) {
      std::lock_guard lock(shared->mutex);
      return shared->detection;
    });
    monitor_->on_event([shared = shared_](MonitorEvent e) {
      std::lock_guard lock(shared->mutex);
      shared->events.push_back(std::move(e));
    });
  }
  // Stops the poll loop and pending delays at the end of a test. It dereferences monitor_, so a
  // test that resets the pointer has to put a monitor back.
  ~MonitorTest() override { monitor_->stop(); }

  // Sets what the detector will return from now on. It has an effect just in tests that start the
  // poll loop.
  void detect(std::uint32_t pid, std::string app) {
    std::lock_guard lock(shared_->mutex);
    shared_->detection = {pid, std::move(app), {}};
  }
  // Returns a copy made under the lock, so a test can compare it while monitor threads go on
  // adding events.
  std::vector<MonitorEvent> events() {
    std::lock_guard lock(shared_->mutex);
    return shared_->events;
  }
  // Waits for at least n events, not exactly n; tests compare the full list afterwards to catch
  // extra ones.
  bool events_reach(std::size_t n) {
    return testing::eventually([&] { return events().size() >= n; });
  }
  // Lets system time pass (for "nothing happens" checks).
  void pass(support::Duration d) { platform_->clock().sleep_for(d); }

  static MonitorEvent detected(std::string app, std::uint32_t pid) {
    MonitorEvent e;
    e.kind = MonitorEventKind::Detected;
    e.app = std::move(app);
    e.pid = pid;
    return e;
  }
  static MonitorEvent ended(std::string app) {
    MonitorEvent e;
    e.kind = MonitorEventKind::Ended;
    e.app = std::move(app);
    return e;
  }

  // Confirms a meeting of `app` through the state machine.
  void enter_meeting(const std::string& app, std::uint32_t pid) {
    // Counting from the present number of events lets the helper work when others were delivered
    // before. A failed ASSERT returns from this helper alone, not from the calling test.
    const auto before = events().size();
    monitor_->on_detection(pid, app);
    ASSERT_TRUE(events_reach(before + 1));
    ASSERT_TRUE(monitor_->in_meeting());
  }

  // The mutex guards both the detection and the events, which the test thread and the monitor's
  // threads use at the same time.
  struct Shared {
    std::mutex mutex;
    Detection detection;
    std::vector<MonitorEvent> events;
  };

  // Created by its member initializer, so it exists before the constructor body copies the pointer
  // into the two lambdas.
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<platform::Platform> platform_;
  std::shared_ptr<MeetingMonitor> monitor_;
};

TEST_F(MonitorTest, ABlipShorterThanTheStartDelayProducesNothing) {
  monitor_->on_detection(5, "Zoom");
  // 1 s is inside the 2 s start delay, so the following pid 0 must cancel it. The further 3 s
  // would expose a confirmation that survived.
  pass(1s);
  monitor_->on_detection(0, "");
  pass(3s);
  EXPECT_TRUE(events().empty());
  EXPECT_FALSE(monitor_->in_meeting());
}

TEST_F(MonitorTest, ConfirmationKeepsTheIdentityThatStartedTheDelay) {
  monitor_->on_detection(5, "Zoom");
  monitor_->on_detection(7, "Microsoft Teams");  // no second start delay, no new identity
  ASSERT_TRUE(events_reach(1));
  // Longer than a whole start delay, so a second confirmation for Teams would have arrived by now.
  pass(3s);
  EXPECT_EQ(events(), (std::vector<MonitorEvent>{detected("Zoom", 5)}));
  EXPECT_EQ(monitor_->current_app(), "Zoom");
}

TEST_F(MonitorTest, AShortDropDuringAMeetingIsForgiven) {
  enter_meeting("Zoom", 5);
  monitor_->on_detection(0, "");
  // 10 s is half of the 20 s end delay. The next detection must cancel that delay for good: the 25
  // s after it reach well past the moment it would have fired.
  pass(10s);
  monitor_->on_detection(9, "Slack");  // any pid cancels the end
  pass(25s);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_TRUE(monitor_->in_meeting());
}

TEST_F(MonitorTest, TheMeetingEndsTwentySecondsAfterItIsNoLongerSeenAndNamesTheFirstApp) {
  enter_meeting("Zoom", 5);
  monitor_->on_detection(9, "Slack");  // another app takes over: no event
  monitor_->on_detection(0, "");
  ASSERT_TRUE(events_reach(2));
  // Ended names Zoom although Slack was seen last, because a change of pid during a meeting does
  // not replace the confirmed identity.
  EXPECT_EQ(events(), (std::vector<MonitorEvent>{detected("Zoom", 5), ended("Zoom")}));
  EXPECT_FALSE(monitor_->in_meeting());
  EXPECT_EQ(monitor_->current_app(), "");
}

TEST_F(MonitorTest, PublishingOnlyDuringAMeeting) {
  MonitorEvent speakers;
  speakers.kind = MonitorEventKind::SpeakersChanged;
  speakers.app = "Zoom";
  speakers.speakers = {"Ann"};
  monitor_->publish_if_in_meeting(speakers);
  enter_meeting("Zoom", 5);
  monitor_->publish_if_in_meeting(speakers);
  monitor_->end_meeting();
  monitor_->end_meeting();  // no second Ended
  monitor_->publish_if_in_meeting(speakers);
  // Of the three publications just the middle one arrives. The first comes before the meeting and
  // the last after its end.
  EXPECT_EQ(events(), (std::vector<MonitorEvent>{detected("Zoom", 5), speakers, ended("Zoom")}));
}

TEST_F(MonitorTest, StopCancelsAPendingStart) {
  monitor_->on_detection(5, "Zoom");
  monitor_->stop();
  pass(3s);
  EXPECT_TRUE(events().empty());
}

TEST_F(MonitorTest, StopCancelsAPendingEnd) {
  enter_meeting("Zoom", 5);
  monitor_->on_detection(0, "");
  monitor_->stop();
  // Past the 20 s end delay, so an end that was still pending would have added a second event.
  pass(25s);
  EXPECT_EQ(events().size(), 1u);
  EXPECT_TRUE(monitor_->in_meeting()) << "stop leaves the meeting flags alone";
}

TEST_F(MonitorTest, AStoppedMonitorBeginsNothingNew) {
  MonitorEvent speakers;
  speakers.kind = MonitorEventKind::SpeakersChanged;
  speakers.app = "Zoom";
  speakers.speakers = {"Ann"};
  enter_meeting("Zoom", 5);
  monitor_->stop();
  // What a pass, a delay or a per-meeting thread still running at the stop
  // would do next.
  monitor_->publish_if_in_meeting(speakers);
  monitor_->end_meeting();
  monitor_->on_detection(0, "");
  monitor_->on_detection(7, "Slack");
  monitor_->confirm_meeting("Slack", 7);
  pass(25s);
  EXPECT_EQ(events(), (std::vector<MonitorEvent>{detected("Zoom", 5)}));
  // A stop is final: start returns an error afterwards, even though this test had not called start
  // before.
  ASSERT_TRUE(monitor_->start());
  EXPECT_EQ(monitor_->start()->text(), "monitor already started");
  EXPECT_FALSE(monitor_->running());
}

TEST_F(MonitorTest, AHandlerMayStopTheMonitorFromInsideADelivery) {
  std::atomic<bool> stopped{false};
  monitor_->on_event([&](MonitorEvent e) {
    if (e.kind == MonitorEventKind::Detected) {
      // Runs on the thread that delivers the event. If stop waited for that delivery to finish, it
      // would wait for itself and the flag would not be set.
      monitor_->stop();
      monitor_->on_detection(0, "");
      stopped = true;
    }
  });
  monitor_->on_detection(5, "Zoom");
  EXPECT_TRUE(testing::eventually([&] { return stopped.load(); }));
}

TEST_F(MonitorTest, ThePollLoopReactsToChangesOfTheDetectedProcess) {
  ASSERT_EQ(monitor_->start(), std::nullopt);
  const auto again = monitor_->start();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), "monitor already started");

  detect(5, "Zoom");
  ASSERT_TRUE(events_reach(1));
  detect(5, "Renamed");  // the same pid is no change
  pass(3s);
  detect(0, "");
  ASSERT_TRUE(events_reach(2));
  // "Renamed" does not appear: the loop compares pids, so the new name under pid 5 was not passed
  // on as a change.
  EXPECT_EQ(events(), (std::vector<MonitorEvent>{detected("Zoom", 5), ended("Zoom")}));
}

TEST_F(MonitorTest, AStoppedPollLoopEnds) {
  std::weak_ptr<MeetingMonitor> weak = monitor_;
  ASSERT_EQ(monitor_->start(), std::nullopt);
  monitor_->stop();
  // Once the fixture lets go, just references held by the monitor's own threads can keep the
  // object alive. Its expiry therefore shows that the loop has given up its reference.
  monitor_.reset();
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
  monitor_ = MeetingMonitor::create(platform_, detect_nothing);  // for the fixture's stop
}

}  // namespace
}  // namespace dirudo
