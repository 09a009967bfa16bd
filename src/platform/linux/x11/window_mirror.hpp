// The X desktop's windows, kept in memory by one connection thread that
// follows the server's events, so that reading the window list never waits
// for the X server. Without a display, or once the server is gone, the
// mirror says so and the list is unavailable.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

struct MirroredWindow {
  xcb_window_t id = XCB_WINDOW_NONE;
  // Raw property bytes; missing when not set, unreadable when the read failed.
  Field<std::string> net_wm_name;  // UTF8_STRING
  Field<std::string> wm_name;      // any encoding
  Field<std::string> wm_class;     // "instance\0class\0"
  Field<std::int32_t> net_wm_pid;
  Field<std::int32_t> client_pid;  // the X-Resource extension's, from the socket
  std::vector<xcb_atom_t> window_types;
  bool attributes_read = false;  // the fields below are known
  bool override_redirect = false;
  bool viewable = false;
  bool hidden = false;  // _NET_WM_STATE_HIDDEN
  bool iconic = false;  // WM_STATE Iconic
  std::optional<std::uint32_t> desktop;  // _NET_WM_DESKTOP
  // The client area in root coordinates, without the window manager's frame.
  bool bounds_read = false;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

struct WindowMirrorState {
  bool available = false;
  std::string reason;  // why it is not available
  // Top-level client windows, front to back.
  std::vector<MirroredWindow> windows;
  std::optional<std::uint32_t> current_desktop;
  // What _NET_WM_WINDOW_TYPE's atoms mean here.
  struct Types {
    xcb_atom_t desktop, dock, toolbar, menu, utility, splash, dialog, dropdown_menu, popup_menu,
        tooltip, notification, combo, dnd, normal;
  } types{};
  std::uint64_t generation = 0;  // counts published states
};

class WindowMirror {
 public:
  // Connects to `display` (DISPLAY when empty) and starts following it.
  explicit WindowMirror(std::string display = {});
  ~WindowMirror();  // never waits for the thread
  WindowMirror(const WindowMirror&) = delete;
  WindowMirror& operator=(const WindowMirror&) = delete;

  std::shared_ptr<const WindowMirrorState> snapshot() const;
  // Waits (bounded) until the first scan has been published; tests and the
  // first read use it so a fresh mirror does not read as empty.
  bool wait_until_ready(std::chrono::milliseconds limit) const;
  // The display this mirror follows (":N"), empty when none.
  const std::string& display() const { return display_; }
  // Why there is no window list, or empty while there is one.
  std::string unavailable_reason() const;

  struct Shared;

 private:
  std::string display_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace dirudo::platform::linux_backend
