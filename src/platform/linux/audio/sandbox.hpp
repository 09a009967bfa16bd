// Whether this process runs in a Flatpak sandbox, and whether that sandbox
// lets it reach the sound server, read from the sandbox's own description.
#pragma once

#include <string>

namespace dirudo::platform::linux_backend {

enum class SandboxAudio {
  None,           // no sandbox: the server's socket is the user's own
  SocketGranted,  // a sandbox that was given the sound server's socket
  NoSocket,       // a sandbox without it: no audio at all
};

// The text of a .flatpak-info file (a keyfile): granted when the [Context]
// group's "sockets" list holds pulseaudio.
SandboxAudio sandbox_audio_from_info(const std::string& keyfile);

// The running process's: /.flatpak-info when it exists.
SandboxAudio read_sandbox_audio(const std::string& info_path = "/.flatpak-info");

}  // namespace dirudo::platform::linux_backend
