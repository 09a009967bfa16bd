// How each headless compositor is started here (2 cores, no GPU, no seat):
// its command, its own variables, and what says that it is ready.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "compositor_kind.hpp"

namespace dirudo::testing {

struct CompositorLaunch {
  // The compositor and its flags; argv[0] may be a copy in the run directory.
  std::vector<std::string> argv;
  // Its own variables, on top of the session's.
  std::map<std::string, std::string> environment;
  // The socket name it is told to use; empty when it picks one itself
  // (sway: wlroots takes the first free wayland-N).
  std::string wayland_display;
  // XDG_CURRENT_DESKTOP, as the real session sets it.
  std::string desktop_name;
  // A call on the session bus (gdbus call's arguments) that it answers
  // once it serves, and what the answer holds then; empty when there is
  // none. (The bus name alone comes earlier: GNOME Shell owns
  // org.gnome.Shell a second before its objects are there.)
  std::vector<std::string> ready_call;
  std::string ready_answer;
  // Refuses to run as root ("Unable to drop root"): runs as an unprivileged
  // user when the tests run as root.
  bool refuses_root = false;
  // Starts Xwayland and says on standard error which display it took.
  bool has_xwayland = false;
};

struct CompositorSize {
  int width = 1280;
  int height = 800;
};

// Checks that the compositor's programs are installed (throws
// std::runtime_error naming the missing Debian package), writes what it
// needs into `directory` (sway's configuration, KWin's copy) and returns how
// to start it.
CompositorLaunch prepare_compositor(CompositorKind kind, const std::string& directory,
                                    CompositorSize size);

}  // namespace dirudo::testing
