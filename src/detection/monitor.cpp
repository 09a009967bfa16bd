#include "detection/monitor.hpp"

#include <chrono>
#include <utility>

#include "support/spawn.hpp"

namespace dirudo {

namespace {
constexpr support::Duration kPollSleep = std::chrono::milliseconds(300);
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
  {
    auto state = state_.lock();
    if (state->running) return ListenerError::already_started();
    state->running = true;
  }
  support::spawn_detached([self = shared_from_this()] { self->poll_loop(); });
  return std::nullopt;
}

void MeetingMonitor::stop() {
  support::StopHandle released[4];
  {
    auto state = state_.lock();
    state->running = false;
    released[0] = std::move(state->pending_start);
    released[1] = std::move(state->pending_end);
    released[2] = std::move(state->window_watcher);
    released[3] = std::move(state->speaker_monitor);
  }
  // The handles signal their threads as they go out of scope here.
}

bool MeetingMonitor::running() { return state_.lock()->running; }

void MeetingMonitor::poll_loop() {
  auto& clock = platform_->clock();
  std::uint32_t previous_pid = 0;
  for (;;) {
    const Detection detection = detector_(*platform_);
    if (detection.pid != previous_pid) {
      // The meeting lifecycle that reacts to this change arrives with the
      // detector; until then nothing is ever detected.
      previous_pid = detection.pid;
    }
    clock.sleep_for(kPollSleep);
    if (!state_.lock()->running) return;
  }
}

}  // namespace dirudo
