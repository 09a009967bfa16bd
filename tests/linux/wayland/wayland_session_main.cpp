// Starts one of the tests' headless Wayland desktops for a script or a
// person (scripts/demo --real --wayland):
//   dirudo_wayland_session sway|gnome|kde|mutter-xwayland [--screen-cast]
//                          [--grant-window-streams PROGRAM]
// prints what a client of it needs, one line each: NAME=VALUE to set,
// -NAME to unset, then "ready"; and ends the desktop, every process by its
// ID, on SIGTERM, SIGINT or SIGHUP. --screen-cast gives window casts as
// the desktop gives them (PipeWire; GNOME's ScreenCast portal; KWin's own
// window streams); --grant-window-streams installs the desktop entry by
// which KWin grants PROGRAM (an absolute path) its window streams.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <string>

#include "wayland_desktop.hpp"

namespace {

const std::map<std::string, dirudo::testing::CompositorKind> kKinds{
    {"sway", dirudo::testing::CompositorKind::Sway},
    {"gnome", dirudo::testing::CompositorKind::GnomeShell},
    {"kde", dirudo::testing::CompositorKind::Kwin},
    {"mutter-xwayland", dirudo::testing::CompositorKind::MutterXwayland},
};

}  // namespace

int main(int argc, char** argv) {
  const auto kind = argc >= 2 ? kKinds.find(argv[1]) : kKinds.end();
  dirudo::testing::WaylandDesktopOptions options;
  bool understood = kind != kKinds.end();
  for (int i = 2; understood && i < argc; ++i) {
    if (std::strcmp(argv[i], "--screen-cast") == 0) {
      options.screen_cast = true;
    } else if (std::strcmp(argv[i], "--grant-window-streams") == 0 && i + 1 < argc &&
               argv[i + 1][0] == '/') {
      options.data_files["applications/dirudo-session-grant.desktop"] =
          std::string("[Desktop Entry]\nType=Application\nName=Window streams for ") +
          argv[i + 1] + "\nExec=" + argv[i + 1] +
          "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1\n";
      ++i;
    } else {
      understood = false;
    }
  }
  if (!understood) {
    std::cerr << "usage: dirudo_wayland_session sway|gnome|kde|mutter-xwayland [--screen-cast]\n"
                 "                              [--grant-window-streams PROGRAM]\n";
    return 2;
  }
  // Held until the desktop is up, then waited for: a signal during the
  // start still ends the desktop properly.
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    const dirudo::testing::WaylandDesktop desktop(kind->second, options);
    for (const auto& [name, value] : desktop.client_environment()) {
      std::cout << name << '=' << value << '\n';
    }
    for (const std::string& name : desktop.absent_variables()) std::cout << '-' << name << '\n';
    std::cout << "ready" << std::endl;
    int received = 0;
    sigwait(&stop, &received);
  } catch (const std::exception& e) {
    std::cerr << "dirudo_wayland_session: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
