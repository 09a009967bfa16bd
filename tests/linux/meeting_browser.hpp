// A Google Meet call of the tests' own (meeting_page.hpp), in Chromium on an
// X desktop. Every process it starts, and what they leave behind, is ended
// by its ID.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "meeting_page.hpp"
#include "sound_server.hpp"
#include "x_desktop.hpp"

namespace dirudo::testing {

class MeetingBrowser {
 public:
  // Starts the page server and Chromium on `desktop`, playing to and
  // recording from `sound`. Throws std::runtime_error saying what is missing
  // when it cannot.
  MeetingBrowser(const XDesktop& desktop, const SoundServer& sound,
                 MeetingPageOptions options = {});
  ~MeetingBrowser();
  MeetingBrowser(const MeetingBrowser&) = delete;
  MeetingBrowser& operator=(const MeetingBrowser&) = delete;

  // The browser process: it owns the window, is the accessible app
  // "Chromium", and is the parent of the audio service whose streams the
  // sound server shows.
  pid_t browser_pid() const { return browser_.pid(); }
  const std::string& url() const { return url_; }
  const MeetingPageOptions& options() const { return options_; }
  // The page's title, as its HTML says; the window's title contains it.
  static std::string page_title();

  // Waits until the browser shows a window titled with the page's title and
  // returns its X window ID. Throws when none comes within `limit`.
  std::uint32_t wait_for_window(std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The window's title now (_NET_WM_NAME), as the window manager lists it.
  std::string window_title();
  // Closes the window as a user does: the window manager sends it
  // WM_DELETE_WINDOW. Needs wait_for_window first.
  void close_window();
  // Whether the browser ended (and was reaped) within `limit`.
  bool wait_for_exit(std::chrono::milliseconds limit);
  // Ends the browser and the page server (the destructor does too).
  void stop();

 private:
  struct ListedWindow {
    std::uint32_t id = 0;
    pid_t pid = 0;
    std::string title;
  };
  std::vector<ListedWindow> list_windows() const;

  const XDesktop& desktop_;
  MeetingPageOptions options_;
  std::string directory_;
  std::string log_path_;
  std::string url_;
  std::uint32_t window_ = 0;
  std::unique_ptr<MeetingPageServer> page_server_;
  ChildProcess browser_;
};

}  // namespace dirudo::testing
