/*
 * Turns the apps' events into updates of the tree cache. The subscription calls back in two ways:
 * an event goes to changed(), which tells the cache by element key what no longer holds, and the
 * periodic check goes to sweep(), whose answer decides whether the registration goes on. The cache
 * is emptied whenever listening is refused or ends through sweep().
 */
#include "platform/linux/accessibility/atspi_change_events.hpp"

#include <atspi/atspi.h>

#include <cstring>
#include <vector>

namespace dirudo::platform::linux_backend {

namespace {

using Text = AtspiTreeCache::Text;

// The events that change what the cache holds (children-changed with its
// details, such as "object:children-changed:add").
const std::vector<const char*> kEvents = {
    "object:children-changed",
    "object:text-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-description",
    "object:property-change:accessible-role",
};

bool starts_with(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

// Both callbacks capture this and the cache is held by reference, so the cache must outlive this
// object.
AtspiChangeEvents::AtspiChangeEvents(AtspiTreeCache& cache)
    : cache_(cache),
      subscription_(
          kEvents,
          [this](const char* type, const char* bus, const char* path) {
            changed(type, AtspiTreeCache::key(bus, path));
          },
          [this] { return sweep(); }) {}

bool AtspiChangeEvents::listen() {
  if (subscription_.listen()) return true;
  // Without the events nothing kept can be trusted.
  cache_.clear();
  return false;
}

// Matching by prefix lets "object:children-changed:add" and a bare "object:children-changed" take
// the same branch. A type that fits no branch changes nothing.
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
  // Without the events nothing kept can be trusted.
  cache_.clear();
  return false;
}

}  // namespace dirudo::platform::linux_backend
