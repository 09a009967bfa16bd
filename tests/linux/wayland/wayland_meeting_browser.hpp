// The tests' Google Meet call (meeting_page.hpp) in Chromium on a Wayland
// desktop: a native Wayland client (Chromium picks it from
// XDG_SESSION_TYPE=wayland), or an X11 client of mutter's Xwayland. Its
// window is found on the accessibility bus (the browser's frame titled with
// the page's title), which every compositor has, and closed through
// Chromium's DevTools endpoint, which needs no compositor's help. Every
// process it starts, and what they leave behind, is ended by its ID.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "child_process.hpp"
#include "meeting_page.hpp"
#include "sound_server.hpp"
#include "wayland_desktop.hpp"

namespace dirudo::testing {

enum class BrowserPlatform {
  // A native Wayland client.
  Wayland,
  // An X11 client of the desktop's Xwayland (--ozone-platform=x11), as apps
  // that force it are; MutterXwayland only.
  X11,
};

struct WaylandBrowserOptions {
  MeetingPageOptions page;
  BrowserPlatform platform = BrowserPlatform::Wayland;
  // Chromium stays running when its last window closes
  // (--keep-alive-for-test), so that a window's close and the browser's end
  // are two events a test can tell apart. Off: it ends with its window.
  bool keep_running_without_windows = true;
};

class WaylandMeetingBrowser {
 public:
  // Starts the page server and Chromium on `desktop` (with its page's
  // accessibility on and its DevTools endpoint open), playing to and
  // recording from `sound`. Throws std::runtime_error saying what is
  // missing when it cannot.
  WaylandMeetingBrowser(const WaylandDesktop& desktop, const SoundServer& sound,
                        WaylandBrowserOptions options = {});
  ~WaylandMeetingBrowser();
  WaylandMeetingBrowser(const WaylandMeetingBrowser&) = delete;
  WaylandMeetingBrowser& operator=(const WaylandMeetingBrowser&) = delete;

  // The browser process: it owns the window, is the accessible app
  // "Chromium", and is the parent of the audio service whose streams the
  // sound server shows.
  pid_t browser_pid() const { return browser_.pid(); }
  const std::string& url() const { return url_; }
  // Its profile and log.
  const std::string& directory() const { return directory_; }
  const WaylandBrowserOptions& options() const { return options_; }
  // The page's title, as its HTML says; the window's title contains it.
  static std::string page_title();

  // Waits until the browser has an accessible frame whose title contains
  // the page's title; that frame's title. Throws (with the browser's log)
  // when none comes within `limit` or the browser ends first.
  std::string wait_for_window(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The title of the browser's first frame with a title now (the page's
  // window; its title changes as the page's does); nothing when it has none.
  std::optional<std::string> window_title() const;
  // Closes the page's window through the DevTools endpoint, as its close
  // button does. Throws when Chromium refuses or has no such page.
  void close_window();
  // Waits until the browser has no frame titled with the page's title;
  // false when `limit` passes first.
  bool wait_for_window_gone(std::chrono::milliseconds limit = std::chrono::seconds(20));

  bool running() { return browser_.running(); }
  // Whether the browser ended (and was reaped) within `limit`.
  bool wait_for_exit(std::chrono::milliseconds limit);
  // Ends the browser and the page server (the destructor does too).
  void stop();

 private:
  bool has_page_frame() const;

  const WaylandDesktop& desktop_;
  WaylandBrowserOptions options_;
  std::string directory_;
  std::string log_path_;
  std::string url_;
  std::unique_ptr<MeetingPageServer> page_server_;
  ChildProcess browser_;
};

}  // namespace dirudo::testing
