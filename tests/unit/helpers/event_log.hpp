// Collects the events a Listener delivers, from any thread, and waits
// (bounded) for what a test expects to come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/event.hpp"
#include "core/recorder.hpp"

namespace dirudo {

// Readable failure messages for events.
inline void PrintTo(const Event& e, std::ostream* os) {
  *os << name(e.kind) << "{";
  if (e.kind == EventKind::PermissionStatus) *os << name(e.permission) << " " << name(e.status);
  if (!e.app.empty()) *os << "app=" << e.app;
  if (e.pid) *os << " pid=" << e.pid;
  if (!e.title.empty()) *os << " title=" << e.title;
  if (!e.message.empty()) *os << " message=" << e.message;
  for (const auto& s : e.speakers) *os << " speaker=" << s;
  *os << "}";
}

}  // namespace dirudo

namespace dirudo::testing {

class EventLog {
 public:
  void add(const Event& e) {
    // Notified under the lock: a test that sees the event may end and
    // destroy the log at once, so nothing may touch it after the unlock.
    std::lock_guard lock(mutex_);
    events_.push_back(e);
    arrived_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<EventKind> kinds() const {
    std::vector<EventKind> out;
    for (const auto& e : events()) out.push_back(e.kind);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  // A handler that appends to this log.
  Handler handler() {
    return [this](const Event& e) { add(e); };
  }

  // Waits until the events so far satisfy `condition`; false when `limit`
  // passes first (a limit against hangs, not a measure of speed).
  bool wait_until(const std::function<bool(const std::vector<Event>&)>& condition,
                  std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, limit, [&] { return condition(events_); });
  }

  // The index of the first event of `kind` at or after `from`, once one came.
  std::optional<std::size_t> wait_for(EventKind kind, std::chrono::milliseconds limit,
                                      std::size_t from = 0) const {
    std::optional<std::size_t> found;
    wait_until(
        [&](const std::vector<Event>& events) {
          for (std::size_t i = from; i < events.size(); ++i) {
            if (events[i].kind == kind) {
              found = i;
              return true;
            }
          }
          return false;
        },
        limit);
    return found;
  }

  // One line per event, for failure messages.
  std::string describe() const {
    std::ostringstream out;
    for (const Event& e : events()) {
      out << "\n  ";
      PrintTo(e, &out);
    }
    return out.str();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace dirudo::testing

namespace dirudo {

// Reaches the Listener's recording slot, which only the recording pipeline
// fills in production.
struct ListenerTestAccess {
  static void set_active_recording(Listener& l, ActiveRecording r) {
    l.recording_.lock()->active = std::move(r);
  }
  static RecordingSlot slot(Listener& l) {
    auto s = l.recording_.lock();
    RecordingSlot copy;
    copy.current_app = s->current_app;
    copy.meeting_active = s->meeting_active;
    if (s->active) copy.active = ActiveRecording{};
    return copy;
  }
  static void set_meeting(Listener& l, std::string app, bool active) {
    auto s = l.recording_.lock();
    s->current_app = std::move(app);
    s->meeting_active = active;
  }
};

}  // namespace dirudo
