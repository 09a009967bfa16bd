// The headless Wayland desktops the Wayland tests stand on, on each
// compositor: the session a client gets, the meeting in a native Wayland
// Chromium found on the accessibility bus with the browser's PID, its
// window closed while the browser lives on, and nothing left running once
// the desktop ends. On mutter, Chromium as an X11 client of Xwayland too.
// On GNOME Shell, a window cast through the ScreenCast portal.
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "accessible_frames.hpp"
#include "child_process.hpp"
#include "desktop_leftovers.hpp"
#include "desktop_program.hpp"
#include "fixture_files.hpp"
#include "share_chooser.hpp"
#include "wayland_desktop.hpp"
#include "wayland_meeting_browser.hpp"

namespace dirudo::testing {
namespace {

namespace fs = std::filesystem;

bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A con of sway's tree with the window of `pid`, a native client's (an
// app_id; an X11 client has window_properties instead).
bool sway_lists_native_window(const nlohmann::json& node, pid_t pid) {
  if (node.value("pid", 0) == pid && node.contains("app_id") && node["app_id"].is_string()) {
    return true;
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (!node.contains(children)) continue;
    for (const auto& child : node[children]) {
      if (sway_lists_native_window(child, pid)) return true;
    }
  }
  return false;
}

// What says that the browser is a native Wayland client here; empty when
// it is. Without an X display a client cannot be anything else.
std::string not_native(const WaylandDesktop& desktop, pid_t browser) {
  if (desktop.kind() == CompositorKind::Sway) {
    const auto tree = nlohmann::json::parse(desktop.run({"swaymsg", "-t", "get_tree"}));
    if (!sway_lists_native_window(tree, browser)) return "sway lists no native window of it";
  }
  if (!desktop.x_display().empty()) {
    // _NET_CLIENT_LIST of Xwayland: its X11 clients only.
    const std::string windows = desktop.run({"wmctrl", "-lp"});
    if (windows.find(" " + std::to_string(browser) + " ") != std::string::npos) {
      return "Xwayland lists its window: " + windows;
    }
  }
  return {};
}

class WaylandDesktops : public ::testing::TestWithParam<CompositorKind> {};

TEST_P(WaylandDesktops, ANativeChromiumShowsTheMeetingClosesItsWindowAndNothingOutlivesTheDesktop) {
  std::string directory;
  std::set<pid_t> started;
  {
    WaylandDesktop desktop(GetParam());
    directory = desktop.directory();
    started.insert(desktop.compositor_pid());

    std::map<std::string, std::string> env = desktop.client_environment();
    EXPECT_EQ(env["XDG_SESSION_TYPE"], "wayland");
    EXPECT_EQ(env["XDG_RUNTIME_DIR"], directory);
    EXPECT_TRUE(fs::is_socket(directory + "/" + env["WAYLAND_DISPLAY"])) << env["WAYLAND_DISPLAY"];
    EXPECT_EQ(env.count("SWAYSOCK"), GetParam() == CompositorKind::Sway ? 1u : 0u);
    EXPECT_EQ(env.count("DISPLAY"), GetParam() == CompositorKind::MutterXwayland ? 1u : 0u);
    EXPECT_NE(desktop.accessibility_bus_address().find(directory + "/at-spi/"), std::string::npos)
        << desktop.accessibility_bus_address();
    EXPECT_EQ(fs::status(directory).permissions() & fs::perms::all, fs::perms::owner_all);

    WaylandMeetingBrowser browser(desktop, sound_server());
    started.insert(browser.browser_pid());
    const std::string title = browser.wait_for_window();
    EXPECT_NE(title.find(WaylandMeetingBrowser::page_title()), std::string::npos) << title;
    EXPECT_EQ(not_native(desktop, browser.browser_pid()), "");

    browser.close_window();
    EXPECT_TRUE(browser.wait_for_window_gone());
    EXPECT_TRUE(browser.running());

    for (const pid_t pid : processes_in_runtime_directory(directory)) started.insert(pid);
  }
  EXPECT_EQ(processes_in_runtime_directory(directory), std::vector<pid_t>{});
  for (const pid_t pid : started) EXPECT_FALSE(alive(pid)) << "pid " << pid;
  EXPECT_FALSE(fs::exists(directory));
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDesktops, ::testing::ValuesIn(kAllCompositorKinds),
                         [](const ::testing::TestParamInfo<CompositorKind>& info) {
                           return std::string(compositor_name(info.param));
                         });

TEST(MutterXwayland, AnX11ChromiumIsXwaylandsClientAndItsWindowClosesAsANativeOnesDoes) {
  std::string lock;
  {
    WaylandDesktop desktop(CompositorKind::MutterXwayland);
    ASSERT_FALSE(desktop.x_display().empty());
    lock = "/tmp/.X" + desktop.x_display().substr(1) + "-lock";
    EXPECT_TRUE(fs::exists(lock));

    WaylandBrowserOptions options;
    options.platform = BrowserPlatform::X11;
    WaylandMeetingBrowser browser(desktop, sound_server(), options);
    const std::string title = browser.wait_for_window();
    // wmctrl -lp: "0x00400003  0 4242   host  Weekly sync - Google Meet - Chromium"
    // Chromium names its X window a moment after its accessible frame
    // ("Untitled - Chromium" until then).
    std::string windows;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      windows = desktop.run({"wmctrl", "-lp"});
      if (windows.find(title) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_NE(windows.find(" " + std::to_string(browser.browser_pid()) + " "), std::string::npos)
        << windows;
    EXPECT_NE(windows.find(title), std::string::npos) << windows;

    browser.close_window();
    EXPECT_TRUE(browser.wait_for_window_gone());
    EXPECT_TRUE(browser.running());
  }
  // Xwayland's lock file would block the display for the next desktop.
  EXPECT_FALSE(fs::exists(lock)) << lock;
}

// A window chosen in the portal's chooser is cast: Start gives a stream of
// that window, which is a video node on the desktop's own PipeWire, and a
// restore token for next time; nothing the portal brought outlives the
// desktop.
TEST(GnomeShellScreenCast, AWindowChosenInThePortalsChooserIsCastAndGivesARestoreToken) {
  // Generous: a loaded 2-core machine starts GTK programs slowly.
  const auto limit = std::chrono::seconds(90);
  const std::string title = "Dirudo cast window";
  std::string directory;
  std::set<pid_t> started;
  {
    WaylandDesktopOptions options;
    options.screen_cast = true;
    WaylandDesktop desktop(CompositorKind::GnomeShell, options);
    directory = desktop.directory();

    ChildProcess window = ChildProcess::start(
        desktop.client_command({"/usr/bin/python3", DIRUDO_SOLID_WINDOW, title, "#3060c0"}),
        desktop.client_environment(), directory + "/solid_window.log");
    ASSERT_TRUE(window.wait_for_line("ready", limit))
        << "the GTK window did not show (python3-gi and gir1.2-gtk-3.0 installed?): "
        << read_file(directory + "/solid_window.log");

    ShareChooser chooser = ShareChooser::start(desktop, title, /*remember=*/true);
    const std::string cast_log = directory + "/portal_cast_probe.log";
    ChildProcess cast =
        ChildProcess::start(desktop.client_command({"/usr/bin/python3", DIRUDO_PORTAL_CAST_PROBE}),
                            desktop.client_environment(), cast_log);
    ASSERT_TRUE(chooser.wait_until_done(limit))
        << chooser.log() << "\nthe portal client's errors:\n"
        << read_file(cast_log);
    const std::optional<std::string> line = cast.read_line(limit);
    ASSERT_TRUE(line && line->starts_with("started ")) << line.value_or("(nothing)") << "\n"
                                                       << read_file(cast_log);
    const auto answer = nlohmann::json::parse(line->substr(8));
    const int node = answer.at("node");
    EXPECT_EQ(answer.at("properties").value("source_type", 0), 2) << answer.dump();
    EXPECT_NE(answer.value("restore_token", ""), "") << answer.dump();

    // [{"id": N, "type": "PipeWire:Interface:Node", "info": {"props": {...}}}]
    const auto objects = nlohmann::json::parse(desktop.run({"pw-dump", std::to_string(node)}));
    ASSERT_EQ(objects.size(), 1u) << "no node " << node << " on the desktop's PipeWire";
    EXPECT_EQ(objects[0].at("type"), "PipeWire:Interface:Node") << objects.dump();
    EXPECT_EQ(objects[0].at("info").at("props").value("media.class", ""), "Stream/Output/Video")
        << objects.dump();

    for (const pid_t pid : processes_in_runtime_directory(directory)) started.insert(pid);
  }
  EXPECT_EQ(processes_in_runtime_directory(directory), std::vector<pid_t>{});
  for (const pid_t pid : started) EXPECT_FALSE(alive(pid)) << "pid " << pid;
}

}  // namespace
}  // namespace dirudo::testing
