// The meeting steps the capture tests forward to a Listener, and waiting
// for the event a recording ends with.
#pragma once

#include <optional>

#include "detection/monitor_event.hpp"
#include "helpers/event_log.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {

inline MonitorEvent meeting(MonitorEventKind kind) {
  MonitorEvent e;
  e.kind = kind;
  e.app = "Zoom";
  e.pid = 4242;
  return e;
}

// The last event of `kind` in the log, once one came.
inline std::optional<Event> wait_for(const EventLog& log, EventKind kind) {
  std::optional<Event> found;
  eventually([&] {
    for (const auto& e : log.events()) {
      if (e.kind == kind) found = e;
    }
    return found.has_value();
  });
  return found;
}

}  // namespace dirudo::testing
