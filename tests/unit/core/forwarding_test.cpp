// The Listener's forwarding hook: monitor reports in, public events out.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"

namespace dirudo {
namespace {

using testing::EventLog;
using testing::make_listener;

// Builds a report with just the kind and app set. Tests that need a pid, title or speakers fill
// them in afterwards, and the rest keep their defaults.
MonitorEvent monitor_event(MonitorEventKind kind, std::string app) {
  MonitorEvent e;
  e.kind = kind;
  e.app = std::move(app);
  return e;
}

TEST(Forwarding, DetectedMarksTheMeetingBeforeDeliveringIt) {
  auto listener = make_listener();
  bool active_during_delivery = false;
  // The slot is read from inside the handler, because a check after forward returns could not tell
  // whether the flag was set before or after the delivery.
  listener->on([&](const Event& e) {
    if (e.kind == EventKind::MeetingDetected) {
      active_during_delivery = ListenerTestAccess::slot(*listener).meeting_active;
    }
  });
  EventLog log;
  listener->on(log.handler());
  MonitorEvent detected = monitor_event(MonitorEventKind::Detected, "Zoom");
  detected.pid = 4242;
  listener->forward(detected);

  EXPECT_TRUE(active_during_delivery);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0], Event::meeting_detected("Zoom", 4242));
  EXPECT_EQ(ListenerTestAccess::slot(*listener).current_app, "Zoom");
}

TEST(Forwarding, AutoRecordRunsAfterEveryHandlerSawTheMeeting) {
  // Without Screen Recording, record's first gate reports itself, which makes
  // the automatic call visible.
  auto listener = make_listener(testing::permissions_scenario(false, 3));
  listener->auto_record();
  EventLog first, second;
  listener->on(first.handler());
  listener->on(second.handler());
  listener->forward(monitor_event(MonitorEventKind::Detected, "Zoom"));
  // MeetingDetected comes from the forwarded report, the other two from the automatic record call.
  // If that call ran between the two handlers, the second log would start with PermissionStatus
  // instead.
  const std::vector<EventKind> expected = {EventKind::MeetingDetected, EventKind::PermissionStatus,
                                           EventKind::Error};
  EXPECT_EQ(first.kinds(), expected);
  EXPECT_EQ(second.kinds(), expected);
}

TEST(Forwarding, UpdatedOnlyWithATitle) {
  auto listener = make_listener();
  EventLog log;
  listener->on(log.handler());
  // The title is still empty here, and such an update is dropped without an event.
  listener->forward(monitor_event(MonitorEventKind::Updated, "Zoom"));
  EXPECT_TRUE(log.events().empty());
  MonitorEvent titled = monitor_event(MonitorEventKind::Updated, "Zoom");
  titled.title = "Weekly sync";
  listener->forward(titled);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0], Event::meeting_updated("Zoom", "Weekly sync"));
}

TEST(Forwarding, EndedStopsTheRecordingBeforeDeliveringAndClearsTheMeetingAfter) {
  auto listener = make_listener();
  listener->forward(monitor_event(MonitorEventKind::Detected, "Microsoft Teams"));
  std::vector<std::string> steps;
  ListenerTestAccess::set_active_recording(
      *listener, {[&] { steps.push_back("stop system audio"); }, [&] { steps.push_back("stop microphone"); }});
  listener->on([&](const Event& e) {
    if (e.kind != EventKind::MeetingEnded) return;
    // A snapshot taken during the delivery: the meeting must still count as active while handlers
    // learn that it ended.
    const RecordingSlot slot = ListenerTestAccess::slot(*listener);
    steps.push_back(std::string("ended ") + e.app + (slot.meeting_active ? " while active" : ""));
  });
  listener->forward(monitor_event(MonitorEventKind::Ended, "Microsoft Teams"));
  EXPECT_EQ(steps, (std::vector<std::string>{"stop system audio", "stop microphone",
                                             "ended Microsoft Teams while active"}));
  // A fresh snapshot, since the one in the handler predates the clearing.
  const RecordingSlot slot = ListenerTestAccess::slot(*listener);
  EXPECT_FALSE(slot.meeting_active);
  EXPECT_FALSE(slot.active);
  EXPECT_EQ(slot.current_app, "Microsoft Teams") << "the app name stays";
}

TEST(Forwarding, SpeakersChangedBecomesSpeakerChanged) {
  auto listener = make_listener();
  EventLog log;
  listener->on(log.handler());
  MonitorEvent speakers = monitor_event(MonitorEventKind::SpeakersChanged, "Microsoft Teams");
  speakers.speakers = {"Ann", "Bob"};
  listener->forward(speakers);
  // An empty speaker list is a change worth reporting, so it gives a second event, unlike an
  // update without a title.
  speakers.speakers.clear();
  listener->forward(speakers);
  ASSERT_EQ(log.events().size(), 2u);
  EXPECT_EQ(log.events()[0], Event::speaker_changed("Microsoft Teams", {"Ann", "Bob"}));
  EXPECT_EQ(log.events()[1], Event::speaker_changed("Microsoft Teams", {}));
}

TEST(Forwarding, HandlerMayStopAndRegisterWhileHandlingAMeeting) {
  auto listener = make_listener();
  // The sim desktop records; its files could not land anywhere.
  listener->set_output_dir("/nonexistent/dirudo-forwarding-test");
  ASSERT_EQ(listener->start(), std::nullopt);
  // Shared: the recording writer may still report after the test is done.
  auto late = std::make_shared<EventLog>();
  // Calls stop, on and record from within a delivery, which would deadlock if forward held a
  // non-recursive lock they need while running handlers. The listener is captured by reference, so
  // the stored handler does not own the listener that stores it.
  listener->on([&](const Event& e) {
    if (e.kind != EventKind::MeetingDetected) return;
    listener->stop();
    // Registered during the MeetingDetected delivery, so this log misses that event and its first
    // entry comes from record.
    listener->on([late](const Event& event) { late->add(event); });
    listener->record();
  });
  // The reports are passed in by hand, so the second one still arrives although the handler has
  // stopped the monitor.
  listener->forward(monitor_event(MonitorEventKind::Detected, "Zoom"));
  listener->forward(monitor_event(MonitorEventKind::Ended, "Zoom"));
  // The recording writer reports on its own thread, in no set order with
  // MeetingEnded.
  const auto kinds = late->kinds();
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.front(), EventKind::RecordingStarted) << "record works inside a handler";
  // Counts the event instead of checking its position, because recording events may come before or
  // after it.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), EventKind::MeetingEnded), 1);
}

}  // namespace
}  // namespace dirudo
