// Permissions on a Linux desktop. Nothing prompts for audio there: the
// microphone is the user's as soon as the sound server can be reached,
// unless a sandbox withholds the server or a portal decides on first use.
// Screen capture has no permission of its own on X11: it is granted when
// the X server gives window images, and not on a Wayland session whose
// windows X cannot see.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/audio/pulse_connection.hpp"
#include "platform/linux/audio/sandbox.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The raw microphone answer (0 not determined, 1 restricted, 3 authorised):
// a sandbox without the server's socket is restricted; an unreachable
// server, or a sandboxed app on PipeWire (whose portal asks on first use),
// is not determined yet; otherwise authorised.
std::uint64_t microphone_answer(SandboxAudio sandbox, bool server_reachable, bool on_pipewire);

class LinuxPermissions final : public Permissions {
 public:
  // `images_possible` says whether window images can be had;
  // `allow_asking` lets the desktop ask the user for them (its chooser).
  LinuxPermissions(std::shared_ptr<PulseConnection> connection, SandboxAudio sandbox,
                   std::function<bool()> images_possible, std::function<void()> allow_asking = {});

  bool screen_recording_granted() override;
  std::optional<std::uint64_t> microphone_authorization() override;
  // Lets the desktop ask the user which window to share, where it asks
  // (the ScreenCast portal); nothing on X11 or sway, which never ask.
  void request_screen_recording() override {
    if (allow_asking_) allow_asking_();
  }
  std::optional<bool> request_microphone_access() override;

 private:
  const std::shared_ptr<PulseConnection> connection_;
  const SandboxAudio sandbox_;
  const std::function<bool()> images_possible_;
  const std::function<void()> allow_asking_;
};

}  // namespace dirudo::platform::linux_backend
