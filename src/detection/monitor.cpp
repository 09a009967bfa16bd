#include "detection/monitor.hpp"

#include <chrono>
#include <utility>

#include "detection/classify.hpp"
#include "detection/window_watcher.hpp"
#include "speakers/speaker_monitor.hpp"
#include "support/spawn.hpp"

namespace dirudo {

namespace {
constexpr support::Duration kPollSleep = std::chrono::milliseconds(300);
constexpr support::Duration kStartDelay = std::chrono::seconds(2);
constexpr support::Duration kEndDelay = std::chrono::seconds(20);
}  // namespace

Detection detect_nothing(platform::Platform&) { return {}; }

MeetingMonitor::MeetingMonitor(std::shared_ptr<platform::Platform> platform, Detector detector)
    : platform_(std::move(platform)), detector_(std::move(detector)) {}

MeetingMonitor::~MeetingMonitor() = default;

std::shared_ptr<MeetingMonitor> MeetingMonitor::create(std::shared_ptr<platform::Platform> platform,
                                                       Detector detector) {
  return std::shared_ptr<MeetingMonitor>(new MeetingMonitor(std::move(platform), std::move(detector)));
}

void MeetingMonitor::on_event(MonitorHandler handler) {
  auto shared = std::make_shared<const MonitorHandler>(std::move(handler));
  state_.lock()->handlers.push_back(std::move(shared));
}

std::optional<ListenerError> MeetingMonitor::start() {
  auto [handle, receiver] = support::make_stop_channel();
  {
    auto state = state_.lock();
    if (state->running || state->stopped) return ListenerError::already_started();
    state->running = true;
    state->poll = std::move(handle);
  }
  support::spawn_detached(
      [self = shared_from_this(), receiver = std::move(receiver)]() mutable {
        self->poll_loop(std::move(receiver));
      });
  return std::nullopt;
}

void MeetingMonitor::stop() {
  auto state = state_.lock();
  state->running = false;
  // Every step that could begin something new checks this flag under the
  // same lock, so nothing begun after this point outlives the stop.
  state->stopped = true;
  // Releasing a handle signals its thread and never waits for it.
  state->poll.release();
  state->pending_start.release();
  state->pending_end.release();
  state->window_watcher.release();
  state->speaker_monitor.release();
}

bool MeetingMonitor::running() { return state_.lock()->running; }
bool MeetingMonitor::in_meeting() { return state_.lock()->in_meeting; }
std::string MeetingMonitor::current_app() { return state_.lock()->current_app; }

void MeetingMonitor::poll_loop(support::StopReceiver wake) {
  auto& clock = platform_->clock();
  std::uint32_t previous_pid = 0;
  for (;;) {
    const Detection detection = detector_(*platform_);
    // Only a change of the detected process counts; the app name alone does not.
    if (detection.pid != previous_pid) {
      on_detection(detection.pid, detection.app, detection.window_owner);
      previous_pid = detection.pid;
    }
    // The sleep ends early when stop releases the poll handle.
    if (wake.wait(clock, kPollSleep)) return;
    if (!state_.lock()->running) return;
  }
}

support::StopHandle MeetingMonitor::start_delay(support::Duration delay, DelayStep then) {
  auto [handle, receiver] = support::make_stop_channel();
  support::spawn_detached([self = shared_from_this(), receiver = std::move(receiver), delay,
                           then = std::move(then)]() mutable {
    auto& clock = self->platform_->clock();
    if (receiver.wait(clock, delay)) return;  // cancelled
    // The handle may have been released between the time-out and the step
    // taking the lock; the step asks again under the lock, where releases
    // happen, so a cancelled delay never acts.
    then(*self, [&] { return receiver.wait(clock, support::Duration::zero()); });
  });
  return std::move(handle);
}

void MeetingMonitor::on_detection(std::uint32_t pid, const std::string& app,
                                  const std::string& window_owner) {
  auto state = state_.lock();
  // A pass that was running when stop came must not start a delay that
  // nothing would cancel.
  if (state->stopped) return;
  if (pid != 0) {
    state->pending_end.release();
    // A pending start keeps the identity that created it, and a meeting in
    // progress keeps its own.
    if (!state->in_meeting && !state->pending_start.active()) {
      state->pending_start =
          start_delay(kStartDelay, [app, pid, window_owner](MeetingMonitor& monitor,
                                                            const Cancelled& cancelled) {
            monitor.confirm_meeting_unless(cancelled, app, pid, window_owner);
          });
    }
  } else {
    state->pending_start.release();
    if (state->in_meeting && !state->pending_end.active()) {
      state->pending_end =
          start_delay(kEndDelay, [](MeetingMonitor& monitor, const Cancelled& cancelled) {
            monitor.end_meeting_unless(cancelled);
          });
    }
  }
}

void MeetingMonitor::confirm_meeting(const std::string& app, std::uint32_t pid,
                                     const std::string& window_owner) {
  confirm_meeting_unless({}, app, pid, window_owner);
}

void MeetingMonitor::confirm_meeting_unless(const Cancelled& cancelled, const std::string& app,
                                            std::uint32_t pid, const std::string& window_owner) {
  HandlerCopies handlers;
  {
    auto state = state_.lock();
    if (cancelled && cancelled()) return;
    state->pending_start.release();
    if (state->in_meeting || state->stopped) return;
    state->in_meeting = true;
    state->current_app = app;
    const std::string owner =
        window_owner.empty() ? detection::window_owner_for_app(app) : window_owner;
    state->window_watcher = start_window_watcher(owner, app, shared_from_this());
    state->speaker_monitor = start_speaker_monitor(owner, pid, app, shared_from_this());
    handlers = state->handlers;
  }
  MonitorEvent event;
  event.kind = MonitorEventKind::Detected;
  event.app = app;
  event.pid = pid;
  deliver(handlers, event);
}

void MeetingMonitor::end_meeting() { end_meeting_unless({}); }

void MeetingMonitor::end_meeting_unless(const Cancelled& cancelled) {
  HandlerCopies handlers;
  MonitorEvent event;
  event.kind = MonitorEventKind::Ended;
  {
    auto state = state_.lock();
    if (cancelled && cancelled()) return;
    state->pending_end.release();
    if (!state->in_meeting || state->stopped) return;
    event.app = std::exchange(state->current_app, std::string());
    state->in_meeting = false;
    state->window_watcher.release();
    state->speaker_monitor.release();
    handlers = state->handlers;
  }
  deliver(handlers, event);
}

void MeetingMonitor::publish_if_in_meeting(const MonitorEvent& event) {
  HandlerCopies handlers;
  {
    auto state = state_.lock();
    if (!state->in_meeting || state->stopped) return;
    handlers = state->handlers;
  }
  deliver(handlers, event);
}

void MeetingMonitor::deliver(const HandlerCopies& handlers, const MonitorEvent& event) {
  for (const auto& handler : handlers) (*handler)(event);
}

}  // namespace dirudo
