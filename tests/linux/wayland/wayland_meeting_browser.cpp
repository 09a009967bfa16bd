/*
 * Runs one Chromium showing the meeting page on a desktop the caller owns and must keep alive for
 * longer, since only a reference to it is held. The constructor makes a directory, starts the page
 * server, then starts the browser on the server's URL; the directory holds both the profile and
 * the log. The waiting methods poll the desktop's accessible frames every 200 ms and recognise the
 * window by the browser's process ID. Closing goes another way: the profile directory leads to the
 * DevTools endpoint, which closes the page by its target ID.
 */
#include "wayland_meeting_browser.hpp"

#include <stdexcept>
#include <thread>

#include "accessible_frames.hpp"
#include "devtools_endpoint.hpp"
#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

// One string holds all flags, so each added one brings its own leading space: the default options
// give "--remote-debugging-port=0 --keep-alive-for-test". The Wayland platform adds nothing, as
// the environment selects it.
std::string more_flags(const WaylandBrowserOptions& options) {
  // Port 0: Chromium picks a free one and writes it into its profile.
  std::string flags = "--remote-debugging-port=0";
  if (options.keep_running_without_windows) flags += " --keep-alive-for-test";
  if (options.platform == BrowserPlatform::X11) flags += " --ozone-platform=x11";
  return flags;
}

}  // namespace

std::string WaylandMeetingBrowser::page_title() { return MeetingPageServer::title(); }

WaylandMeetingBrowser::WaylandMeetingBrowser(const WaylandDesktop& desktop,
                                             const SoundServer& sound,
                                             WaylandBrowserOptions options)
    : desktop_(desktop), options_(std::move(options)), directory_(make_directory("browser")) {
  // Chromium's crash handler detaches; it stays this process's descendant.
  adopt_orphans();
  log_path_ = directory_ + "/browser.log";
  try {
    require_program("chromium", "chromium");
    if (options_.platform == BrowserPlatform::X11 && desktop.x_display().empty()) {
      throw std::invalid_argument(std::string("an X11 browser needs Xwayland; ") +
                                  compositor_name(desktop.kind()) + " has none");
    }
    page_server_ = std::make_unique<MeetingPageServer>(options_.page, log_path_);
    url_ = page_server_->url();
    // The session's variables (XDG_SESSION_TYPE=wayland makes Chromium a
    // Wayland client) and none of another session's.
    auto environment = desktop.client_environment();
    // Assignment lets the sound server's value win where the desktop sets the same name.
    for (const auto& [name, value] : sound.client_environment()) environment[name] = value;
    environment[kMoreBrowserFlagsVariable] = more_flags(options_);
    // The frame searches compare browser_.pid() with each frame's process, so this command has to
    // become Chromium under the ID it was started with, with no wrapper process left in between.
    browser_ = ChildProcess::start(desktop.client_command(open_in_chromium_command(
                                       directory_ + "/profile", url_, options_.page)),
                                   environment, log_path_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the same cleanup is done here before
    // the error goes on.
    stop();
    remove_directory(directory_);
    throw;
  }
}

WaylandMeetingBrowser::~WaylandMeetingBrowser() {
  stop();
  // Only after stop(), because the running browser uses the profile and log in here.
  remove_directory(directory_);
}

void WaylandMeetingBrowser::stop() {
  // The browser ends its own helpers on SIGTERM; what detached from it is
  // ended after. The desktop's accessibility bus stays: it is the
  // desktop's, which ends it.
  browser_.stop();
  // Null when the constructor failed before making the server.
  if (page_server_) page_server_->stop();
  end_adopted_processes_but_accessibility_bus();
}

// An error from accessible_frames passes through here and out of wait_for_window_gone, while
// wait_for_window catches a runtime_error and asks again.
bool WaylandMeetingBrowser::has_page_frame() const {
  const std::string title = page_title();
  for (const AccessibleFrame& frame : accessible_frames(desktop_)) {
    if (frame.pid == browser_.pid() && frame.title.find(title) != std::string::npos) return true;
  }
  return false;
}

// The deadline is checked only between passes, so a slow look can overrun it, and a limit of zero
// throws without looking once.
std::string WaylandMeetingBrowser::wait_for_window(std::chrono::milliseconds limit) {
  const std::string title = page_title();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string trouble;
  while (std::chrono::steady_clock::now() < deadline) {
    // Stands outside the try below, so an early exit is reported at once with the log instead of
    // being retried until the limit.
    if (!browser_.running()) {
      throw std::runtime_error("Chromium ended before showing the meeting: " +
                               read_file(log_path_));
    }
    try {
      for (const AccessibleFrame& frame : accessible_frames(desktop_)) {
        if (frame.pid == browser_.pid() && frame.title.find(title) != std::string::npos) {
          return frame.title;
        }
      }
    } catch (const std::runtime_error& e) {
      // Asked again below; said when it never answers.
      trouble = std::string("; last: ") + e.what();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  throw std::runtime_error("Chromium (pid " + std::to_string(browser_.pid()) +
                           ") showed no accessible frame titled \"" + title + "\" within " +
                           std::to_string(limit.count()) + " ms (see " + log_path_ + ")" + trouble);
}

std::optional<std::string> WaylandMeetingBrowser::window_title() const {
  for (const AccessibleFrame& frame : accessible_frames(desktop_)) {
    // Chromium's popups (the omnibox's) are frames without a title.
    if (frame.pid == browser_.pid() && !frame.title.empty()) return frame.title;
  }
  return std::nullopt;
}

void WaylandMeetingBrowser::close_window() {
  const std::optional<DevToolsEndpoint> endpoint =
      DevToolsEndpoint::wait_for(directory_ + "/profile", std::chrono::seconds(20));
  if (!endpoint) {
    throw std::runtime_error("Chromium opened no DevTools endpoint (see " + log_path_ + ")");
  }
  // Cuts the query off, so "a/b?c=1" becomes "a/b"; without a '?' find gives npos and the whole
  // URL stays. The prefix test below then matches the page whatever its query is now.
  const std::string page = url_.substr(0, url_.find('?'));
  for (const DevToolsTarget& target : endpoint->targets()) {
    if (target.type == "page" && target.url.starts_with(page)) {
      endpoint->close(target.id);
      return;
    }
  }
  throw std::runtime_error("Chromium has no page at " + page);
}

bool WaylandMeetingBrowser::wait_for_window_gone(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A browser that has ended counts as gone too, so a caller who needs it alive must also check
    // running(). A frame whose title no longer contains the page's title counts as gone as well.
    if (!browser_.running() || !has_page_frame()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool WaylandMeetingBrowser::wait_for_exit(std::chrono::milliseconds limit) {
  return browser_.wait_exit(limit).has_value() || !browser_.running();
}

}  // namespace dirudo::testing
