#include "meeting_browser.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

const std::string kPageDirectory = DIRUDO_MEETING_PAGE_DIR;

std::string join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) {
    if (name.find(',') != std::string::npos) {
      throw std::invalid_argument("a participant name with a comma: " + name);
    }
    out += (out.empty() ? "" : ",") + name;
  }
  return out;
}

// Names go into the query as they are, apart from the characters a query
// gives a meaning to.
std::string query_escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (c == '%' || c == '&' || c == '#' || c == '+' || c == '=' || c <= ' ' || c >= 0x7f) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string MeetingBrowser::page_title() {
  const std::string html = read_file(kPageDirectory + "/index.html");
  const auto open = html.find("<title>");
  const auto close = html.find("</title>");
  if (open == std::string::npos || close == std::string::npos || close < open) {
    throw std::runtime_error("no <title> in " + kPageDirectory + "/index.html");
  }
  return html.substr(open + 7, close - open - 7);
}

MeetingBrowser::MeetingBrowser(const XDesktop& desktop, const SoundServer& sound,
                               MeetingPageOptions options)
    : desktop_(desktop), options_(std::move(options)), directory_(make_directory("browser")) {
  // Chromium's crash handler detaches; it stays this process's descendant.
  adopt_orphans();
  log_path_ = directory_ + "/browser.log";
  try {
    require_program("chromium", "chromium");
    require_program("python3", "python3");
    require_program("wmctrl", "wmctrl");
    page_server_ = ChildProcess::start({kPageDirectory + "/serve_page"}, {}, log_path_);
    const std::optional<std::string> address = page_server_.read_line(std::chrono::seconds(20));
    if (!address || address->empty()) {
      throw std::runtime_error("the meeting page's server did not start: " + read_file(log_path_));
    }
    url_ = *address + "?names=" + query_escape(join(options_.participants)) +
           "&switch=" + std::to_string(options_.speaker_turn.count()) +
           "&end=" + std::to_string(options_.leave_after.count()) +
           "&tone=" + std::to_string(options_.tone_hz);
    auto environment = desktop.client_environment();
    for (const auto& [name, value] : sound.client_environment()) environment[name] = value;
    std::vector<std::string> argv{kPageDirectory + "/open_in_chromium", directory_ + "/profile", url_};
    argv.insert(argv.end(), options_.browser_command.begin(), options_.browser_command.end());
    browser_ = ChildProcess::start(argv, environment, log_path_);
  } catch (...) {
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
  page_server_.stop();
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
    w.id = static_cast<std::uint32_t>(std::stoul(id, nullptr, 16));
    w.pid = static_cast<pid_t>(std::stol(pid));
    std::getline(fields >> std::ws, w.title);
    windows.push_back(std::move(w));
  }
  return windows;
}

std::uint32_t MeetingBrowser::wait_for_window(std::chrono::milliseconds limit) {
  const std::string title = page_title();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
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
  id << "0x" << std::hex << window_;
  desktop_.run({"wmctrl", "-i", "-c", id.str()});
}

bool MeetingBrowser::wait_for_exit(std::chrono::milliseconds limit) {
  return browser_.wait_exit(limit).has_value() || !browser_.running();
}

}  // namespace dirudo::testing
