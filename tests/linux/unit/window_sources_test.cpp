// Which compositor family a session is, from its environment.
#include "platform/linux/windows/window_sources.hpp"

#include <gtest/gtest.h>

namespace dirudo::platform::linux_backend {
namespace {

TEST(WaylandFamily, FollowsTheSessionsEnvironment) {
  // The first string is the Wayland display, and when it is empty the family is None whatever the
  // rest says. A sway socket is enough without a desktop name. The desktop is a list split at
  // colons whose entries must match whole: "ubuntu:GNOME" is Gnome, but "GNOMEish" is not and
  // falls to Wlroots, as unknown and empty names do.
  const struct {
    SessionEnvironment session;
    WaylandFamily family;
  } cases[] = {
      {{"", ":0", "", "GNOME"}, WaylandFamily::None},  // an X session, whatever the desktop
      {{"wayland-1", "", "/run/user/1000/sway-ipc.sock", ""}, WaylandFamily::Sway},
      {{"wayland-1", ":0", "/run/sway.sock", "sway"}, WaylandFamily::Sway},
      {{"wayland-0", ":1", "", "KDE"}, WaylandFamily::Kde},
      {{"wayland-0", "", "", "GNOME"}, WaylandFamily::Gnome},
      {{"wayland-0", "", "", "ubuntu:GNOME"}, WaylandFamily::Gnome},
      {{"wayland-0", "", "", "GNOME-Classic:GNOME"}, WaylandFamily::Gnome},
      {{"wayland-0", "", "", "GNOMEish"}, WaylandFamily::Wlroots},
      {{"wayland-0", "", "", "Hyprland"}, WaylandFamily::Wlroots},
      {{"wayland-0", "", "", ""}, WaylandFamily::Wlroots},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wayland_family(c.session), c.family)
        << c.session.wayland_display << " / " << c.session.current_desktop;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
