// What the system tells its host: one tagged record of eleven kinds. The
// numbers are what the C rendering carries, the names what Python sees.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dirudo {

enum class EventKind : std::uint32_t {
  PermissionStatus = 0,
  PermissionsGranted = 1,
  MeetingDetected = 2,
  MeetingUpdated = 3,
  MeetingEnded = 4,
  RecordingStarted = 5,
  RecordingEnded = 6,
  RecordingReady = 7,
  CaptureStatus = 8,
  Error = 9,
  SpeakerChanged = 10,
};

enum class Permission : std::uint32_t { Microphone = 0, ScreenCapture = 1, Accessibility = 2 };
enum class PermissionState : std::uint32_t { Granted = 0, NotRequested = 1, Denied = 2 };
enum class CaptureKind : std::uint32_t { Audio = 0, Video = 1 };

std::string_view name(EventKind kind);
std::string_view name(Permission permission);
std::string_view name(PermissionState state);
std::string_view name(CaptureKind kind);

// A flat record: only the fields of its kind are meaningful, the rest stay
// empty or zero. Events own their texts; handlers get them by const
// reference and copy what they keep.
struct Event {
  EventKind kind = EventKind::Error;
  std::string app;
  std::string title;
  std::string message;
  std::uint32_t pid = 0;
  // Filesystem paths are bytes and need not be UTF-8 (the mixed path keeps
  // the output directory's bytes).
  std::filesystem::path mixed_path;
  std::filesystem::path others_path;
  std::filesystem::path self_path;
  std::vector<std::string> speakers;
  Permission permission = Permission::Microphone;
  PermissionState status = PermissionState::Granted;
  CaptureKind capture_kind = CaptureKind::Audio;
  bool capturing = false;

  static Event permission_status(Permission permission, PermissionState status);
  static Event permissions_granted();
  static Event meeting_detected(std::string app, std::uint32_t pid);
  static Event meeting_updated(std::string app, std::string title);
  static Event meeting_ended(std::string app);
  static Event recording_started(std::string app);
  static Event recording_ended(std::string app);
  static Event recording_ready(std::string app, std::filesystem::path mixed_path,
                               std::filesystem::path others_path, std::filesystem::path self_path);
  static Event capture_status(CaptureKind kind, bool capturing);
  static Event error(std::string message);
  static Event speaker_changed(std::string app, std::vector<std::string> speakers);

  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace dirudo
