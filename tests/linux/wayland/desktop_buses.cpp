#include "desktop_buses.hpp"

#include <stdexcept>
#include <thread>

#include "fixture_files.hpp"
#include "run_bounded.hpp"
#include "unset_variables.hpp"

namespace dirudo::testing {

namespace {

// Any user may connect (a compositor run as the unprivileged user, too);
// nothing is activated.
std::string system_bus_config(const std::string& socket) {
  std::string config =
      R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=SOCKET</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
  // 6 is the length of the placeholder SOCKET, which occurs once in the text. The path goes in
  // unescaped, so it must hold no characters special to XML or to a D-Bus address.
  config.replace(config.find("SOCKET"), 6, socket);
  return config;
}

// A string in GVariant's text format.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    // A quote or backslash in the text would end or alter the literal, so each gets a backslash:
    // it's becomes 'it\'s'.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

std::string read_address(ChildProcess& daemon, const std::string& what,
                         const std::string& log_path) {
  // --print-address=1 makes the daemon write its address to standard output as one line. Having
  // that line also means the daemon is listening, so clients may connect from here on.
  const std::optional<std::string> address = daemon.read_line(std::chrono::seconds(10));
  if (!address || address->empty()) {
    throw std::runtime_error("the " + what + " did not start: " + read_file(log_path));
  }
  return *address;
}

}  // namespace

void DesktopBuses::start(const std::string& directory,
                         const std::map<std::string, std::string>& environment,
                         const std::vector<std::string>& unset, const std::string& log_path) {
  require_program("dbus-daemon", "dbus");
  require_program("gdbus", "libglib2.0-bin");
  log_path_ = log_path;
  const std::string config = directory + "/system-bus.conf";
  write_file(config, system_bus_config(directory + "/system_bus"));
  system_bus_ = ChildProcess::start(
      without_variables(unset, {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile",
                                "--print-address=1"}),
      environment, log_path);
  system_address_ = read_address(system_bus_, "stand-in system bus", log_path);

  // The session bus's own XDG_RUNTIME_DIR puts the accessibility bus it
  // activates into the desktop's directory, not into ~/.cache, which all
  // sessions of a user would share.
  std::map<std::string, std::string> session_environment = environment;
  // This is why the system bus starts first: services the session bus activates inherit its
  // environment, and with it this address.
  session_environment["DBUS_SYSTEM_BUS_ADDRESS"] = system_address_;
  session_bus_ = ChildProcess::start(
      without_variables(unset, {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--print-address=1", "--address=unix:path=" + directory + "/bus"}),
      session_environment, log_path);
  session_address_ = read_address(session_bus_, "session bus", log_path);
}

void DesktopBuses::stop() {
  // Reverse of the start order, so the system bus outlives the session bus that was given its
  // address.
  session_bus_.stop();
  system_bus_.stop();
}

std::optional<std::string> DesktopBuses::call(const std::vector<std::string>& arguments,
                                              std::chrono::milliseconds limit) const {
  std::vector<std::string> argv{"gdbus", "call", "--session"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // gdbus --session takes the bus from this variable, so the call reaches this desktop's bus and
  // not that of the user running the tests.
  BoundedRun run =
      run_bounded(argv, {{"DBUS_SESSION_BUS_ADDRESS", session_address_}}, log_path_, limit);
  if (!run.succeeded()) return std::nullopt;
  // The result is a member converted to an optional, which would be copied without the move.
  return std::move(run.output);
}

void DesktopBuses::update_activation_environment(
    const std::map<std::string, std::string>& variables) const {
  std::string dictionary;
  for (const auto& [name, value] : variables) {
    // Builds a GVariant dictionary: A=1 and B=2 give {'A': '1', 'B': '2'}. An empty string so far
    // marks the first entry, which gets the opening brace instead of a comma.
    dictionary += (dictionary.empty() ? "{" : ", ") + quoted(name) + ": " + quoted(value);
  }
  if (dictionary.empty()) return;
  dictionary += "}";
  if (!call({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
             "org.freedesktop.DBus.UpdateActivationEnvironment", dictionary})) {
    throw std::runtime_error("the session bus refused its activation environment: " +
                             read_file(log_path_));
  }
}

std::string DesktopBuses::enable_accessibility(std::chrono::milliseconds limit) const {
  require_program("/usr/libexec/at-spi-bus-launcher", "at-spi2-core");
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Stays true once the property is set, so later rounds ask for the address alone.
  bool enabled = false;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!enabled) {
      enabled =
          call({"--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                "org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled", "<true>"})
              .has_value();
    }
    if (enabled) {
      // "('unix:path=/.../at-spi/bus_0,guid=...',)"
      const std::optional<std::string> answer =
          call({"--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus", "--method",
                "org.a11y.Bus.GetAddress"});
      if (answer) {
        const auto open = answer->find('\'');
        const auto close = answer->find('\'', open + 1);
        // With no quote at all, open + 1 wraps to 0 and the second search finds nothing either. In
        // ('unix:path=/a',) the quotes are at 1 and 14, giving the 12 characters between them; an
        // empty address ('',) has them at 1 and 2 and leads to another round.
        if (open != std::string::npos && close != std::string::npos && close > open + 1) {
          return answer->substr(open + 1, close - open - 1);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("the accessibility bus did not start (org.a11y.Bus): " +
                           read_file(log_path_));
}

}  // namespace dirudo::testing
