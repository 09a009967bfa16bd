// The display server as --check sees it: an X display with its window
// manager, a Wayland session with the compositor family and the window
// sources dirudo reads there, or both (XWayland).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "check/report.hpp"

namespace dirudo::listen::check {

struct DisplayState {
  std::string display;         // DISPLAY; empty when unset
  std::string x_error;         // why the X display cannot be used; empty when it can
  std::string size;            // "1920x1080"
  bool window_manager = false;  // one announces itself (_NET_SUPPORTING_WM_CHECK)
  std::string window_manager_name;
  std::string wayland_display;  // WAYLAND_DISPLAY; empty when unset
  std::string compositor;       // the program serving it; empty when unknown
  bool wayland_reachable = false;
  std::string session_family;   // "x11", "sway", "kde", "gnome", "wayland"
  std::vector<std::string> window_sources;  // "x11", "sway-ipc", ... in the order used
  // On KDE: KWin offers this program its window streams (its desktop entry
  // grants them).
  bool kde_window_streams = false;
};

// Reads the environment, the X server (each reply waited for at most `limit`)
// and the Wayland socket's owner. Opening the X connection has no bound of
// its own: run it on a Bounded thread.
DisplayState probe_display(std::chrono::milliseconds limit);

std::vector<Fact> display_facts(const DisplayState& state);

}  // namespace dirudo::listen::check
