// The apps' events that tell of their top-level windows: a window shown,
// hidden or closed, minimised or restored, a new title. Apps send only the
// events someone registered for, and every app on the desktop sends each
// one it has, so the events are registered while the window list is read
// and dropped once it has not been for a while: an idle desktop sends
// nothing. Only narrow event types are registered (never a whole class such
// as "object:property-change"): the registry drops every registration of
// this process that a deregistration covers, so a broad one would be lost
// to others here, and theirs to it.
//
// Everything here runs on the AT-SPI worker.
#pragma once

#include <chrono>
#include <functional>

#include "platform/linux/wayland/atspi_frame_table.hpp"

typedef struct _GSource GSource;

namespace dirudo::platform::linux_backend {

class AtspiFrameEvents {
 public:
  using Clock = std::chrono::steady_clock;
  // What an event says: its type ("window:create") and its source.
  using Handler = std::function<void(const char* type, const AtspiObjectRef& source)>;
  // Asked every couple of seconds while registered; false ends the
  // registration.
  using StillWanted = std::function<bool()>;

  AtspiFrameEvents(Handler handler, StillWanted still_wanted)
      : handler_(std::move(handler)), still_wanted_(std::move(still_wanted)) {}
  ~AtspiFrameEvents() { stop(); }
  AtspiFrameEvents(const AtspiFrameEvents&) = delete;
  AtspiFrameEvents& operator=(const AtspiFrameEvents&) = delete;

  // Registers the events unless they are; whether they are now. After a
  // refusal it is not tried again for a while: the registry may be stuck.
  bool listen();
  void stop();
  bool listening() const { return listener_ != nullptr; }

  // What the listener's and the timer's callbacks do.
  void received(const char* type, const AtspiObjectRef& source) { handler_(type, source); }
  bool sweep();

 private:
  struct Listener;

  Handler handler_;
  StillWanted still_wanted_;
  Listener* listener_ = nullptr;  // while registered
  GSource* timer_ = nullptr;      // while registered
  Clock::time_point retry_after_{};
};

}  // namespace dirudo::platform::linux_backend
