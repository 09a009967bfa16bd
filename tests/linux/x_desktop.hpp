// An X desktop of the tests' own: Xvfb on a free display number, a window
// manager (openbox, for the EWMH properties a desktop has) and a session
// bus, on which the accessibility bus starts on demand. Every process it
// starts, and what they leave behind, is ended by its ID.
#pragma once

#include <map>
#include <string>

#include "child_process.hpp"

namespace dirudo::testing {

struct XDesktopOptions {
  bool window_manager = true;
  bool session_bus = true;
  int width = 1920;
  int height = 1080;
};

class XDesktop {
 public:
  // Starts the desktop and waits until it answers. Throws std::runtime_error
  // saying what is missing when it cannot.
  explicit XDesktop(XDesktopOptions options = {});
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // ":N".
  const std::string& display() const { return display_; }
  // The desktop's own directory (logs, the bus's runtime files).
  const std::string& directory() const { return directory_; }
  // DISPLAY, and DBUS_SESSION_BUS_ADDRESS when there is a bus.
  std::map<std::string, std::string> client_environment() const;
  // Points this process's own X and D-Bus clients at the desktop.
  void export_to_this_process() const;
  // Runs `xprop` (or another x11-utils program) against the desktop; its
  // standard output, or a runtime_error when it fails.
  std::string run(const std::vector<std::string>& argv) const;

 private:
  void start_x_server(const XDesktopOptions& options);
  void start_window_manager();
  void start_session_bus();

  std::string directory_;
  std::string log_path_;
  std::string display_;
  std::string bus_address_;
  ChildProcess x_server_;
  ChildProcess window_manager_;
  ChildProcess session_bus_;
};

}  // namespace dirudo::testing
