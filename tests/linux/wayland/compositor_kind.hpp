// The headless Wayland compositors the tests start their desktops with.
#pragma once

#include <array>

namespace dirudo::testing {

enum class CompositorKind {
  // sway (wlroots): its IPC lists windows with PIDs; no Xwayland.
  Sway,
  // GNOME Shell on mutter, without X11.
  GnomeShell,
  // KWin (Plasma's compositor), without X11.
  Kwin,
  // Bare mutter with Xwayland: X11 clients beside native ones.
  MutterXwayland,
};

inline constexpr std::array<CompositorKind, 4> kAllCompositorKinds{
    CompositorKind::Sway, CompositorKind::GnomeShell, CompositorKind::Kwin,
    CompositorKind::MutterXwayland};

// "Sway", "GnomeShell", "Kwin", "MutterXwayland": the enumerator's name, for
// messages and test names.
const char* compositor_name(CompositorKind kind);

}  // namespace dirudo::testing
