// Reading the two privacy permissions recording needs, and reporting them.
#pragma once

#include <cstdint>
#include <optional>

#include "core/event.hpp"
#include "platform/platform.hpp"

namespace dirudo {

class Listener;

// The microphone service's raw answer as a state; nothing (the service could
// not be reached) and unknown answers mean NotRequested.
PermissionState microphone_state_from_answer(std::optional<std::uint64_t> answer);

bool screen_recording_granted(platform::Platform& platform);
PermissionState microphone_status(platform::Platform& platform);

// Reads both permissions, then emits PermissionStatus for Screen Recording,
// PermissionStatus for the microphone and, when Screen Recording is granted,
// PermissionsGranted, all on the calling thread.
void report_permissions(Listener& listener);

}  // namespace dirudo
