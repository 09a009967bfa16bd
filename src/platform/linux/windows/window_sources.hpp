// Which window sources the desktop in use has, chosen at run time from the
// session's environment: on a Wayland session the compositor family's own
// list, plus the X server for XWayland's clients when DISPLAY is set; on an
// X session the X server alone.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

struct SessionEnvironment {
  std::string wayland_display;  // WAYLAND_DISPLAY
  std::string display;          // DISPLAY
  std::string swaysock;         // SWAYSOCK
  std::string current_desktop;  // XDG_CURRENT_DESKTOP, e.g. "KDE", "ubuntu:GNOME"

  static SessionEnvironment of_this_process();
};

enum class WaylandFamily : std::uint8_t {
  None,     // no Wayland session: WAYLAND_DISPLAY is not set
  Sway,     // sway's IPC
  Kde,      // KWin
  Gnome,    // mutter: no window list but the accessibility bus's frames
  Wlroots,  // another compositor: its foreign-toplevel list where it has one
};

WaylandFamily wayland_family(const SessionEnvironment& session);
// "x11", "sway", "kde", "gnome", "wayland".
const char* wayland_family_name(WaylandFamily family);

// The sources the session has, in order of preference (the X server first:
// a window it lists gives its pixels too).
std::vector<WindowSourceKind> window_source_kinds(const SessionEnvironment& session);

std::vector<std::unique_ptr<WindowSource>> make_window_sources(const SessionEnvironment& session);

}  // namespace dirudo::platform::linux_backend
