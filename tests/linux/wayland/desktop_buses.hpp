// A Wayland desktop's D-Bus: its session bus, whose activation starts the
// accessibility bus and the portals with the session's variables, and a
// stand-in system bus (GNOME Shell aborts its start-up without one, KWin
// wants one, and none of them may reach the machine's own).
//
// Both daemons run as this process's user, whoever the compositor runs as:
// dbus-daemon admits only its own user unless told otherwise, and the
// clients that matter (the tests, the browser, the accessibility helper,
// the library under test) are this process's user. The accessibility bus
// is started by the session bus and so is this user's too.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace dirudo::testing {

class DesktopBuses {
 public:
  DesktopBuses() = default;
  // Starts both with their sockets in `directory`; the session bus (and what
  // it activates) gets `environment` and goes without the variables in
  // `unset`. Throws std::runtime_error with the daemons' log (`log_path`)
  // when either does not start.
  void start(const std::string& directory, const std::map<std::string, std::string>& environment,
             const std::vector<std::string>& unset, const std::string& log_path);
  void stop();

  const std::string& session_address() const { return session_address_; }
  const std::string& system_address() const { return system_address_; }

  // Adds `variables` to what the services the session bus starts from now
  // on get (the compositor's socket, known once it runs).
  void update_activation_environment(const std::map<std::string, std::string>& variables) const;
  // Turns AT-SPI on as a screen reader does (org.a11y.Status IsEnabled, so
  // that toolkits build their trees), which starts the accessibility bus;
  // its address. Throws std::runtime_error when it does not answer within
  // `limit`.
  std::string enable_accessibility(std::chrono::milliseconds limit) const;

  // Runs `gdbus call --session ARGUMENTS...` on the session bus; its output,
  // or nothing when it fails or takes longer than `limit`.
  std::optional<std::string> call(const std::vector<std::string>& arguments,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  std::string log_path_;
  std::string session_address_;
  std::string system_address_;
  ChildProcess system_bus_;
  ChildProcess session_bus_;
};

}  // namespace dirudo::testing
