// dirudo-listen: prints every event of the meetings on this desktop, and
// records them when asked.
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "check/run_check.hpp"
#include "options.hpp"
#include "session.hpp"
#include <iostream>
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
    finish(dirudo::listen::check::run_check(check->output_dir.value_or("."), std::cout));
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

  int status = kExitFailed;
  if (auto fatal = dirudo::support::catch_fatal(
          [&] { status = run_session(std::get<Options>(parsed)); })) {
    std::fprintf(stderr, "dirudo-listen: %s\n", fatal->c_str());
    status = kExitFailed;
  }
  finish(status);
}
