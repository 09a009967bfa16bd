// The accessibility bus as --check sees it: whether the session bus has it
// (running, or startable on demand), the desktop's switch, and which
// processes have an app registered on it. Every D-Bus call is made with
// NO_AUTO_START, so checking starts nothing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check/report.hpp"

namespace dirudo::listen::check {

struct AccessibilityState {
  std::string no_bus;  // why there is no way to a bus at all; empty when there is
  std::string session_error;  // the session bus could not be reached
  enum class Launcher { Unknown, Running, Activatable, Absent } launcher = Launcher::Unknown;
  std::string bus_error;  // the accessibility bus could not be reached
  std::optional<bool> switch_on;        // org.a11y.Status IsEnabled
  std::optional<bool> screen_reader_on;  // org.a11y.Status ScreenReaderEnabled
  // The processes of the apps registered on the bus; nothing when the
  // registry could not be read.
  std::optional<std::set<pid_t>> registered;
  bool timed_out = false;  // a call ran into the limit
};

// Connecting to a bus has no bound of its own: run it on a Bounded thread.
// Each call waits at most until `limit` from the start.
AccessibilityState probe_accessibility(std::chrono::milliseconds limit);

std::vector<Fact> accessibility_facts(const AccessibilityState& state);

}  // namespace dirudo::listen::check
