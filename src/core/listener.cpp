#include "core/recorder.hpp"

#include <system_error>
#include <utility>

#include "core/permissions.hpp"
#include "detection/detector.hpp"
#include "platform/select.hpp"

namespace dirudo {

namespace {
std::filesystem::path default_output_dir() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return ".";
  return cwd;
}
}  // namespace

Listener::Listener(std::shared_ptr<platform::Platform> platform)
    : platform_(std::move(platform)), config_(ListenerConfig{default_output_dir(), 16000, 200}) {}

std::shared_ptr<Listener> Listener::create() { return create(platform::process_platform()); }

std::shared_ptr<Listener> Listener::create(std::shared_ptr<platform::Platform> platform) {
  return std::shared_ptr<Listener>(new Listener(std::move(platform)));
}

Listener::~Listener() {
  // Nobody else can reach this object any more, so the locks are moot.
  handlers_.clear_unguarded();
  empty_active_recording(recording_.unguarded());
  monitor_.unguarded().reset();
}

void Listener::set_sample_rate(std::uint32_t hz) { config_.lock()->sample_rate = hz; }

void Listener::set_output_dir(std::filesystem::path path) {
  config_.lock()->output_dir = std::move(path);
}

ListenerConfig Listener::config() { return *config_.lock(); }

void Listener::on(Handler handler) { handlers_.on(std::move(handler)); }

void Listener::emit(const Event& event) const { handlers_.emit(event); }

void Listener::auto_record() { auto_record_.store(true); }

void Listener::request_permissions() {
  platform_->permissions().request_screen_recording();
  report_permissions(*this);
}

std::optional<ListenerError> Listener::start() {
  // A second start is refused rather than leaving a monitor that stop can no
  // longer reach.
  if (*monitor_.lock()) return ListenerError::already_started();

  report_permissions(*this);

  auto monitor = MeetingMonitor::create(platform_, detect_meeting);
  monitor->on_event([self = shared_from_this()](MonitorEvent event) { self->forward(std::move(event)); });
  if (auto error = monitor->start()) return error;

  auto slot = monitor_.lock();
  if (*slot) {  // another start won the race
    monitor->stop();
    return ListenerError::already_started();
  }
  *slot = std::move(monitor);
  return std::nullopt;
}

void Listener::stop() {
  std::shared_ptr<MeetingMonitor> monitor;
  {
    auto slot = monitor_.lock();
    monitor = std::move(*slot);
    if (monitor) monitor->stop();
  }
  monitor.reset();  // its last release runs outside the lock

  auto recording = recording_.lock();
  empty_active_recording(*recording);
}

void Listener::empty_active_recording(RecordingSlot& slot) {
  if (!slot.active) return;
  ActiveRecording recording = std::move(*slot.active);
  slot.active.reset();
  if (recording.system_audio) recording.system_audio();
  if (recording.microphone) recording.microphone();
}

void Listener::forward(MonitorEvent event) {
  switch (event.kind) {
    case MonitorEventKind::Detected: {
      {
        auto recording = recording_.lock();
        recording->meeting_active = true;
        recording->current_app = event.app;
      }
      emit(Event::meeting_detected(event.app, event.pid));
      if (auto_record_.load()) {
        auto keep_alive = shared_from_this();
        keep_alive->record();
      }
      return;
    }
    case MonitorEventKind::Updated:
      if (event.title) emit(Event::meeting_updated(std::move(event.app), std::move(*event.title)));
      return;
    case MonitorEventKind::Ended: {
      {
        auto recording = recording_.lock();
        empty_active_recording(*recording);
      }
      emit(Event::meeting_ended(event.app));
      recording_.lock()->meeting_active = false;
      return;
    }
    case MonitorEventKind::SpeakersChanged:
      emit(Event::speaker_changed(std::move(event.app), std::move(event.speakers)));
      return;
  }
}

}  // namespace dirudo
