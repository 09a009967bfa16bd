/*
 * Runs Chromium with the tests' meeting page on an X desktop and a sound server, and finds, reads
 * and closes its window through wmctrl. Setting up follows a fixed order, because the browser's
 * command line needs the address the page server reports. wait_for_window stores the window ID
 * that window_title and close_window then work on. Stopping goes from the browser to the page
 * server to leftover processes, and the directory with profile and log goes last.
 */
#include "meeting_browser.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"

namespace dirudo::testing {

std::string MeetingBrowser::page_title() { return MeetingPageServer::title(); }

MeetingBrowser::MeetingBrowser(const XDesktop& desktop, const SoundServer& sound,
                               MeetingPageOptions options)
    : desktop_(desktop), options_(std::move(options)), directory_(make_directory("browser")) {
  // Chromium's crash handler detaches; it stays this process's descendant.
  adopt_orphans();
  log_path_ = directory_ + "/browser.log";
  try {
    require_program("chromium", "chromium");
    require_program("wmctrl", "wmctrl");
    page_server_ = std::make_unique<MeetingPageServer>(options_, log_path_);
    url_ = page_server_->url();
    auto environment = desktop.client_environment();
    // Where both environments set a variable, the sound server's value wins.
    for (const auto& [name, value] : sound.client_environment()) environment[name] = value;
    browser_ = ChildProcess::start(open_in_chromium_command(directory_ + "/profile", url_, options_),
                                   environment, log_path_);
  } catch (...) {
    // A constructor that throws gets no destructor call, so it cleans up itself. stop() therefore
    // has to cope with a page server or browser that was not started yet.
    stop();
    remove_directory(directory_);
    throw;
  }
}

MeetingBrowser::~MeetingBrowser() {
  stop();
  remove_directory(directory_);
}

void MeetingBrowser::stop() {
  // The browser ends its own helpers on SIGTERM; what detached from it is
  // ended after.
  browser_.stop();
  if (page_server_) page_server_->stop();
  end_adopted_processes_but_accessibility_bus();
}

std::vector<MeetingBrowser::ListedWindow> MeetingBrowser::list_windows() const {
  // wmctrl -lp: "0x00400002  0 4242   host  title words..."
  std::vector<ListedWindow> windows;
  std::istringstream lines(desktop_.run({"wmctrl", "-lp"}));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, desktop_number, pid, host;
    if (!(fields >> id >> desktop_number >> pid >> host)) continue;
    ListedWindow w;
    // Base 16 accepts the "0x" prefix: "0x00400002" becomes 4194306.
    w.id = static_cast<std::uint32_t>(std::stoul(id, nullptr, 16));
    w.pid = static_cast<pid_t>(std::stol(pid));
    // Skipping the padding first makes the title start at its first word, while the spaces inside
    // it stay.
    std::getline(fields >> std::ws, w.title);
    windows.push_back(std::move(w));
  }
  return windows;
}

std::uint32_t MeetingBrowser::wait_for_window(std::chrono::milliseconds limit) {
  const std::string title = page_title();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked on each round so that a browser that dies early fails at once with its log, not
    // after the whole limit.
    if (!browser_.running()) {
      throw std::runtime_error("Chromium ended before showing the meeting: " +
                               read_file(log_path_));
    }
    std::vector<ListedWindow> windows;
    try {
      windows = list_windows();
    } catch (const std::runtime_error&) {
      // The window manager may not list clients yet; asked again below.
    }
    for (const auto& w : windows) {
      // The title alone could match another browser showing the same page, and the process ID
      // alone would match a window that does not show the page yet.
      if (w.pid == browser_.pid() && w.title.find(title) != std::string::npos) {
        window_ = w.id;
        return window_;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("Chromium showed no window titled \"" + title + "\" within " +
                           std::to_string(limit.count()) + " ms (see " + log_path_ + ")");
}

std::string MeetingBrowser::window_title() {
  for (const auto& w : list_windows()) {
    if (w.id == window_) return w.title;
  }
  return {};
}

void MeetingBrowser::close_window() {
  if (window_ == 0) throw std::logic_error("close_window before wait_for_window");
  std::ostringstream id;
  // With -i, wmctrl takes the argument as a window ID instead of matching it against titles;
  // 4194306 is passed as "0x400002".
  id << "0x" << std::hex << window_;
  desktop_.run({"wmctrl", "-i", "-c", id.str()});
}

bool MeetingBrowser::wait_for_exit(std::chrono::milliseconds limit) {
  return browser_.wait_exit(limit).has_value() || !browser_.running();
}

}  // namespace dirudo::testing
