// How dirudo-listen prints events: readable lines and JSON lines.
#include "event_lines.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace dirudo::listen {
namespace {

using nlohmann::json;

// 2026-01-02T03:04:05.678Z
const WallTime kAt = WallTime(std::chrono::milliseconds(1767323045678));

// The lines are parsed before comparing, so spacing and key order do not matter here. JSON text
// must be UTF-8, so the path byte \xff, which is not, comes out as the replacement character
// U+FFFD (EF BF BD) instead of making the event fail. An empty speaker list stays an empty array
// rather than being left out.
TEST(ListenEventLines, JsonCarriesThePythonKeysAndAUtcTime) {
  const struct {
    Event event;
    json expected;
  } cases[] = {
      {Event::permission_status(Permission::ScreenCapture, PermissionState::Denied),
       {{"kind", "PermissionStatus"}, {"permission", "ScreenCapture"}, {"status", "Denied"}}},
      {Event::permissions_granted(), {{"kind", "PermissionsGranted"}}},
      {Event::meeting_detected("Zoom", 4242), {{"kind", "MeetingDetected"}, {"app", "Zoom"}, {"pid", 4242}}},
      {Event::meeting_updated("Zoom", "Stand-up \"daily\""),
       {{"kind", "MeetingUpdated"}, {"app", "Zoom"}, {"title", "Stand-up \"daily\""}}},
      {Event::recording_ended("Webex"), {{"kind", "RecordingEnded"}, {"app", "Webex"}}},
      {Event::recording_ready("Zoom", "/r/1-meeting.wav", "/r/1-meeting-others.wav",
                              std::string("/r/\xff-self.wav")),
       {{"kind", "RecordingReady"}, {"app", "Zoom"}, {"mixed_path", "/r/1-meeting.wav"},
        {"others_path", "/r/1-meeting-others.wav"}, {"self_path", "/r/\xEF\xBF\xBD-self.wav"}}},
      {Event::capture_status(CaptureKind::Video, false),
       {{"kind", "CaptureStatus"}, {"capture_kind", "Video"}, {"capturing", false}}},
      {Event::error("failed to write WAV files"), {{"kind", "Error"}, {"message", "failed to write WAV files"}}},
      {Event::speaker_changed("Microsoft Teams", {}),
       {{"kind", "SpeakerChanged"}, {"app", "Microsoft Teams"}, {"speakers", json::array()}}},
  };
  for (const auto& c : cases) {
    const std::string line = json_line(c.event, kAt);
    // Readers split the output at line ends, so an event must never spread over two lines.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    json expected = c.expected;
    // Added here because the time is the same for each case; the copy is needed since the table is
    // const.
    expected["time"] = "2026-01-02T03:04:05.678Z";
    EXPECT_EQ(json::parse(line), expected) << line;
    // Parsing loses the order of keys, so that "kind" comes first has to be checked on the raw
    // text.
    EXPECT_TRUE(line.starts_with("{\"kind\":")) << line;
  }
}

// The kind is padded to 20 columns when fields follow: "MeetingDetected" is 15 characters and gets
// 5 spaces. RecordingReady is the case here that runs over several lines, one for each path.
TEST(ListenEventLines, ReadableLinesNameTheKindAndItsFields) {
  const struct {
    Event event;
    std::string tail;
  } cases[] = {
      {Event::permissions_granted(), "PermissionsGranted"},
      {Event::meeting_detected("Zoom", 7), "MeetingDetected     Zoom (pid 7)"},
      {Event::meeting_updated("Zoom", "Design review"), "MeetingUpdated      Zoom: \"Design review\""},
      {Event::speaker_changed("Zoom", {"Alice", "Bob"}), "SpeakerChanged      Zoom: Alice, Bob"},
      {Event::speaker_changed("Zoom", {}), "SpeakerChanged      Zoom: (nobody)"},
      {Event::recording_ready("Zoom", "/r/m.wav", "/r/o.wav", "/r/s.wav"),
       "RecordingReady      Zoom\n    mixed   /r/m.wav\n    others  /r/o.wav\n    self    /r/s.wav"},
  };
  for (const auto& c : cases) {
    const std::string line = readable_line(c.event, kAt);
    // Local time of day first: "HH:MM:SS.678  ".
    ASSERT_GE(line.size(), 14u);
    // "HH:MM:SS" takes positions 0 to 7, then come 4 characters of milliseconds and 2 spaces,
    // which puts the tail at 14. The hour is left unchecked because it depends on the machine's
    // time zone. The size check above has to be fatal, as substr throws when it starts past the
    // end.
    EXPECT_EQ(line.substr(8, 6), ".678  ") << line;
    EXPECT_EQ(line.substr(14), c.tail);
  }
}

}  // namespace
}  // namespace dirudo::listen
