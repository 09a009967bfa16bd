// The seam's windows on an X desktop: the list read from the window mirror
// (front to back, owner names through the identity table) and the images
// from the capture connection.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/linux/process/process_identity.hpp"
#include "platform/linux/windows/owner_names.hpp"
#include "platform/linux/windows/window_source.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "platform/linux/x11/window_mirror.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The layer of a window by its _NET_WM_WINDOW_TYPE atoms and whether it is
// override-redirect: 0 for application windows, non-zero for the desktop,
// docks, panels, notifications, menus and tooltips.
std::int32_t window_layer(const MirroredWindow& window, const WindowMirrorState::Types& types);

// Mapped, neither hidden nor minimised, and on the current desktop.
bool window_on_screen(const MirroredWindow& window, const WindowMirrorState& state);

// The title: _NET_WM_NAME, else WM_NAME, as raw bytes.
Field<std::string> window_title(const MirroredWindow& window);

// The owner's process ID: the one the X server knows from the socket, else
// what the window claims in _NET_WM_PID.
Field<std::int32_t> window_owner_pid(const MirroredWindow& window);

// The X server's windows, as the seam lists them (a desktop of X11 alone)
// and as one source of a merged list (XWayland's clients on a Wayland
// desktop).
class LinuxWindows final : public Windows, public WindowSource {
 public:
  // Follows `display` (DISPLAY when empty).
  explicit LinuxWindows(std::string display = {}, ProcRoot proc = {});

  std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) override;
  std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) override;

  // As a source: keyed by XID, owner names filled.
  WindowSourceKind kind() const override { return WindowSourceKind::X11; }
  WindowSourceAbilities abilities() const override { return {true, true, true, true}; }
  std::optional<std::vector<SourceWindow>> list_windows() override;
  std::unique_ptr<WindowImage> capture(std::uint64_t key) override;

  // Whether the X server gives window images (the Screen Recording answer).
  bool images_possible() override;
  // Why there is no window list ("no X display: DISPLAY is not set"), or
  // empty while there is one. Meant to be said once on standard error.
  std::string unavailable_reason() override;

  WindowMirror& mirror() { return *mirror_; }

 private:
  void wait_for_first_scan();

  const std::unique_ptr<WindowMirror> mirror_;
  WindowCapture capture_;
  OwnerNames owners_;
  std::mutex mutex_;
  bool first_scan_waited_ = false;
};

}  // namespace dirudo::platform::linux_backend
