// The real Linux desktop: audio processes, both captures and the microphone's
// permission through the sound server (libpulse, which serves PulseAudio and
// PipeWire alike); windows through the X server (libxcb) and the Wayland
// compositor's own list, their images and Screen Recording through the X
// server; participants through the accessibility bus (libatspi).
#pragma once

#include <memory>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class AudioMirror;

// On the process's sound-server connection. Never waits for the server: with
// none reachable the backend still starts and sees no audio processes.
std::shared_ptr<Platform> make_linux_platform();

// On a given mirror (tests that run their own connection).
std::shared_ptr<Platform> make_linux_platform(std::shared_ptr<AudioMirror> mirror);

}  // namespace dirudo::platform::linux_backend
