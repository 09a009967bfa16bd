#include "platform/linux/wayland/atspi_frame_events.hpp"

#include <atspi/atspi.h>

namespace dirudo::platform::linux_backend {

namespace {

// "window:" is every window event; state changes and property changes are
// each asked for by name (every element of every app has them).
constexpr const char* kEvents[] = {
    "window:",
    "object:state-changed:showing",
    "object:state-changed:visible",
    "object:state-changed:iconified",
    "object:property-change:accessible-name",
};

// How often the registration is checked for being still wanted.
constexpr guint kSweepSeconds = 2;
// How long a refused registration is not tried again.
constexpr std::chrono::seconds kRetryAfter{10};

void on_event(AtspiEvent* event, void* self) {
  AtspiAccessible* source = event->source;
  if (source != nullptr && event->type != nullptr) {
    const AtspiObject& object = source->parent;
    const char* bus = object.app != nullptr ? object.app->bus_name : nullptr;
    if (bus != nullptr && object.path != nullptr) {
      static_cast<AtspiFrameEvents*>(self)->received(event->type, {bus, object.path});
    }
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean on_sweep(gpointer self) {
  return static_cast<AtspiFrameEvents*>(self)->sweep() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

struct AtspiFrameEvents::Listener {
  AtspiEventListener* listener = nullptr;
  // The types registered so far (a refusal stops at the first).
  std::size_t registered = 0;
};

bool AtspiFrameEvents::listen() {
  if (listener_ != nullptr) return true;
  const Clock::time_point now = Clock::now();
  if (now < retry_after_) return false;
  listener_ = new Listener{atspi_event_listener_new(&on_event, this, nullptr)};
  bool all = listener_->listener != nullptr;
  for (const char* type : kEvents) {
    if (!all) break;
    GError* error = nullptr;
    all = atspi_event_listener_register(listener_->listener, type, &error);
    if (error != nullptr) {
      all = false;
      g_error_free(error);
    }
    if (all) ++listener_->registered;
  }
  if (!all) {
    stop();
    retry_after_ = now + kRetryAfter;
    return false;
  }
  // On the worker's context (its thread default), like libatspi's
  // connection.
  timer_ = g_timeout_source_new_seconds(kSweepSeconds);
  g_source_set_callback(timer_, &on_sweep, this, nullptr);
  g_source_attach(timer_, g_main_context_get_thread_default());
  return true;
}

void AtspiFrameEvents::stop() {
  if (timer_ != nullptr) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
  if (listener_ == nullptr) return;
  Listener* listener = listener_;
  listener_ = nullptr;
  if (listener->listener != nullptr) {
    for (std::size_t i = 0; i < listener->registered; ++i) {
      atspi_event_listener_deregister(listener->listener, kEvents[i], nullptr);
    }
    g_object_unref(listener->listener);
  }
  delete listener;
}

bool AtspiFrameEvents::sweep() {
  if (still_wanted_()) return true;
  // The timer ends by its callback's answer: only the listener goes here.
  GSource* timer = timer_;
  timer_ = nullptr;
  stop();
  g_source_unref(timer);
  return false;
}

}  // namespace dirudo::platform::linux_backend
