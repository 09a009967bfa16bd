// The MeetingMonitor: a poll thread runs the detector and turns its answers
// into a debounced meeting lifecycle reported to MonitorHandlers.
#pragma once

#include <cstdint>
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
  // Fails with AlreadyStarted when already running, or when stopped: a
  // monitor runs once, and every start makes a fresh one.
  std::optional<ListenerError> start();
  // Clears `running` and releases the poll thread and every per-meeting
  // thread; waits for nothing. From then on the monitor begins nothing new:
  // no confirmation, no per-meeting thread, no event.
  void stop();

  bool running();
  bool in_meeting();
  std::string current_app();

  // The lifecycle steps, called by the monitor's own threads (and by tests).
  // An empty `window_owner` stands for the app's own (by its name).
  void on_detection(std::uint32_t pid, const std::string& app, const std::string& window_owner = {});
  void confirm_meeting(const std::string& app, std::uint32_t pid, const std::string& window_owner = {});
  void end_meeting();
  // Delivers `event` only while a meeting is in progress.
  void publish_if_in_meeting(const MonitorEvent& event);

  platform::Platform& platform() { return *platform_; }

 private:
  struct State {
    support::StopHandle pending_start;
    support::StopHandle pending_end;
    support::StopHandle window_watcher;
    support::StopHandle speaker_monitor;
    support::StopHandle poll;  // wakes the poll thread from its sleep
    std::string current_app;
    std::vector<std::shared_ptr<const MonitorHandler>> handlers;
    bool running = false;
    bool stopped = false;  // set once by stop, never cleared
    bool in_meeting = false;
  };

  using HandlerCopies = std::vector<std::shared_ptr<const MonitorHandler>>;

  MeetingMonitor(std::shared_ptr<platform::Platform> platform, Detector detector);
  void poll_loop(support::StopReceiver wake);
  // Tells, under the monitor's lock, whether a delay was cancelled after all.
  using Cancelled = std::function<bool()>;
  using DelayStep = std::function<void(MeetingMonitor&, const Cancelled&)>;

  // Starts a thread that waits `delay` on a fresh stop channel and then runs
  // `then` unless it was told to stop; returns the channel's handle.
  support::StopHandle start_delay(support::Duration delay, DelayStep then);
  void confirm_meeting_unless(const Cancelled& cancelled, const std::string& app, std::uint32_t pid,
                              const std::string& window_owner);
  void end_meeting_unless(const Cancelled& cancelled);
  // Calls each handler with its own copy of the event, on this thread, with
  // the monitor's lock not held.
  static void deliver(const HandlerCopies& handlers, const MonitorEvent& event);

  std::shared_ptr<platform::Platform> platform_;
  Detector detector_;
  support::Guarded<State> state_;
};

// The detector of a desktop on which no meeting is ever found.
Detection detect_nothing(platform::Platform&);

}  // namespace dirudo
