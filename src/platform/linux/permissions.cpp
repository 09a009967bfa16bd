#include "platform/linux/permissions.hpp"

#include <chrono>
#include <utility>

#include "platform/linux/audio/server_presence.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// A permission read must not hold up a report for long when no server is
// there; a local server answers well within it.
constexpr std::chrono::milliseconds kPermissionServerWait{500};

}  // namespace

std::uint64_t microphone_answer(SandboxAudio sandbox, bool server_reachable, bool on_pipewire) {
  if (sandbox == SandboxAudio::NoSocket) return 1;
  if (!server_reachable) return 0;
  if (sandbox == SandboxAudio::SocketGranted && on_pipewire) return 0;
  return 3;
}

LinuxPermissions::LinuxPermissions(std::shared_ptr<PulseConnection> connection,
                                   SandboxAudio sandbox, std::function<bool()> images_possible,
                                   std::function<void()> allow_asking)
    : connection_(std::move(connection)),
      sandbox_(sandbox),
      images_possible_(std::move(images_possible)),
      allow_asking_(std::move(allow_asking)) {}

bool LinuxPermissions::screen_recording_granted() {
  // Asked of the server each time: an X server that went away, or a
  // Wayland session without X windows, takes the answer back.
  return images_possible_ && images_possible_();
}

std::optional<std::uint64_t> LinuxPermissions::microphone_authorization() {
  if (sandbox_ == SandboxAudio::NoSocket) return microphone_answer(sandbox_, false, false);
  const ServerInfo info =
      wait_for_server(*connection_, kPermissionServerWait, [](const ServerInfo&) { return true; });
  const bool on_pipewire = info.server_name.find("PipeWire") != std::string::npos;
  return microphone_answer(sandbox_, info.ready, on_pipewire);
}

std::optional<bool> LinuxPermissions::request_microphone_access() {
  // Nobody is asked: only a sandbox without the server's socket refuses. A
  // missing server or a portal's refusal shows when the capture starts, in
  // the server's own words.
  return sandbox_ != SandboxAudio::NoSocket;
}

}  // namespace dirudo::platform::linux_backend
