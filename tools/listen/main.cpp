// dirudo-listen: prints every event of the meetings on this desktop, and
// records them when asked.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <iostream>
#include <optional>

#include "check/run_check.hpp"
#include "config_file.hpp"
#include "options.hpp"
#include "recordings_dir.hpp"
#include "session.hpp"
#if DIRUDO_HAVE_LINUX_BACKEND
#include "launchers/accessible_launchers.hpp"
#include "launchers/bus_accessibility_switch.hpp"
#endif
#include "support/fatal.hpp"

namespace {

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // The library's detached threads may still be winding down; static
  // destructors must not run underneath them.
  std::_Exit(status);
}

// The command line's options completed from its --config file, or nothing
// after saying on standard error why the file is refused.
std::optional<dirudo::listen::Options> with_config(dirudo::listen::Options options) {
  using namespace dirudo::listen;
  if (!options.config) return options;
  const ConfigRead read = read_config_file(*options.config, home_from_environment());
  if (const auto* error = std::get_if<ConfigError>(&read)) {
    std::fprintf(stderr, "dirudo-listen: %s\n", error->message.c_str());
    return std::nullopt;
  }
  ConfigSettings settings;
  if (std::holds_alternative<ConfigMissing>(read)) {
    std::fprintf(stderr, "dirudo-listen: no config file %s; the defaults hold\n",
                 options.config->c_str());
  } else {
    settings = std::get<ConfigSettings>(read);
  }
  if (!options.output_dir && !settings.output_dir) {
    const auto fallback = default_recordings_dir();
    if (!fallback) {
      std::fputs("dirudo-listen: HOME is not set, so there is no default output directory: "
                 "set output-dir in the config file\n",
                 stderr);
      return std::nullopt;
    }
    settings.output_dir = *fallback;
  }
  return apply_config(std::move(options), settings, *settings.output_dir);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace dirudo::listen;

  // Blocked before any thread exists, so every thread inherits the mask and
  // the main loop alone takes these signals, synchronously.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A reader that goes away (`| head`) is seen as a failed write and ends the
  // run the way Ctrl-C does, so a recording still gets its files.
  std::signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedCommandLine parsed = parse_command_line(args);
  if (const auto* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "dirudo-listen: %s\n%s", error->message.c_str(), usage_text().c_str());
    finish(kExitUsage);
  }
  if (std::holds_alternative<ShowHelp>(parsed)) {
    std::fputs(usage_text().c_str(), stdout);
    finish(kExitOk);
  }
  if (std::holds_alternative<ShowVersion>(parsed)) {
    std::printf("dirudo-listen %s\n", DIRUDO_VERSION);
    finish(kExitOk);
  }

  if (const auto* check = std::get_if<CheckDesktop>(&parsed)) {
    Options asked;
    asked.output_dir = check->output_dir;
    asked.config = check->config;
    const auto completed = with_config(asked);
    if (!completed) finish(kExitUsage);
    finish(dirudo::listen::check::run_check(completed->output_dir.value_or("."), std::cout));
  }

  if (const auto* launchers = std::get_if<SetUpLaunchers>(&parsed)) {
#if DIRUDO_HAVE_LINUX_BACKEND
    const LauncherPlaces places = LauncherPlaces::from_environment();
    BusAccessibilitySwitch desktop_switch;
    finish(launchers->enable
               ? enable_accessible_launchers(places, desktop_switch, std::cout, std::cerr)
               : disable_accessible_launchers(places, desktop_switch, std::cout, std::cerr));
#else
    (void)launchers;
    std::fputs("dirudo-listen: this build has no Linux desktop backend\n", stderr);
    finish(kExitFailed);
#endif
  }

  const auto options = with_config(std::get<Options>(parsed));
  if (!options) finish(kExitUsage);
  int status = kExitFailed;
  if (auto fatal = dirudo::support::catch_fatal([&] { status = run_session(*options); })) {
    std::fprintf(stderr, "dirudo-listen: %s\n", fatal->c_str());
    status = kExitFailed;
  }
  finish(status);
}
