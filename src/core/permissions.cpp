#include "core/permissions.hpp"

#include "core/recorder.hpp"

namespace dirudo {

PermissionState microphone_state_from_answer(std::optional<std::uint64_t> answer) {
  if (!answer) return PermissionState::NotRequested;
  switch (*answer) {
    case 1:  // restricted
    case 2:  // denied
      return PermissionState::Denied;
    case 3:  // authorised
      return PermissionState::Granted;
    default:  // 0 (not determined) and anything unknown
      return PermissionState::NotRequested;
  }
}

bool screen_recording_granted(platform::Platform& platform) {
  return platform.permissions().screen_recording_granted();
}

PermissionState microphone_status(platform::Platform& platform) {
  return microphone_state_from_answer(platform.permissions().microphone_authorization());
}

void report_permissions(Listener& listener) {
  // Both reads come first, so that the two events describe one moment.
  const bool screen = screen_recording_granted(listener.platform());
  const PermissionState mic = microphone_status(listener.platform());
  // The preflight cannot tell a missing answer from a refusal, so Screen
  // Recording is never NotRequested.
  listener.emit(Event::permission_status(Permission::ScreenCapture,
                                         screen ? PermissionState::Granted : PermissionState::Denied));
  listener.emit(Event::permission_status(Permission::Microphone, mic));
  if (screen) listener.emit(Event::permissions_granted());
}

}  // namespace dirudo
