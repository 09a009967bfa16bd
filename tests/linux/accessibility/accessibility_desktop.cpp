/*
 * Starts the GTK fixture app and looks up elements through one platform object shared by the whole
 * test program. The app answers in lines of text: construction reads tiles up to "ready", while
 * change() sends a signal and reads up to "changed", so neither returns before the app has
 * replied. wait_for_application polls for an app's element, from which find_by_title can then
 * search.
 */
#include "accessibility_desktop.hpp"

#include <signal.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"
#include "platform/linux/linux_platform.hpp"

namespace dirudo::testing {

using platform::AxElementRef;

platform::Platform& linux_platform() {
  static const std::shared_ptr<platform::Platform> platform =
      platform::linux_backend::make_linux_platform();
  return *platform;
}

platform::linux_backend::LinuxAccessibility& linux_accessibility() {
  return dynamic_cast<platform::linux_backend::LinuxAccessibility&>(
      linux_platform().accessibility());
}

ParticipantsApp::ParticipantsApp() {
  require_program("/usr/bin/python3", "python3");
  process_ = ChildProcess::start({"/usr/bin/python3", DIRUDO_PARTICIPANTS_APP},
                                 desktop().client_environment(),
                                 desktop().directory() + "/participants_app.log");
  read_tiles("ready");
}

void ParticipantsApp::read_tiles(const std::string& last_line) {
  for (;;) {
    // The 20 s apply to each line, not to the whole exchange.
    const std::optional<std::string> line = process_.read_line(std::chrono::seconds(20));
    if (!line) {
      throw std::runtime_error(
          "the GTK participants app did not say \"" + last_line +
          "\" (python3-gi and gir1.2-gtk-3.0 are needed): " +
          read_file(desktop().directory() + "/participants_app.log"));
    }
    if (*line == last_line) break;
    std::istringstream in(*line);
    std::string word, name;
    Rect r;
    // "tile bob 40 60 200 120" sets tiles_["bob"]; a repeated name overwrites its rectangle, and
    // other lines are skipped. Names cannot contain spaces.
    if (in >> word >> name >> r.x >> r.y >> r.width >> r.height && word == "tile") tiles_[name] = r;
  }
}

ParticipantsApp::~ParticipantsApp() {
  // A process held by SIGSTOP does not act on SIGTERM until it is continued.
  resume();
  process_.stop();
}

void ParticipantsApp::change() {
  kill(process_.pid(), SIGUSR1);
  read_tiles("changed");
}

void ParticipantsApp::pause() {
  if (kill(process_.pid(), SIGSTOP) == 0) paused_ = true;
}

void ParticipantsApp::resume() {
  if (paused_ && kill(process_.pid(), SIGCONT) == 0) paused_ = false;
}

AxElementRef wait_for_application(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (AxElementRef app = linux_accessibility().application_element(pid)) return app;
    // Checked after the lookup, so even a zero limit gets one try.
    if (std::chrono::steady_clock::now() > deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

AxElementRef find_by_title(platform::Accessibility& ax, const AxElementRef& from,
                           const std::string& title, int depth) {
  // `from` is depth 0, so 41 levels are searched; anything deeper counts as not found.
  if (depth > 40) return nullptr;
  const platform::Field<std::string> own = ax.copy_string_attribute(from, "AXTitle");
  if (own.is_ok() && own.value == title) return from;
  for (const AxElementRef& child : ax.copy_children(from)) {
    if (AxElementRef hit = find_by_title(ax, child, title, depth + 1)) return hit;
  }
  return nullptr;
}

}  // namespace dirudo::testing
