#include "wayland_desktop.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "compositor_launch.hpp"
#include "desktop_leftovers.hpp"
#include "desktop_user.hpp"
#include "fixture_files.hpp"
#include "ibus_spawn_watch.hpp"
#include "run_bounded.hpp"
#include "unset_variables.hpp"

namespace dirudo::testing {

namespace fs = std::filesystem;

namespace {

// What no program of the session may take from the test's environment:
// another session's displays and sockets, another accessibility bus.
const std::vector<std::string> kForeignVariables{
    "DISPLAY",  "XAUTHORITY", "WAYLAND_DISPLAY",   "WAYLAND_SOCKET",
    "SWAYSOCK", "I3SOCK",     "AT_SPI_BUS_ADDRESS"};

std::string last_lines(const std::string& text, std::size_t count) {
  std::size_t start = text.size();
  if (start > 0 && text[start - 1] == '\n') --start;
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t newline = start == 0 ? std::string::npos : text.rfind('\n', start - 1);
    if (newline == std::string::npos) return text;
    start = newline;
  }
  return text.substr(start + 1);
}

// The portal's D-Bus names and what it is asked.
const char* const kPortalName = "org.freedesktop.portal.Desktop";
const char* const kPortalPath = "/org/freedesktop/portal/desktop";
// SourceType's window bit.
constexpr unsigned kWindowSource = 2;

// The number in gdbus's "(<uint32 3>,)" or "(uint32 1234,)"; nothing when
// there is none.
std::optional<unsigned long> uint32_answer(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  const auto at = answer->find("uint32 ");
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stoul(answer->substr(at + 7));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool is_socket(const fs::path& path) {
  std::error_code error;
  return fs::is_socket(path, error);
}

// The first entry of `directory` whose name starts with `prefix` and ends
// with `suffix`, and that is not `excluded_suffix`'s.
std::string find_entry(const std::string& directory, const std::string& prefix,
                       const std::string& suffix = {}, const std::string& excluded_suffix = {}) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix) &&
        (excluded_suffix.empty() || !name.ends_with(excluded_suffix))) {
      return name;
    }
  }
  return {};
}

// mutter's Xwayland refuses an X socket directory that neither root nor its
// own user owns (another user's X server may have made it): say so plainly.
void check_x_socket_directory(uid_t compositor_uid) {
  struct stat status {};
  if (stat("/tmp/.X11-unix", &status) != 0) return;
  if (status.st_uid != 0 && status.st_uid != compositor_uid) {
    throw std::runtime_error(
        "/tmp/.X11-unix belongs to user " + std::to_string(status.st_uid) +
        ": mutter's Xwayland refuses it (\"Wrong ownership\"); it must be root's (mode 1777)");
  }
}

}  // namespace

WaylandDesktop::WaylandDesktop(CompositorKind kind, WaylandDesktopOptions options)
    : kind_(kind), directory_(make_directory("wayland")) {
  // What the session bus and the compositor start and leave behind stays
  // this process's descendant, to be ended by its ID.
  adopt_orphans();
  log_path_ = directory_ + "/desktop.log";
  try {
    start(options);
  } catch (...) {
    shut_down();
    throw;
  }
}

WaylandDesktop::~WaylandDesktop() { shut_down(); }

