// Window images on a wlroots compositor: the compositor copies the region
// of an output where the window is (zwlr_screencopy_manager_v1, into a
// wl_shm buffer). The copy is of the screen, so a window that covers the
// one asked for shows in its image, as on X11 without a compositing
// manager. One detached thread owns this capturer's own Wayland connection
// (made on the first capture, made again after the compositor went away);
// a capture hands it the window's rectangle and waits, bounded, for the
// image, so the caller never speaks to the compositor itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/linux/wayland/screencopy_layout.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

struct ScreencopyShared;

// Whether the compositor at `display` (WAYLAND_DISPLAY when empty; a name
// in XDG_RUNTIME_DIR or an absolute path) offers zwlr_screencopy_manager_v1
// and wl_shm; false too when it does not answer within `limit`.
bool wlr_screencopy_offered(const std::string& display = {},
                            std::chrono::milliseconds limit = std::chrono::milliseconds(500));

class WlrScreencopy {
 public:
  // How long a capture waits for its image. The copy is done at the
  // output's next frame: on an idle output within a refresh or two.
  static constexpr std::chrono::milliseconds kCaptureWait{500};

  // Copies from the compositor at `display` (as above).
  explicit WlrScreencopy(std::string display = {});
  ~WlrScreencopy();  // never waits for the thread
  WlrScreencopy(const WlrScreencopy&) = delete;
  WlrScreencopy& operator=(const WlrScreencopy&) = delete;

  // The image of the window `key` whose client area is `rect` in layout
  // coordinates; nothing when no output shows it, the compositor refuses
  // or does not copy within kCaptureWait. An image with the same pixels as
  // the last one of that window keeps its content number.
  std::unique_ptr<WindowImage> capture(std::uint64_t key, LayoutRect rect);

 private:
  std::shared_ptr<ScreencopyShared> shared_;
};

}  // namespace dirudo::platform::linux_backend
