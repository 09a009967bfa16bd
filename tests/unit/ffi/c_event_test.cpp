#include "ffi/c_event.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dirudo::ffi {
namespace {

// What a callback saw, copied out during the call.
struct Seen {
  std::uint32_t kind = 99;
  std::optional<std::string> app, title, mixed, others, self, message, speakers;
  std::uint32_t permission = 99, status = 99, capture_kind = 99, capturing = 99;
  void* user_data = nullptr;
};

std::optional<std::string> copy(const char* s) {
  return s ? std::optional<std::string>(s) : std::nullopt;
}

Seen deliver(const Event& event, void* user_data = nullptr) {
  Seen seen;
  struct Box {
    Seen* seen;
    void* user_data;
  } box{&seen, user_data};
  deliver_to_c(
      event,
      [](const dirudo_event* e, void* data) {
        auto* b = static_cast<Box*>(data);
        Seen& s = *b->seen;
        s = {e->kind, copy(e->app), copy(e->title), copy(e->mixed_path), copy(e->others_path),
             copy(e->self_path), copy(e->message), copy(e->speakers), e->permission, e->status,
             e->capture_kind, e->capturing, b->user_data};
      },
      &box);
  return seen;
}

TEST(CEventRecord, PermissionsGrantedSetsNothingButItsKind) {
  const Seen s = deliver(Event::permissions_granted());
  EXPECT_EQ(s.kind, 1u);
  EXPECT_FALSE(s.app || s.title || s.mixed || s.others || s.self || s.message || s.speakers);
  EXPECT_EQ(s.permission + s.status + s.capture_kind + s.capturing, 0u);
}

TEST(CEventRecord, FieldsPerKind) {
  Seen s = deliver(Event::permission_status(Permission::ScreenCapture, PermissionState::Denied));
  EXPECT_EQ(s.kind, 0u);
  EXPECT_EQ(s.permission, 1u);
  EXPECT_EQ(s.status, 2u);
  EXPECT_FALSE(s.app);

  s = deliver(Event::meeting_detected("Zoom", 4294967295u));
  EXPECT_EQ(s.kind, 2u);
  EXPECT_EQ(s.app, "Zoom");
  EXPECT_FALSE(s.title || s.message || s.speakers);
  EXPECT_EQ(s.permission + s.status + s.capture_kind + s.capturing, 0u) << "no field carries the pid";

  s = deliver(Event::meeting_updated("Zoom", "Standup"));
  EXPECT_EQ(s.app, "Zoom");
  EXPECT_EQ(s.title, "Standup");

  for (auto [event, kind] : {std::pair{Event::meeting_ended("A"), 4u},
                             std::pair{Event::recording_started("A"), 5u},
                             std::pair{Event::recording_ended("A"), 6u}}) {
    s = deliver(event);
    EXPECT_EQ(s.kind, kind);
    EXPECT_EQ(s.app, "A");
    EXPECT_FALSE(s.title || s.message);
  }

  s = deliver(Event::capture_status(CaptureKind::Video, true));
  EXPECT_EQ(s.kind, 8u);
  EXPECT_EQ(s.capture_kind, 1u);
  EXPECT_EQ(s.capturing, 1u);
  EXPECT_FALSE(s.app);
}

TEST(CEventRecord, RecordingReadyWithAPathThatIsNotUtf8) {
  const Seen s = deliver(Event::recording_ready("Zoom", "/rec/\xff/1-meeting.wav",
                                                "/rec/1-meeting-others.wav", "/rec/1-meeting-self.wav"));
  EXPECT_EQ(s.kind, 7u);
  EXPECT_EQ(s.mixed, "") << "empty, not null";
  EXPECT_EQ(s.others, "/rec/1-meeting-others.wav");
  EXPECT_EQ(s.self, "/rec/1-meeting-self.wav");
  EXPECT_FALSE(s.title);
}

TEST(CEventRecord, TextsWithNulBecomeEmptyStrings) {
  const Seen s = deliver(Event::error(std::string("bad\0text", 8)));
  EXPECT_EQ(s.kind, 9u);
  EXPECT_EQ(s.message, "");
  const Seen t = deliver(Event::meeting_updated(std::string("Z\0", 2), "ok"));
  EXPECT_EQ(t.app, "");
  EXPECT_EQ(t.title, "ok");
}

TEST(CEventRecord, SpeakersJoinedByTab) {
  EXPECT_EQ(deliver(Event::speaker_changed("Teams", {"Ann", "Bob"})).speakers, "Ann\tBob");
  EXPECT_EQ(deliver(Event::speaker_changed("Teams", {})).speakers, "") << "empty, not null";
}

TEST(CEventRecord, UserDataArrivesUnchanged) {
  int marker = 0;
  EXPECT_EQ(deliver(Event::error("x"), &marker).user_data, &marker);
}

}  // namespace
}  // namespace dirudo::ffi
