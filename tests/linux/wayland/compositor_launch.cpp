#include "compositor_launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace fs = std::filesystem;

namespace {

// Other sessions' sockets live in other runtime directories, so one fixed
// name never collides; it is not "wayland-0", the name a client that
// forgot WAYLAND_DISPLAY would fall back to.
const char* const kSocketName = "wayland-dirudo";

std::string size_text(CompositorSize size, char separator) {
  return std::to_string(size.width) + separator + std::to_string(size.height);
}

// Finds `program` on PATH; its full path.
std::string program_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return {};
}

CompositorLaunch sway(const std::string& directory, CompositorSize size) {
  require_program("sway", "sway");
  require_program("swaymsg", "sway");
  const std::string config = directory + "/sway.conf";
  // Xwayland stays off: wlroots 0.15 would take the first free display in
  // :0..:32, which the X tests' servers use.
  write_file(config, "output HEADLESS-1 resolution " + size_text(size, 'x') +
                         " position 0,0\n"
                         "xwayland disable\n"
                         "default_border none\n");
  CompositorLaunch launch;
  launch.argv = {"sway", "-c", config};
  launch.environment = {
      {"WLR_BACKENDS", "headless"}, {"WLR_RENDERER", "pixman"}, {"WLR_LIBINPUT_NO_DEVICES", "1"}};
  launch.desktop_name = "sway";
  launch.refuses_root = true;
  return launch;
}

CompositorLaunch gnome_shell(CompositorSize size) {
  require_program("gnome-shell", "gnome-shell");
  CompositorLaunch launch;
  launch.argv = {"gnome-shell",       "--wayland",          "--headless",        "--no-x11",
                 "--virtual-monitor", size_text(size, 'x'), "--wayland-display", kSocketName};
  launch.wayland_display = kSocketName;
  launch.desktop_name = "GNOME";
  launch.ready_call = {"--dest",           "org.gnome.Shell", "--object-path",
                       "/org/gnome/Shell", "--method",        "org.freedesktop.DBus.Properties.Get",
                       "org.gnome.Shell",  "ShellVersion"};
  launch.ready_answer = "'";
  return launch;
}

CompositorLaunch kwin(const std::string& directory, CompositorSize size) {
  require_program("kwin_wayland", "kwin-wayland");
  // The packaged binary carries the file capability cap_sys_resource=ep, and
  // exec fails ("Operation not permitted") where that capability is not in
  // the bounding set (containers, CI). A copy has no capability: KWin then
  // only cannot raise its limits.
  const std::string copy = directory + "/kwin_wayland";
  std::error_code error;
  fs::copy_file(program_path("kwin_wayland"), copy, error);
  if (error) throw std::runtime_error("cannot copy kwin_wayland: " + error.message());
  chmod(copy.c_str(), 0755);
  CompositorLaunch launch;
  launch.argv = {copy, "--virtual", "--width", std::to_string(size.width), "--height",
                 std::to_string(size.height), "--socket", kSocketName,
                 // Nothing the tests need, and services fewer to start.
                 "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"};
  launch.wayland_display = kSocketName;
  launch.desktop_name = "KDE";
  // Its scripting, which the KDE window list is built on.
  launch.ready_call = {"--dest",        "org.kde.KWin",
                       "--object-path", "/Scripting",
                       "--method",      "org.freedesktop.DBus.Introspectable.Introspect"};
  launch.ready_answer = "org.kde.kwin.Scripting";
  return launch;
}

CompositorLaunch mutter_xwayland(CompositorSize size) {
  require_program("mutter", "mutter");
  require_program("Xwayland", "xwayland");
  require_program("xprop", "x11-utils");
  CompositorLaunch launch;
  launch.argv = {"mutter",
                 "--wayland",
                 "--headless",
                 "--virtual-monitor",
                 size_text(size, 'x'),
                 "--wayland-display",
                 kSocketName};
  // As under GDM, mutter's Xwayland starts at :1024 (and the next free ones
  // after it), clear of the X tests' servers that start at :0.
  launch.environment = {{"RUNNING_UNDER_GDM", "1"}};
  launch.wayland_display = kSocketName;
  launch.desktop_name = "GNOME";
  launch.has_xwayland = true;
  return launch;
}

}  // namespace

CompositorLaunch prepare_compositor(CompositorKind kind, const std::string& directory,
                                    CompositorSize size) {
  switch (kind) {
    case CompositorKind::Sway:
      return sway(directory, size);
    case CompositorKind::GnomeShell:
      return gnome_shell(size);
    case CompositorKind::Kwin:
      return kwin(directory, size);
    case CompositorKind::MutterXwayland:
      return mutter_xwayland(size);
  }
  throw std::invalid_argument("unknown compositor kind");
}

}  // namespace dirudo::testing
