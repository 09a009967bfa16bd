// The windows of a wlroots compositor other than sway (or of sway without
// its IPC socket), from zwlr_foreign_toplevel_manager_v1: titles, app ids,
// minimised or not, and closes at once. The protocol gives no PID and no
// geometry; a PID is asked by title of another source (the accessibility
// bus's frames) when the list is read. One detached thread owns this
// source's own Wayland connection and publishes each list it has, so
// reading the list never waits for the compositor. When the compositor
// goes away the list is unavailable and the thread tries again, waiting
// longer each time; a compositor that does not offer the protocol is not
// asked again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

class WindowSnapshots;

// The process and size of the window with this title, from what the
// resolver already knows: it is called on the thread that reads the list
// and must not wait for a server.
using TitleResolver = std::function<TitledWindowFacts(const std::string& title)>;

// Whether the compositor at `display` (WAYLAND_DISPLAY when empty; a name
// in XDG_RUNTIME_DIR or an absolute path) offers
// zwlr_foreign_toplevel_manager_v1; false too when it does not answer
// within `limit`.
bool wlr_toplevels_offered(const std::string& display = {},
                           std::chrono::milliseconds limit = std::chrono::milliseconds(500));

class WlrToplevelWindows final : public WindowSource {
 public:
  // Follows the compositor at `display` (as above).
  explicit WlrToplevelWindows(TitleResolver resolve = {}, std::string display = {});
  ~WlrToplevelWindows() override;  // never waits for the thread
  WlrToplevelWindows(const WlrToplevelWindows&) = delete;
  WlrToplevelWindows& operator=(const WlrToplevelWindows&) = delete;

  WindowSourceKind kind() const override { return WindowSourceKind::WlrToplevel; }
  // A PID and a size only through the resolver; never a position.
  WindowSourceAbilities abilities() const override {
    return {static_cast<bool>(resolve_), false, true, false};
  }
  // The first call waits (at most a second) for the first list.
  std::optional<std::vector<SourceWindow>> list_windows() override;
  // "no Wayland display: WAYLAND_DISPLAY is not set", "the Wayland
  // compositor at /run/user/1000/wayland-1 offers no window list
  // (zwlr_foreign_toplevel_manager_v1)", ...; empty while there is a list.
  std::string unavailable_reason() override;
  std::string images_unavailable_reason() override;

 private:
  const TitleResolver resolve_;
  std::shared_ptr<WindowSnapshots> snapshots_;
};

}  // namespace dirudo::platform::linux_backend
