#include "core/event.hpp"

#include <array>
#include <utility>

namespace dirudo {

namespace {
template <std::size_t N, class E>
std::string_view lookup(const std::array<std::string_view, N>& names, E value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view{};
}
}  // namespace

std::string_view name(EventKind kind) {
  static constexpr std::array<std::string_view, 11> names = {
      "PermissionStatus", "PermissionsGranted", "MeetingDetected", "MeetingUpdated",
      "MeetingEnded",     "RecordingStarted",   "RecordingEnded",  "RecordingReady",
      "CaptureStatus",    "Error",              "SpeakerChanged"};
  return lookup(names, kind);
}

std::string_view name(Permission permission) {
  static constexpr std::array<std::string_view, 3> names = {"Microphone", "ScreenCapture",
                                                            "Accessibility"};
  return lookup(names, permission);
}

std::string_view name(PermissionState state) {
  static constexpr std::array<std::string_view, 3> names = {"Granted", "NotRequested", "Denied"};
  return lookup(names, state);
}

std::string_view name(CaptureKind kind) {
  static constexpr std::array<std::string_view, 2> names = {"Audio", "Video"};
  return lookup(names, kind);
}

Event Event::permission_status(Permission permission, PermissionState status) {
  Event e;
  e.kind = EventKind::PermissionStatus;
  e.permission = permission;
  e.status = status;
  return e;
}

Event Event::permissions_granted() {
  Event e;
  e.kind = EventKind::PermissionsGranted;
  return e;
}

Event Event::meeting_detected(std::string app, std::uint32_t pid) {
  Event e;
  e.kind = EventKind::MeetingDetected;
  e.app = std::move(app);
  e.pid = pid;
  return e;
}

Event Event::meeting_updated(std::string app, std::string title) {
  Event e;
  e.kind = EventKind::MeetingUpdated;
  e.app = std::move(app);
  e.title = std::move(title);
  return e;
}

namespace {
Event app_only(EventKind kind, std::string app) {
  Event e;
  e.kind = kind;
  e.app = std::move(app);
  return e;
}
}  // namespace

Event Event::meeting_ended(std::string app) { return app_only(EventKind::MeetingEnded, std::move(app)); }
Event Event::recording_started(std::string app) {
  return app_only(EventKind::RecordingStarted, std::move(app));
}
Event Event::recording_ended(std::string app) {
  return app_only(EventKind::RecordingEnded, std::move(app));
}

Event Event::recording_ready(std::string app, std::filesystem::path mixed_path,
                             std::filesystem::path others_path, std::filesystem::path self_path) {
  Event e = app_only(EventKind::RecordingReady, std::move(app));
  e.mixed_path = std::move(mixed_path);
  e.others_path = std::move(others_path);
  e.self_path = std::move(self_path);
  return e;
}

Event Event::capture_status(CaptureKind kind, bool capturing) {
  Event e;
  e.kind = EventKind::CaptureStatus;
  e.capture_kind = kind;
  e.capturing = capturing;
  return e;
}

Event Event::error(std::string message) {
  Event e;
  e.kind = EventKind::Error;
  e.message = std::move(message);
  return e;
}

Event Event::speaker_changed(std::string app, std::vector<std::string> speakers) {
  Event e = app_only(EventKind::SpeakerChanged, std::move(app));
  e.speakers = std::move(speakers);
  return e;
}

}  // namespace dirudo
