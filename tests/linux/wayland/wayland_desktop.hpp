// A headless Wayland desktop of the tests' own: one compositor (sway, GNOME
// Shell, KWin, or mutter with Xwayland) in a fresh runtime directory (mode
// 0700, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME inside it, so
// settings and permission stores stay there), with its own session bus, a
// stand-in system bus, and AT-SPI turned on. Every process it starts, and
// whatever is left carrying its runtime directory, is ended by its ID.
//
// Who runs as whom when the tests run as root (CI):
// - sway refuses root and runs as the unprivileged user dirudo-wayland-test
//   (created when missing). The runtime directory belongs to that user so
//   that sway can create its sockets there; root reaches them anyway.
// - GNOME Shell, KWin and mutter run as root (measured: they do), and the
//   directory belongs to root.
// - The buses are root's in every case (desktop_buses.hpp), as are the
//   clients the tests start, so the tests reach the compositor's socket,
//   the session bus and the accessibility bus.
// Run as another user, everything runs as that user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "compositor_kind.hpp"
#include "compositor_launch.hpp"
#include "desktop_buses.hpp"

namespace dirudo::testing {

struct WaylandDesktopOptions {
  int width = 1280;
  int height = 800;
  // More variables for the compositor (KWIN_WAYLAND_NO_PERMISSION_CHECKS,
  // say); they go to the session bus's services too.
  std::map<std::string, std::string> compositor_environment;
  // How long the compositor, the buses and AT-SPI (and the ScreenCast
  // portal) may take to come up.
  std::chrono::milliseconds start_limit{60000};
  // Window casts as the desktop gives them: PipeWire and WirePlumber in the
  // desktop's runtime directory; on GnomeShell also the ScreenCast portal,
  // xdg-desktop-portal with xdg-desktop-portal-gnome on its session bus,
  // offering window casts; on Kwin KWin's own window streams (its portal's
  // chooser cannot be answered over AT-SPI). Other kinds throw: the GNOME
  // backend lists the windows it offers through GNOME Shell's Introspect
  // (bare mutter has none), and xdg-desktop-portal-wlr casts nothing
  // without a render node.
  bool screen_cast = false;
  // Files written into the desktop's XDG_DATA_HOME before the compositor
  // starts, by path inside it ("applications/x.desktop": a grant KWin
  // reads from desktop entries).
  std::map<std::string, std::string> data_files;
};

class WaylandDesktop {
 public:
  // Starts the desktop and waits until the compositor serves (its Wayland
  // socket; sway's IPC socket; org.gnome.Shell's ShellVersion, KWin's
  // /Scripting on the session bus; mutter's X display managed), the
  // accessibility bus answers and, with screen_cast, the portal's
  // AvailableSourceTypes include windows. Throws std::runtime_error saying
  // what is missing: a program not installed (with its Debian package), the
  // compositor's exit with the end of its log, a part that did not come
  // within the limit.
  explicit WaylandDesktop(CompositorKind kind, WaylandDesktopOptions options = {});
  ~WaylandDesktop();
  WaylandDesktop(const WaylandDesktop&) = delete;
  WaylandDesktop& operator=(const WaylandDesktop&) = delete;

  CompositorKind kind() const { return kind_; }
  // The runtime directory (XDG_RUNTIME_DIR); logs are in it too.
  const std::string& directory() const { return directory_; }
  // The compositor's and the buses' standard error.
  const std::string& log_path() const { return log_path_; }
  // The compositor's process (it ends with the desktop).
  pid_t compositor_pid() const { return compositor_.pid(); }
  // The user it runs as.
  uid_t compositor_uid() const { return compositor_uid_; }

  // The socket's name in directory() (WAYLAND_DISPLAY).
  const std::string& wayland_display() const { return wayland_display_; }
  const std::string& session_bus_address() const { return buses_.session_address(); }
  // Started by the session bus, in directory()/at-spi/.
  const std::string& accessibility_bus_address() const { return accessibility_bus_; }
  // sway's IPC socket (SWAYSOCK); empty on the others.
  const std::string& sway_socket() const { return sway_socket_; }
  // MutterXwayland's X display (":1024" unless taken) and the authority file
  // its clients need; empty on the others.
  const std::string& x_display() const { return x_display_; }
  const std::string& x_authority() const { return x_authority_; }

  // What a client of this session has: WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
  // XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP (sway, GNOME, KDE),
  // DBUS_SESSION_BUS_ADDRESS, SWAYSOCK on sway, DISPLAY and XAUTHORITY on
  // MutterXwayland, PIPEWIRE_RUNTIME_DIR with screen_cast.
  std::map<std::string, std::string> client_environment() const;
  // The variables a client of this session must not have (DISPLAY and
  // XAUTHORITY without Xwayland, SWAYSOCK off sway, WAYLAND_SOCKET,
  // AT_SPI_BUS_ADDRESS): another session's, or this one's bypassed.
  std::vector<std::string> absent_variables() const;
  // `argv` run without absent_variables(), for ChildProcess::start with
  // client_environment(); the process's ID stays the program's.
  std::vector<std::string> client_command(const std::vector<std::string>& argv) const;
  // Sets client_environment() in this process's environment and removes
  // absent_variables(), so that the library under test sees exactly this
  // session.
  void export_to_this_process() const;
  // Runs a client tool (swaymsg, gdbus, xprop, ...) in the session; its
  // standard output, or a runtime_error when it fails or takes longer than
  // `limit`.
  std::string run(const std::vector<std::string>& argv,
                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  void start(const WaylandDesktopOptions& options);
  void wait_until_serving(const CompositorLaunch& launch,
                          std::chrono::steady_clock::time_point deadline);
  bool answers(const std::vector<std::string>& call, const std::string& answer) const;
  bool x_display_managed();
  void start_pipewire(const std::map<std::string, std::string>& environment);
  void start_screen_cast_portal(const std::map<std::string, std::string>& environment,
                                std::chrono::steady_clock::time_point deadline);
  unsigned wait_for_screen_cast_portal(std::chrono::steady_clock::time_point deadline);
  ChildProcess start_service(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& environment) const;
  [[noreturn]] void fail(const std::string& what);
  void shut_down();

  CompositorKind kind_;
  std::string directory_;
  std::string log_path_;
  std::string compositor_log_path_;
  std::string desktop_name_;
  std::string wayland_display_;
  std::string accessibility_bus_;
  std::string sway_socket_;
  std::string x_display_;
  std::string x_managed_display_;
  std::string x_authority_;
  uid_t compositor_uid_ = 0;
  bool screen_cast_ = false;
  DesktopBuses buses_;
  ChildProcess compositor_;
  // With screen_cast.
  ChildProcess pipewire_;
  ChildProcess wireplumber_;
  ChildProcess portal_;
};

}  // namespace dirudo::testing
