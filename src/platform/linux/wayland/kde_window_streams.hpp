// Window images on KWin: zkde_screencast_unstable_v1.stream_window hands
// over a PipeWire node with exactly one window's pictures. KWin offers the
// global only to programs its desktop entry grants it to (the package's
// entry names the interface and the exact binary), so whether images come
// this way is known from the registry.
//
// One detached thread owns this source's own Wayland connection (made on
// the first window asked for) and asks KWin for the streams; the streams'
// frames come through the process's PipeWire loop. Nothing here waits: an
// image is a stream's last frame, or none yet.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// Whether the compositor at `display` (WAYLAND_DISPLAY when empty) offers
// zkde_screencast_unstable_v1 to this process; false too when it does not
// answer within `limit`.
bool kde_screencast_offered(const std::string& display = {},
                            std::chrono::milliseconds limit = std::chrono::milliseconds(500));

class KdeWindowStreams {
 public:
  // Streams from the compositor at `display` (as above); a window's stream
  // is closed when no frame of it was asked for during `unused_end`.
  explicit KdeWindowStreams(std::string display = {},
                            std::chrono::milliseconds unused_end = std::chrono::seconds(10));
  ~KdeWindowStreams();  // never waits for the thread
  KdeWindowStreams(const KdeWindowStreams&) = delete;
  KdeWindowStreams& operator=(const KdeWindowStreams&) = delete;

  // The last frame of the window KWin calls `window_uuid`; nothing before
  // its first (the first call asks KWin for the stream), after KWin refused
  // it or once it closed (the window went; not asked for again).
  std::unique_ptr<WindowImage> capture(const std::string& window_uuid);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace dirudo::platform::linux_backend
