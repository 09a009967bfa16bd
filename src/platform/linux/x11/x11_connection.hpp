// Opening an X connection and the atoms the window code reads. Opening never
// waits long: a display that is not set, not reachable or refuses us gives a
// reason in words instead of a connection.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace dirudo::platform::linux_backend {

struct XConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using XConnectionPtr = std::unique_ptr<xcb_connection_t, XConnectionDeleter>;

struct XConnection {
  XConnectionPtr connection;     // null when it could not be opened
  xcb_screen_t* screen = nullptr;  // the default screen, owned by the connection
  std::string reason;             // why there is none, e.g. "no X display: DISPLAY is not set"
};

// Connects to `display` (DISPLAY when null).
XConnection open_x_connection(const char* display = nullptr);

// Held while any connection to the X server is opened in this process (also
// by libraries that open their own, such as libatspi's lookup of the
// accessibility bus): libXau, which finds the authorisation, keeps the file
// name in a static buffer, so two openings at once race in it. Only the
// opening is serialised; no request of an open connection is made under it.
std::mutex& x_opening_lock();

// Why an X desktop cannot be seen when DISPLAY is unset: names a Wayland
// session without XWayland.
std::string missing_display_reason();

struct XAtoms {
  xcb_atom_t utf8_string, net_wm_name, net_wm_pid, net_wm_window_type, net_wm_state,
      net_wm_state_hidden, net_wm_desktop, net_current_desktop, net_client_list_stacking,
      net_frame_extents, wm_state;
  // Window types, in the order _NET_WM_WINDOW_TYPE is read.
  xcb_atom_t type_desktop, type_dock, type_toolbar, type_menu, type_utility, type_splash,
      type_dialog, type_dropdown_menu, type_popup_menu, type_tooltip, type_notification,
      type_combo, type_dnd, type_normal;
};

// Interns every atom in one round trip; false when the connection failed.
bool intern_atoms(xcb_connection_t* c, XAtoms& atoms);

// Waits for the reply to `sequence` at most `limit`, so that a server that
// stopped answering cannot hold the caller. False on a timeout or a broken
// connection; the connection is then unusable for further replies.
bool wait_for_reply(xcb_connection_t* c, unsigned int sequence, std::chrono::milliseconds limit,
                    void** reply, xcb_generic_error_t** error);

}  // namespace dirudo::platform::linux_backend
