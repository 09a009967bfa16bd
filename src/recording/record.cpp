// Listener::record: the permission gates, then the meeting checks under the
// recording lock.
#include <string>

#include "core/permissions.hpp"
#include "core/recorder.hpp"

namespace dirudo {

namespace {

constexpr const char* kScreenRecordingRequiredText =
    "Screen Recording access required — call request_permissions() to open System Settings, "
    "grant access, then restart the listener";
constexpr const char* kMicrophoneDeniedText =
    "Microphone access denied — grant permission in System Settings > Privacy > Microphone";

PermissionState request_microphone_access(platform::Platform& platform) {
  const auto answer = platform.permissions().request_microphone_access();
  if (!answer) return PermissionState::NotRequested;
  return *answer ? PermissionState::Granted : PermissionState::Denied;
}

// True when recording may go on; otherwise the refusal has been reported.
bool pass_permission_gates(Listener& listener) {
  auto& platform = listener.platform();
  if (!screen_recording_granted(platform)) {
    listener.emit(Event::permission_status(Permission::ScreenCapture, PermissionState::Denied));
    listener.emit(Event::error(kScreenRecordingRequiredText));
    return false;
  }
  PermissionState mic = microphone_status(platform);
  if (mic == PermissionState::Granted) return true;
  if (mic == PermissionState::NotRequested) mic = request_microphone_access(platform);
  listener.emit(Event::permission_status(Permission::Microphone, mic));
  if (mic == PermissionState::Granted) return true;
  listener.emit(Event::error(kMicrophoneDeniedText));
  return false;
}

}  // namespace

void Listener::record() {
  if (!pass_permission_gates(*this)) return;
  const ListenerConfig config = this->config();
  auto recording = recording_.lock();
  if (!recording->meeting_active || recording->active) return;
  // Starting the two captures, and the writer that finishes the files, come
  // with the capture backends; until then a passing record starts nothing.
  (void)config;
}

}  // namespace dirudo
