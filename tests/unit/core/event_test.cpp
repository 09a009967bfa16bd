/*
 * Fixes the parts of the event model that others can depend on: the numeric values and names of
 * the enumerations, the fields each factory fills, and the texts of ListenerError. The tests build
 * values and compare them directly, with no listener or handler involved. Renumbering or renaming
 * an enumerator therefore fails here.
 */
#include "core/event.hpp"

#include <gtest/gtest.h>

#include "core/listener_error.hpp"

namespace dirudo {
namespace {

TEST(EventModel, KindsCarryTheirNumbersAndNames) {
  const std::pair<EventKind, const char*> table[] = {
      {EventKind::PermissionStatus, "PermissionStatus"},
      {EventKind::PermissionsGranted, "PermissionsGranted"},
      {EventKind::MeetingDetected, "MeetingDetected"},
      {EventKind::MeetingUpdated, "MeetingUpdated"},
      {EventKind::MeetingEnded, "MeetingEnded"},
      {EventKind::RecordingStarted, "RecordingStarted"},
      {EventKind::RecordingEnded, "RecordingEnded"},
      {EventKind::RecordingReady, "RecordingReady"},
      {EventKind::CaptureStatus, "CaptureStatus"},
      {EventKind::Error, "Error"},
      {EventKind::SpeakerChanged, "SpeakerChanged"},
  };
  // The table is in numeric order from 0, so PermissionStatus must be 0 and SpeakerChanged 10. A
  // kind inserted in the middle shifts the later numbers and fails from that row on.
  std::uint32_t number = 0;
  for (const auto& [kind, text] : table) {
    EXPECT_EQ(static_cast<std::uint32_t>(kind), number++);
    EXPECT_EQ(name(kind), text);
  }
}

TEST(EventModel, EnumerationsCarryTheirNumbersAndNames) {
  EXPECT_EQ(name(Permission::Microphone), "Microphone");
  EXPECT_EQ(name(Permission::ScreenCapture), "ScreenCapture");
  EXPECT_EQ(name(Permission::Accessibility), "Accessibility");
  // Checking the last of three enumerators catches an insertion or removal before it, though not a
  // swap of the first two.
  EXPECT_EQ(static_cast<int>(Permission::Accessibility), 2);
  EXPECT_EQ(name(PermissionState::Granted), "Granted");
  EXPECT_EQ(name(PermissionState::NotRequested), "NotRequested");
  EXPECT_EQ(name(PermissionState::Denied), "Denied");
  EXPECT_EQ(static_cast<int>(PermissionState::Denied), 2);
  EXPECT_EQ(name(CaptureKind::Audio), "Audio");
  EXPECT_EQ(name(CaptureKind::Video), "Video");
  EXPECT_EQ(static_cast<int>(CaptureKind::Video), 1);
}

TEST(EventModel, FactoriesFillOnlyTheirKindsFields) {
  // 4294967295 is the largest 32-bit unsigned value, so a narrower pid field would lose it.
  const Event detected = Event::meeting_detected("Zoom", 4294967295u);
  EXPECT_EQ(detected.kind, EventKind::MeetingDetected);
  EXPECT_EQ(detected.app, "Zoom");
  EXPECT_EQ(detected.pid, 4294967295u);
  // Fields that belong to other kinds stay at their empty defaults.
  EXPECT_TRUE(detected.title.empty());
  EXPECT_TRUE(detected.speakers.empty());

  const Event ready = Event::recording_ready("Zoom", "/r/1-meeting.wav", "/r/1-meeting-others.wav",
                                             "/r/1-meeting-self.wav");
  EXPECT_EQ(ready.mixed_path, "/r/1-meeting.wav");
  EXPECT_EQ(ready.self_path, "/r/1-meeting-self.wav");
  EXPECT_TRUE(ready.title.empty());

  const Event speakers = Event::speaker_changed("Microsoft Teams", {"Ann", "Bob"});
  EXPECT_EQ(speakers.speakers, (std::vector<std::string>{"Ann", "Bob"}));

  const Event status = Event::capture_status(CaptureKind::Video, true);
  EXPECT_EQ(status.capture_kind, CaptureKind::Video);
  EXPECT_TRUE(status.capturing);
  EXPECT_TRUE(status.app.empty());
}

TEST(ListenerError, DisplayTexts) {
  EXPECT_EQ(ListenerError::already_started().text(), "monitor already started");
  EXPECT_EQ(ListenerError::recording("failed to get tap UID").text(),
            "recording failed: failed to get tap UID");
  // The two arguments are the running version, 13 and 6 giving "13.6"; the required 14.2 is part
  // of the fixed text.
  EXPECT_EQ(ListenerError::unsupported_os(13, 6).text(),
            "macOS 14.2+ required for system audio tap (running 13.6)");
}

}  // namespace
}  // namespace dirudo
