#include "detection/window_watcher.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

#include "detection/monitor.hpp"
#include "detection/window_queries.hpp"
#include "support/spawn.hpp"

namespace dirudo {

namespace {
constexpr support::Duration kWatchPeriod = std::chrono::seconds(3);
}  // namespace

support::StopHandle start_window_watcher(std::string owner, std::string app,
                                         std::shared_ptr<MeetingMonitor> monitor) {
  auto [handle, receiver] = support::make_stop_channel();
  support::spawn_detached([receiver = std::move(receiver), owner = std::move(owner),
                           app = std::move(app), monitor = std::move(monitor)]() mutable {
    auto& platform = monitor->platform();
    bool found = false;
    std::int32_t number = 0;
    while (!receiver.wait(platform.clock(), kWatchPeriod)) {
      if (!found) {
        auto window = detection::find_meeting_window(platform, owner);
        if (!window) continue;
        found = true;
        number = window->number;
        MonitorEvent updated;
        updated.kind = MonitorEventKind::Updated;
        updated.app = app;
        updated.title = std::move(window->title);
        monitor->publish_if_in_meeting(updated);
      } else if (!detection::window_exists(platform, number)) {
        // Following the window: its closing ends the meeting at once. A single
        // failed read of the list counts as closed.
        monitor->end_meeting();
        return;
      }
    }
  });
  return std::move(handle);
}

}  // namespace dirudo
