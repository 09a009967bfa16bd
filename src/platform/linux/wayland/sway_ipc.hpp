// sway's windows, from its IPC socket: one detached thread connects,
// subscribes to window and workspace events, reads the layout tree and
// reads it again after each event, publishing each list it reads, so that
// reading the list never waits for sway. When sway goes away the list is
// unavailable and the thread tries again, waiting longer each time.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

class WindowSnapshots;
class WlrScreencopy;

struct SwayIpcTiming {
  // The tree is also read this often without an event, since sway
  // announces no resize; zero: only on events.
  std::chrono::milliseconds refresh{1000};
  // How long one request waits for sway's reply.
  std::chrono::milliseconds reply_limit{2000};
  // The first wait before connecting again; it doubles up to `longest_retry`.
  std::chrono::milliseconds first_retry{250};
  std::chrono::milliseconds longest_retry{4000};
};

class SwayIpcWindows final : public WindowSource {
 public:
  // Follows the socket at `socket_path` (SWAYSOCK when empty). Window
  // images come from the compositor at WAYLAND_DISPLAY when it offers
  // zwlr_screencopy_manager_v1 (asked here, at most half a second).
  explicit SwayIpcWindows(std::string socket_path = {}, SwayIpcTiming timing = {});
  ~SwayIpcWindows() override;  // never waits for the thread
  SwayIpcWindows(const SwayIpcWindows&) = delete;
  SwayIpcWindows& operator=(const SwayIpcWindows&) = delete;

  WindowSourceKind kind() const override { return WindowSourceKind::SwayIpc; }
  WindowSourceAbilities abilities() const override {
    return {true, true, true, screencopy_ != nullptr};
  }
  // The first call waits (at most a second) for the first list.
  std::optional<std::vector<SourceWindow>> list_windows() override;
  // "no sway IPC socket: SWAYSOCK is not set", "sway's IPC socket
  // /run/user/1000/sway-ipc.1000.42.sock does not answer (Connection
  // refused)", ...; empty while there is a list.
  std::string unavailable_reason() override;
  // The region of the output where sway last placed the window, as the
  // compositor copies it: a window covering it (a floating one, a popup)
  // shows in the image, as on X11 without a compositing manager. Nothing
  // for a window not on screen; waits at most WlrScreencopy::kCaptureWait.
  std::unique_ptr<WindowImage> capture(std::uint64_t key) override;
  bool images_possible() override { return screencopy_ != nullptr; }
  std::string images_unavailable_reason() override;
  // sway's rectangle of the process's window of that title, or whose title's
  // parts the frame's name holds: the rectangle starts where the frame does.
  std::optional<FramePlacement> place_frame(std::int32_t pid,
                                            std::string_view frame_name) override;
  bool places_frames() const override { return true; }

  const std::string& socket_path() const { return socket_path_; }

 private:
  std::string socket_path_;
  std::shared_ptr<WindowSnapshots> snapshots_;
  std::unique_ptr<WlrScreencopy> screencopy_;  // null: no window images
};

}  // namespace dirudo::platform::linux_backend
