// Starts one of the tests' headless Wayland desktops for a script or a
// person (scripts/demo --real --wayland):
//   dirudo_wayland_session sway|gnome|kde|mutter-xwayland
// prints what a client of it needs, one line each: NAME=VALUE to set,
// -NAME to unset, then "ready"; and ends the desktop, every process by its
// ID, on SIGTERM, SIGINT or SIGHUP.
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
  const auto kind = argc == 2 ? kKinds.find(argv[1]) : kKinds.end();
  if (kind == kKinds.end()) {
    std::cerr << "usage: dirudo_wayland_session sway|gnome|kde|mutter-xwayland\n";
    return 2;
  }
  // Held until the desktop is up, then waited for: a signal during the
  // start still ends the desktop properly.
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stop, signal);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  try {
    const dirudo::testing::WaylandDesktop desktop(kind->second);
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
