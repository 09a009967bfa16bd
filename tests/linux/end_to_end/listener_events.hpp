// The events a Listener delivers on its own threads, collected in arrival
// order, and bounded waits for what the tests expect to come.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/event.hpp"
#include "core/recorder.hpp"

namespace dirudo::testing {

class ListenerEvents {
 public:
  Handler handler() {
    return [this](const Event& e) {
      {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
      }
      arrived_.notify_all();
    };
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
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
      out << "\n  " << name(e.kind);
      if (!e.app.empty()) out << " app=" << e.app;
      if (e.pid) out << " pid=" << e.pid;
      if (!e.title.empty()) out << " title=\"" << e.title << "\"";
      if (!e.message.empty()) out << " message=\"" << e.message << "\"";
      if (e.kind == EventKind::SpeakerChanged) {
        out << " speakers=[";
        for (std::size_t i = 0; i < e.speakers.size(); ++i) out << (i ? "," : "") << e.speakers[i];
        out << "]";
      }
    }
    return out.str();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace dirudo::testing
