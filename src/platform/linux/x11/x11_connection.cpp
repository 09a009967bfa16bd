#include "platform/linux/x11/x11_connection.hpp"

#include <poll.h>
#include <xcb/xcbext.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace dirudo::platform::linux_backend {

namespace {

std::string connection_error_text(int error) {
  switch (error) {
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name cannot be parsed";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
    default: return "the X server cannot be reached or refused the connection";
  }
}

}  // namespace

std::string missing_display_reason() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) {
    return "no X display: a Wayland session without XWayland (DISPLAY is not set)";
  }
  return "no X display: DISPLAY is not set";
}

std::mutex& x_opening_lock() {
  static std::mutex opening;
  return opening;
}

XConnection open_x_connection(const char* display) {
  XConnection result;
  if (!display) display = std::getenv("DISPLAY");
  if (!display || !*display) {
    result.reason = missing_display_reason();
    return result;
  }
  int screen_number = 0;
  XConnectionPtr c;
  {
    std::lock_guard lock(x_opening_lock());
    c.reset(xcb_connect(display, &screen_number));
  }
  if (const int error = xcb_connection_has_error(c.get())) {
    result.reason = std::string("no X display: ") + display + ": " + connection_error_text(error);
    return result;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c.get()));
  for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    result.reason = std::string("no X display: ") + display + ": the display has no such screen";
    return result;
  }
  result.screen = it.data;
  result.connection = std::move(c);
  return result;
}

bool intern_atoms(xcb_connection_t* c, XAtoms& atoms) {
  struct Name {
    xcb_atom_t* atom;
    std::string_view name;
  };
  const std::array names = {
      Name{&atoms.utf8_string, "UTF8_STRING"},
      Name{&atoms.net_wm_name, "_NET_WM_NAME"},
      Name{&atoms.net_wm_pid, "_NET_WM_PID"},
      Name{&atoms.net_wm_window_type, "_NET_WM_WINDOW_TYPE"},
      Name{&atoms.net_wm_state, "_NET_WM_STATE"},
      Name{&atoms.net_wm_state_hidden, "_NET_WM_STATE_HIDDEN"},
      Name{&atoms.net_wm_desktop, "_NET_WM_DESKTOP"},
      Name{&atoms.net_current_desktop, "_NET_CURRENT_DESKTOP"},
      Name{&atoms.net_client_list_stacking, "_NET_CLIENT_LIST_STACKING"},
      Name{&atoms.net_frame_extents, "_NET_FRAME_EXTENTS"},
      Name{&atoms.wm_state, "WM_STATE"},
      Name{&atoms.type_desktop, "_NET_WM_WINDOW_TYPE_DESKTOP"},
      Name{&atoms.type_dock, "_NET_WM_WINDOW_TYPE_DOCK"},
      Name{&atoms.type_toolbar, "_NET_WM_WINDOW_TYPE_TOOLBAR"},
      Name{&atoms.type_menu, "_NET_WM_WINDOW_TYPE_MENU"},
      Name{&atoms.type_utility, "_NET_WM_WINDOW_TYPE_UTILITY"},
      Name{&atoms.type_splash, "_NET_WM_WINDOW_TYPE_SPLASH"},
      Name{&atoms.type_dialog, "_NET_WM_WINDOW_TYPE_DIALOG"},
      Name{&atoms.type_dropdown_menu, "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU"},
      Name{&atoms.type_popup_menu, "_NET_WM_WINDOW_TYPE_POPUP_MENU"},
      Name{&atoms.type_tooltip, "_NET_WM_WINDOW_TYPE_TOOLTIP"},
      Name{&atoms.type_notification, "_NET_WM_WINDOW_TYPE_NOTIFICATION"},
      Name{&atoms.type_combo, "_NET_WM_WINDOW_TYPE_COMBO"},
      Name{&atoms.type_dnd, "_NET_WM_WINDOW_TYPE_DND"},
      Name{&atoms.type_normal, "_NET_WM_WINDOW_TYPE_NORMAL"},
  };
  std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
  for (std::size_t i = 0; i < names.size(); ++i) {
    cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].name.size()),
                                 names[i].name.data());
  }
  bool ok = true;
  for (std::size_t i = 0; i < names.size(); ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookies[i], nullptr);
    if (!reply) {
      ok = false;
      *names[i].atom = XCB_ATOM_NONE;
      continue;
    }
    *names[i].atom = reply->atom;
    std::free(reply);
  }
  return ok;
}

bool wait_for_reply(xcb_connection_t* c, unsigned int sequence, std::chrono::milliseconds limit,
                    void** reply, xcb_generic_error_t** error) {
  *reply = nullptr;
  *error = nullptr;
  if (xcb_flush(c) <= 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (xcb_poll_for_reply(c, sequence, reply, error)) return true;
    if (xcb_connection_has_error(c)) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) return false;
    // Reading events is what makes libxcb read the socket; this connection
    // selects none, so any that arrive are dropped.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) std::free(event);
  }
}

}  // namespace dirudo::platform::linux_backend
