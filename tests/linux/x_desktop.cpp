#include "x_desktop.hpp"

#include <stdlib.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"

namespace dirudo::testing {

XDesktop::XDesktop(XDesktopOptions options) : directory_(make_directory("desktop")) {
  adopt_orphans();
  log_path_ = directory_ + "/desktop.log";
  try {
    start_x_server(options);
    if (options.window_manager) start_window_manager();
    if (options.session_bus) start_session_bus();
  } catch (...) {
    session_bus_.stop();
    window_manager_.stop();
    x_server_.stop();
    end_adopted_processes();
    remove_directory(directory_);
    throw;
  }
}

XDesktop::~XDesktop() {
  // Clients first: the bus (and the accessibility bus it started), the
  // window manager, then the server they talk to.
  session_bus_.stop();
  end_adopted_processes();
  window_manager_.stop();
  x_server_.stop();
  end_adopted_processes();
  remove_directory(directory_);
}

std::map<std::string, std::string> XDesktop::client_environment() const {
  std::map<std::string, std::string> env{{"DISPLAY", display_}};
  if (!bus_address_.empty()) env["DBUS_SESSION_BUS_ADDRESS"] = bus_address_;
  return env;
}

void XDesktop::export_to_this_process() const {
  for (const auto& [name, value] : client_environment()) setenv(name.c_str(), value.c_str(), 1);
}

std::string XDesktop::run(const std::vector<std::string>& argv) const {
  ChildProcess p = ChildProcess::start(argv, client_environment(), log_path_);
  std::string output = p.read_all_output();
  if (p.wait_exit(std::chrono::seconds(10)) != 0) {
    throw std::runtime_error(argv.front() + " failed (see " + log_path_ + ")");
  }
  return output;
}

void XDesktop::start_x_server(const XDesktopOptions& options) {
  require_program("Xvfb", "xvfb");
  // -displayfd: the server picks a free display number and says which.
  x_server_ = ChildProcess::start(
      {"Xvfb", "-displayfd", "1", "-screen", "0",
       std::to_string(options.width) + "x" + std::to_string(options.height) + "x24", "-nolisten",
       "tcp", "-noreset"},
      {}, log_path_);
  const std::optional<std::string> number = x_server_.read_line(std::chrono::seconds(20));
  if (!number || number->empty()) {
    throw std::runtime_error("Xvfb did not start: " + read_file(log_path_));
  }
  display_ = ":" + *number;
}

void XDesktop::start_window_manager() {
  require_program("openbox", "openbox");
  require_program("xprop", "x11-utils");
  window_manager_ = ChildProcess::start({"openbox", "--sm-disable"}, client_environment(), log_path_);
  // Ready once it has published itself on the root window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!window_manager_.running()) {
      throw std::runtime_error("openbox ended at start: " + read_file(log_path_));
    }
    ChildProcess probe = ChildProcess::start({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"},
                                             client_environment(), log_path_);
    const std::string out = probe.read_all_output();
    probe.wait_exit(std::chrono::seconds(5));
    if (out.find("window id") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Openbox publishes itself before it handles map requests, and a window
  // mapped in between is never shown: ready once it manages a probe window.
  require_program("xmessage", "x11-utils");
  while (std::chrono::steady_clock::now() < deadline) {
    ChildProcess window = ChildProcess::start({"xmessage", "-name", "dirudo-wm-probe", "probe"},
                                              client_environment(), log_path_);
    const auto retry_at = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < retry_at) {
      if (!window_manager_.running()) {
        throw std::runtime_error("openbox ended at start: " + read_file(log_path_));
      }
      ChildProcess probe = ChildProcess::start({"xprop", "-root", "_NET_CLIENT_LIST"},
                                               client_environment(), log_path_);
      const std::string out = probe.read_all_output();
      probe.wait_exit(std::chrono::seconds(5));
      // The list holds a window once the probe is managed.
      if (out.find("0x") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  throw std::runtime_error("openbox did not take the display within 20 s");
}

void XDesktop::start_session_bus() {
  require_program("dbus-daemon", "dbus");
  // The accessibility bus launcher is started by this bus, with its
  // environment: its sockets go to the desktop's own runtime directory.
  std::map<std::string, std::string> env = client_environment();
  env["XDG_RUNTIME_DIR"] = directory_;
  // And the settings it keeps (dconf, which the accessibility switch is
  // written to) stay with the desktop, out of the user's own.
  env["XDG_CONFIG_HOME"] = directory_ + "/config";
  session_bus_ = ChildProcess::start(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, env, log_path_);
  const std::optional<std::string> bus = session_bus_.read_line(std::chrono::seconds(10));
  if (!bus || bus->empty()) {
    throw std::runtime_error("the session bus did not start: " + read_file(log_path_));
  }
  bus_address_ = *bus;
}

}  // namespace dirudo::testing
