// Whether the sound server is there, waited for within a limit, and the
// words that tell a Linux user what to do when it is not.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "platform/linux/audio/pulse_connection.hpp"

namespace dirudo::platform::linux_backend {

// How long a recording start waits for the connection (made lazily) to come
// up. A local server answers in milliseconds; none at all must not hang.
inline constexpr std::chrono::milliseconds kServerWait{1000};
// How long it waits for the server to make a stream ready.
inline constexpr std::chrono::milliseconds kStreamWait{2000};

inline constexpr const char* kNoSoundServerText =
    "no sound server is running — start PulseAudio or PipeWire's pipewire-pulse for this user "
    "(e.g. systemctl --user start pipewire-pulse), or set PULSE_SERVER to a running one";

// The server's information once the connection is ready and `complete`
// holds for it, or as it stands when `limit` passes or `hopeless` holds for
// it (ready false: no server).
ServerInfo wait_for_server(PulseConnection& connection, std::chrono::milliseconds limit,
                           const std::function<bool(const ServerInfo&)>& complete,
                           const std::function<bool(const ServerInfo&)>& hopeless = {});

}  // namespace dirudo::platform::linux_backend