void WaylandDesktop::start(const WaylandDesktopOptions& options) {
  const auto deadline = std::chrono::steady_clock::now() + options.start_limit;
  screen_cast_ = options.screen_cast;
  if (screen_cast_) {
    if (kind_ != CompositorKind::GnomeShell && kind_ != CompositorKind::Kwin) {
      throw std::runtime_error(
          std::string("window casts are set up on GnomeShell and Kwin only, not ") +
          compositor_name(kind_) + " (wayland_desktop.hpp says why)");
    }
    require_program("pipewire", "pipewire");
    require_program("wireplumber", "wireplumber");
    if (kind_ == CompositorKind::GnomeShell) {
      require_program("/usr/libexec/xdg-desktop-portal", "xdg-desktop-portal");
      require_program("/usr/libexec/xdg-desktop-portal-gnome", "xdg-desktop-portal-gnome");
    }
  }
  const CompositorLaunch launch =
      prepare_compositor(kind_, directory_, {options.width, options.height});
  desktop_name_ = launch.desktop_name;
  wayland_display_ = launch.wayland_display;
  const DesktopUser user = launch.refuses_root ? desktop_user_for_compositor(log_path_)
                                               : DesktopUser{"", geteuid(), getegid()};
  compositor_uid_ = user.uid;
  if (launch.has_xwayland) check_x_socket_directory(user.uid);

  const std::string home = directory_ + "/home";
  for (const std::string& dir :
       {home, directory_ + "/data", directory_ + "/config", directory_ + "/cache"}) {
    fs::create_directory(dir);
  }
  for (const auto& [path, text] : options.data_files) {
    const fs::path file = fs::path(directory_) / "data" / path;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  if (user.uid != geteuid()) {
    // The compositor creates its sockets here; root, who runs the buses and
    // the clients, passes any permission.
    for (const std::string& dir : {directory_, home}) {
      if (chown(dir.c_str(), user.uid, user.gid) != 0) {
        throw std::runtime_error("cannot give " + dir + " to " + user.name);
      }
    }
  }

  std::map<std::string, std::string> session{
      {"XDG_RUNTIME_DIR", directory_},
      {"XDG_DATA_HOME", directory_ + "/data"},
      {"XDG_CONFIG_HOME", directory_ + "/config"},
      {"XDG_CACHE_HOME", directory_ + "/cache"},
      {"HOME", home},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", desktop_name_},
      // Off the test's sound server: GNOME Shell's volume control and the
      // portals would otherwise be its clients. Nothing listens here, and a
      // server given by name is never spawned.
      {"PULSE_SERVER", "unix:" + directory_ + "/no-sound-server"},
  };
  // PipeWire's socket, for mutter's casts and the portal, is the desktop's
  // own too, whatever sound server the test has.
  if (options.screen_cast) session["PIPEWIRE_RUNTIME_DIR"] = directory_;
  for (const auto& [name, value] : options.compositor_environment) session[name] = value;
  buses_.start(directory_, session, kForeignVariables, log_path_);
  std::map<std::string, std::string> services = session;
  services["DBUS_SESSION_BUS_ADDRESS"] = buses_.session_address();
  services["DBUS_SYSTEM_BUS_ADDRESS"] = buses_.system_address();
  // Started while the compositor starts: mutter connects to PipeWire only
  // for a cast.
  if (options.screen_cast) start_pipewire(services);

  std::map<std::string, std::string> compositor_environment = session;
  for (const auto& [name, value] : launch.environment) compositor_environment[name] = value;
  compositor_environment["DBUS_SESSION_BUS_ADDRESS"] = buses_.session_address();
  compositor_environment["DBUS_SYSTEM_BUS_ADDRESS"] = buses_.system_address();
  for (const auto& [name, value] : options.compositor_environment) {
    compositor_environment[name] = value;
  }
  // GLib writes its messages (mutter's choice of X display among them) to
  // standard output: all of it goes to the log, through an exec that keeps
  // the PID the compositor's.
  std::vector<std::string> argv{"sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", log_path_};
  const std::vector<std::string> command =
      without_variables(kForeignVariables, run_as(user, launch.argv));
  argv.insert(argv.end(), command.begin(), command.end());
  compositor_ = ChildProcess::start(argv, compositor_environment, log_path_);

  wait_until_serving(launch, deadline);

  std::map<std::string, std::string> activation{{"WAYLAND_DISPLAY", wayland_display_}};
  if (!sway_socket_.empty()) activation["SWAYSOCK"] = sway_socket_;
  if (!x_display_.empty()) {
    activation["DISPLAY"] = x_display_;
    activation["XAUTHORITY"] = x_authority_;
  }
  buses_.update_activation_environment(activation);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  accessibility_bus_ = buses_.enable_accessibility(std::max(left, std::chrono::milliseconds(5000)));

  if (options.screen_cast && kind_ == CompositorKind::GnomeShell) {
    // The GNOME backend is a GTK program on this display: it comes after
    // the compositor, and after AT-SPI, so that its chooser is on the
    // accessibility bus.
    services["WAYLAND_DISPLAY"] = wayland_display_;
    start_screen_cast_portal(services, deadline);
  }
}

ChildProcess WaylandDesktop::start_service(
    const std::vector<std::string>& argv,
    const std::map<std::string, std::string>& environment) const {
  // Standard output too goes to the log, which nothing else would read.
  std::vector<std::string> command{"sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", log_path_};
  const std::vector<std::string> program = without_variables(kForeignVariables, argv);
  command.insert(command.end(), program.begin(), program.end());
  return ChildProcess::start(command, environment, log_path_);
}

void WaylandDesktop::start_pipewire(const std::map<std::string, std::string>& environment) {
  pipewire_ = start_service({"pipewire"}, environment);
  // WirePlumber gives up at once when PipeWire's socket is not there yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!is_socket(directory_ + "/pipewire-0")) {
    if (!pipewire_.running()) fail("pipewire exited at start");
    if (std::chrono::steady_clock::now() > deadline) fail("pipewire made no socket within 20 s");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  wireplumber_ = start_service({"wireplumber"}, environment);
}

void WaylandDesktop::start_screen_cast_portal(const std::map<std::string, std::string>& environment,
                                              std::chrono::steady_clock::time_point deadline) {
  // The session bus starts the GNOME backend (and the permission store)
  // with its activation environment, which holds WAYLAND_DISPLAY by now.
  // The frontend is started here, replacing one that a client may have
  // activated before the backend could serve: it asks its backends what
  // they offer once, when it starts, and keeps an answer without windows.
  while (true) {
    portal_ = start_service({"/usr/libexec/xdg-desktop-portal", "--replace"}, environment);
    const unsigned types = wait_for_screen_cast_portal(deadline);
    if ((types & kWindowSource) != 0) return;
    const std::string what =
        "xdg-desktop-portal came up with AvailableSourceTypes " + std::to_string(types);
    if (std::chrono::steady_clock::now() > deadline) fail(what + ", no windows");
    std::ofstream(log_path_, std::ios::app) << what << ", no windows: starting it again\n";
    portal_.stop();
  }
}

unsigned WaylandDesktop::wait_for_screen_cast_portal(
    std::chrono::steady_clock::time_point deadline) {
  std::string missing = std::string(kPortalName) + " on the session bus";
  while (std::chrono::steady_clock::now() < deadline) {
    if (!portal_.running()) fail("xdg-desktop-portal exited at start");
    // Asked of the bus, so that no second portal is activated meanwhile.
    const std::optional<unsigned long> owner = uint32_answer(
        buses_.call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                     "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", kPortalName},
                    std::chrono::seconds(5)));
    if (!owner) {
      missing = std::string(kPortalName) + " on the session bus";
    } else if (static_cast<pid_t>(*owner) != portal_.pid()) {
      // Another one, about to be replaced.
      missing = std::string(kPortalName) + " owned by the portal started here";
    } else {
      const std::optional<std::string> types =
          buses_.call({"--dest", kPortalName, "--object-path", kPortalPath, "--method",
                       "org.freedesktop.DBus.Properties.Get", "org.freedesktop.portal.ScreenCast",
                       "AvailableSourceTypes"},
                      std::chrono::seconds(10));
      // Serving without the interface, or not offering windows: the
      // backend was not there when it asked.
      return static_cast<unsigned>(uint32_answer(types).value_or(0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fail("xdg-desktop-portal did not serve ScreenCast in time, still waiting for " + missing);
}

void WaylandDesktop::wait_until_serving(const CompositorLaunch& launch,
                                        std::chrono::steady_clock::time_point deadline) {
  std::string missing;
  IbusSpawnWatch ibus_spawn(std::chrono::seconds(2));
  while (std::chrono::steady_clock::now() < deadline) {
    if (!compositor_.running()) fail(std::string(compositor_name(kind_)) + " exited at start");
    const bool ibus_spawn_over =
        kind_ != CompositorKind::GnomeShell || ibus_spawn.spawn_over(compositor_.pid(), log_path_);
    missing.clear();
    if (wayland_display_.empty()) {
      // sway: wlroots names the socket itself.
      const std::string name = find_entry(directory_, "wayland-", "", ".lock");
      if (!name.empty() && is_socket(directory_ + "/" + name)) wayland_display_ = name;
    }
    if (wayland_display_.empty() || !is_socket(directory_ + "/" + wayland_display_)) {
      missing = "the Wayland socket in " + directory_;
    } else if (kind_ == CompositorKind::Sway) {
      if (sway_socket_.empty()) {
        const std::string name = find_entry(directory_, "sway-ipc.", ".sock");
        if (!name.empty()) sway_socket_ = directory_ + "/" + name;
      }
      if (sway_socket_.empty()) {
        missing = "sway's IPC socket (sway-ipc.*.sock)";
      } else if (!run_bounded(client_command({"swaymsg", "-t", "get_version"}),
                              client_environment(), log_path_, std::chrono::seconds(5))
                      .succeeded()) {
        missing = "an answer on sway's IPC socket";
      }
    } else if (!launch.ready_call.empty() && !answers(launch.ready_call, launch.ready_answer)) {
      missing = "an answer to gdbus call";
      for (const auto& argument : launch.ready_call) missing += " " + argument;
    } else if (launch.has_xwayland && !x_display_managed()) {
      missing = "mutter's Xwayland display, managed";
    } else if (!ibus_spawn_over) {
      missing = "GNOME Shell's spawn of ibus-daemon at start-up (ibus_spawn_watch.hpp)";
    }
    if (missing.empty()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  fail(std::string(compositor_name(kind_)) + " did not serve in time, still waiting for " +
       missing);
}

bool WaylandDesktop::answers(const std::vector<std::string>& call,
                             const std::string& answer) const {
  // Briefly: a shell that does not answer is asked again after the loop has
  // looked at its children.
  const std::optional<std::string> got = buses_.call(call, std::chrono::seconds(2));
  return got && got->find(answer) != std::string::npos;
}

bool WaylandDesktop::x_display_managed() {
  if (x_display_.empty()) {
    // "Using public X11 display :1024, (using :1025 for managed services)"
    const std::string log = read_file(log_path_);
    const std::string prefix = "Using public X11 display ";
    const auto at = log.find(prefix);
    if (at == std::string::npos) return false;
    int display = 0, managed = 0;
    if (std::sscanf(log.c_str() + at + prefix.size(), ":%d, (using :%d", &display, &managed) != 2) {
      return false;
    }
    x_display_ = ":" + std::to_string(display);
    x_managed_display_ = ":" + std::to_string(managed);
  }
  if (x_authority_.empty()) {
    const std::string name = find_entry(directory_, ".mutter-Xwaylandauth.");
    if (name.empty()) return false;
    x_authority_ = directory_ + "/" + name;
  }
  if (!is_socket("/tmp/.X11-unix/X" + x_display_.substr(1))) return false;
  // Managed once mutter has put up its check window on the root.
  const BoundedRun probe = run_bounded({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                       client_environment(), log_path_, std::chrono::seconds(5));
  return probe.succeeded() && probe.output.find("window id") != std::string::npos;
}

void WaylandDesktop::fail(const std::string& what) {
  throw std::runtime_error(what + "; the end of its log (" + log_path_ + "):\n" +
                           last_lines(read_file(log_path_), 30));
}

void WaylandDesktop::shut_down() {
  // The portal before the casts' compositor; the compositor by SIGTERM:
  // mutter then removes its X display's lock and sockets itself (GNOME
  // Shell crashes on it, harmlessly).
  portal_.stop();
  compositor_.stop(std::chrono::seconds(5));
  wireplumber_.stop();
  pipewire_.stop();
  buses_.stop();
  // What the buses activated (the accessibility bus, dconf, portals) and
  // whatever else carries this session's runtime directory.
  end_processes_in_runtime_directory(directory_, std::chrono::seconds(5));
  end_adopted_processes();
  for (const std::string& display : {x_display_, x_managed_display_}) {
    if (!display.empty()) remove_stale_x_display(std::stoi(display.substr(1)));
  }
  remove_directory(directory_);
}

std::map<std::string, std::string> WaylandDesktop::client_environment() const {
  std::map<std::string, std::string> env{
      {"WAYLAND_DISPLAY", wayland_display_},
      {"XDG_RUNTIME_DIR", directory_},
      {"XDG_SESSION_TYPE", "wayland"},
      {"XDG_CURRENT_DESKTOP", desktop_name_},
      {"DBUS_SESSION_BUS_ADDRESS", buses_.session_address()},
  };
  if (!sway_socket_.empty()) env["SWAYSOCK"] = sway_socket_;
  if (!x_display_.empty()) {
    env["DISPLAY"] = x_display_;
    env["XAUTHORITY"] = x_authority_;
  }
  if (screen_cast_) env["PIPEWIRE_RUNTIME_DIR"] = directory_;
  return env;
}

std::vector<std::string> WaylandDesktop::absent_variables() const {
  std::vector<std::string> absent{"WAYLAND_SOCKET", "AT_SPI_BUS_ADDRESS"};
  if (sway_socket_.empty()) absent.push_back("SWAYSOCK");
  if (x_display_.empty()) {
    absent.push_back("DISPLAY");
    absent.push_back("XAUTHORITY");
  }
  return absent;
}

std::vector<std::string> WaylandDesktop::client_command(
    const std::vector<std::string>& argv) const {
  return without_variables(absent_variables(), argv);
}

void WaylandDesktop::export_to_this_process() const {
  for (const auto& [name, value] : client_environment()) setenv(name.c_str(), value.c_str(), 1);
  for (const auto& name : absent_variables()) unsetenv(name.c_str());
}

std::string WaylandDesktop::run(const std::vector<std::string>& argv,
                                std::chrono::milliseconds limit) const {
  BoundedRun run = run_bounded(client_command(argv), client_environment(), log_path_, limit);
  if (!run.succeeded()) {
    throw std::runtime_error(argv.front() + (run.status ? " failed" : " did not end in time") +
                             " (see " + log_path_ + ")");
  }
  return std::move(run.output);
}

}  // namespace dirudo::testing
