#include "platform/linux/accessibility/atspi_change_events.hpp"

#include <atspi/atspi.h>

#include <cstring>

namespace dirudo::platform::linux_backend {

namespace {

using Text = AtspiTreeCache::Text;

// The events that change what the cache holds (with their details, such as
// "object:children-changed:add").
constexpr const char* kEvents[] = {"object:children-changed", "object:property-change",
                                   "object:text-changed"};

// How often unused entries are forgotten.
constexpr guint kSweepSeconds = 2;
// How long a refused registration is not tried again.
constexpr std::chrono::seconds kRetryAfter{10};

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void on_event(AtspiEvent* event, void* self) {
  AtspiAccessible* source = event->source;
  if (source != nullptr && event->type != nullptr) {
    const AtspiObject& object = source->parent;
    const char* bus = object.app != nullptr ? object.app->bus_name : nullptr;
    static_cast<AtspiChangeEvents*>(self)->changed(event->type,
                                                   AtspiTreeCache::key(bus, object.path));
  }
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean on_sweep(gpointer self) {
  return static_cast<AtspiChangeEvents*>(self)->sweep() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

struct AtspiChangeEvents::Listener {
  AtspiEventListener* listener = nullptr;
};

bool AtspiChangeEvents::listen() {
  if (listener_ != nullptr) return true;
  const auto now = AtspiTreeCache::Clock::now();
  if (now < retry_after_) return false;
  auto* listener = new Listener{atspi_event_listener_new(&on_event, this, nullptr)};
  bool all = listener->listener != nullptr;
  for (const char* type : kEvents) {
    if (!all) break;
    GError* error = nullptr;
    all = atspi_event_listener_register(listener->listener, type, &error);
    if (error != nullptr) {
      all = false;
      g_error_free(error);
    }
  }
  listener_ = listener;
  if (!all) {
    stop();
    retry_after_ = now + kRetryAfter;
    return false;
  }
  // On the worker's context (its thread default), like libatspi's
  // connection.
  GSource* timer = g_timeout_source_new_seconds(kSweepSeconds);
  g_source_set_callback(timer, &on_sweep, this, nullptr);
  g_source_attach(timer, g_main_context_get_thread_default());
  g_source_unref(timer);
  return true;
}

void AtspiChangeEvents::stop() {
  if (listener_ == nullptr) return;
  if (listener_->listener != nullptr) {
    for (const char* type : kEvents) {
      atspi_event_listener_deregister(listener_->listener, type, nullptr);
    }
    g_object_unref(listener_->listener);
  }
  delete listener_;
  listener_ = nullptr;
  // Without the events nothing kept can be trusted.
  cache_.clear();
}

void AtspiChangeEvents::changed(const char* event_type, const std::string& key) {
  if (starts_with(event_type, "object:children-changed")) {
    cache_.children_changed(key);
  } else if (starts_with(event_type, "object:text-changed")) {
    cache_.text_changed(key, Text::Value);
  } else if (starts_with(event_type, "object:property-change:accessible-name")) {
    cache_.text_changed(key, Text::Title);
  } else if (starts_with(event_type, "object:property-change:accessible-description")) {
    cache_.text_changed(key, Text::Description);
  } else if (starts_with(event_type, "object:property-change:accessible-role")) {
    cache_.text_changed(key, Text::Role);
  }
}

bool AtspiChangeEvents::sweep() {
  if (cache_.sweep(AtspiTreeCache::Clock::now())) return true;
  stop();
  return false;
}

}  // namespace dirudo::platform::linux_backend
