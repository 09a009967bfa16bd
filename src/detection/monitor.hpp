// The MeetingMonitor: a poll thread runs the detector and turns its answers
// into a debounced meeting lifecycle reported to MonitorHandlers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/listener_error.hpp"
#include "detection/monitor_event.hpp"
#include "platform/platform.hpp"
#include "support/breakable_lock.hpp"
#include "support/stop_channel.hpp"

namespace dirudo {

class MeetingMonitor : public std::enable_shared_from_this<MeetingMonitor> {
 public:
  using Detector = std::function<Detection(platform::Platform&)>;

  // A fresh, not-running monitor. `detector` runs once per poll pass.
  static std::shared_ptr<MeetingMonitor> create(std::shared_ptr<platform::Platform> platform,
                                                Detector detector);
  ~MeetingMonitor();

  void on_event(MonitorHandler handler);
  // Fails with AlreadyStarted when already running.
  std::optional<ListenerError> start();
  // Clears `running` and releases every per-meeting thread; waits for nothing.
  void stop();

  bool running();

 private:
  struct State {
    support::StopHandle pending_start;
    support::StopHandle pending_end;
    support::StopHandle window_watcher;
    support::StopHandle speaker_monitor;
    std::string current_app;
    std::vector<std::shared_ptr<const MonitorHandler>> handlers;
    bool running = false;
    bool in_meeting = false;
  };

  MeetingMonitor(std::shared_ptr<platform::Platform> platform, Detector detector);
  void poll_loop();

  std::shared_ptr<platform::Platform> platform_;
  Detector detector_;
  support::Guarded<State> state_;
};

// The detector of a desktop on which no meeting is ever found.
Detection detect_nothing(platform::Platform&);

}  // namespace dirudo
