/*
 * Shares one libatspi listener among all subscriptions of the process. listen() enters a
 * subscription's types in the table, which counts users per type and talks to the registry only
 * for the first and the last of them. Events come in through on_event(), and the table passes them
 * to the handlers whose types hold them. A timer on the worker's context asks each subscription
 * whether it is still wanted and takes it out of the table when it is not. The table has no lock,
 * so it must stay on one thread.
 */
#include "platform/linux/accessibility/atspi_event_subscription.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace dirudo::platform::linux_backend {

namespace {

using Handler = AtspiEventSubscription::Handler;

// How often a registration is checked for being still wanted.
constexpr guint kCheckSeconds = 2;
// How long a refused registration is not tried again.
constexpr std::chrono::seconds kRetryAfter{10};

// Whether events of `event_type` are among those of the registered `type`
// ("window:" holds "window:create", "object:children-changed" holds
// "object:children-changed:add").
bool holds(std::string_view type, std::string_view event_type) {
  // The character after the prefix must end a whole segment: "object:text-changed" holds
  // "object:text-changed:insert", but "object:text" does not, since a '-' follows it there.
  if (!event_type.starts_with(type)) return false;
  return type.ends_with(':') || event_type.size() == type.size() || event_type[type.size()] == ':';
}

void on_event(AtspiEvent* event, void* table);

// The process's registrations: one listener, each type registered once
// however many interests ask for it.
class EventTable {
 public:
  std::optional<std::uint64_t> add(const std::vector<const char*>& types,
                                   std::shared_ptr<const Handler> handler) {
    if (listener_ == nullptr) listener_ = atspi_event_listener_new(&on_event, this, nullptr);
    if (listener_ == nullptr) return std::nullopt;
    // All types or none: if the third of three is refused, taken is 2 and the first two are
    // released again, so a failed add leaves the counts as they were.
    std::size_t taken = 0;
    while (taken < types.size() && acquire(types[taken])) ++taken;
    if (taken < types.size()) {
      while (taken > 0) release(types[--taken]);
      return std::nullopt;
    }
    const std::uint64_t id = next_id_++;
    interests_.push_back({id, types, std::move(handler)});
    return id;
  }

  // An unknown id is ignored.
  void remove(std::uint64_t id) {
    const auto it = std::find_if(interests_.begin(), interests_.end(),
                                 [&](const Interest& interest) { return interest.id == id; });
    if (it == interests_.end()) return;
    for (const char* type : it->types) release(type);
    interests_.erase(it);
  }

  void deliver(const char* type, const char* bus, const char* path) {
    // A handler may drop an interest: those to tell are picked first.
    std::vector<std::shared_ptr<const Handler>> to_tell;
    for (const Interest& interest : interests_) {
      if (std::any_of(interest.types.begin(), interest.types.end(),
                      [&](const char* wanted) { return holds(wanted, type); })) {
        to_tell.push_back(interest.handler);
      }
    }
    for (const auto& handler : to_tell) (*handler)(type, bus, path);
  }

 private:
  struct Interest {
    std::uint64_t id;
    std::vector<const char*> types;
    std::shared_ptr<const Handler> handler;
  };

  // Counts one more user of the type. Two interests in "window:create" register it once and bring
  // the count to 2; the first release leaves 1 and keeps the registration, the second reaches 0
  // and deregisters.
  bool acquire(const char* type) {
    const auto [it, fresh] = counts_.try_emplace(type, 0);
    if (fresh) {
      GError* error = nullptr;
      bool registered = atspi_event_listener_register(listener_, type, &error);
      // An error counts as a refusal even if the call returned true.
      if (error != nullptr) {
        registered = false;
        g_error_free(error);
      }
      if (!registered) {
        // Without this the type would look registered, and the next acquire would count it without
        // asking the registry.
        counts_.erase(it);
        return false;
      }
    }
    ++it->second;
    return true;
  }

  void release(const char* type) {
    const auto it = counts_.find(type);
    if (it == counts_.end() || --it->second > 0) return;
    atspi_event_listener_deregister(listener_, type, nullptr);
    counts_.erase(it);
  }

  AtspiEventListener* listener_ = nullptr;
  std::map<std::string, int, std::less<>> counts_;
  std::vector<Interest> interests_;
  std::uint64_t next_id_ = 1;
};

// The worker's, for as long as the process runs (as libatspi's connection).
EventTable& table() {
  // Never deleted, so it still exists for subscriptions destroyed while the process exits.
  static EventTable* const instance = new EventTable;
  return *instance;
}

void on_event(AtspiEvent* event, void* table) {
  AtspiAccessible* source = event->source;
  if (source != nullptr && event->type != nullptr) {
    // This parent is the AtspiObject base that the accessible is built on, holding its app and
    // path, not its parent in the tree.
    const AtspiObject& object = source->parent;
    const char* bus = object.app != nullptr ? object.app->bus_name : nullptr;
    static_cast<EventTable*>(table)->deliver(event->type, bus, object.path);
  }
  // The callback owns the event, so it is freed even when nothing was delivered.
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

gboolean on_check(gpointer self) {
  return static_cast<AtspiEventSubscription*>(self)->check_still_wanted() ? G_SOURCE_CONTINUE
                                                                          : G_SOURCE_REMOVE;
}

}  // namespace

AtspiEventSubscription::AtspiEventSubscription(std::vector<const char*> types, Handler handler,
                                               StillWanted still_wanted)
    : types_(std::move(types)),
      still_wanted_(std::move(still_wanted)),
      handler_(std::make_shared<const Handler>(std::move(handler))) {}

bool AtspiEventSubscription::listen() {
  if (id_) return true;
  const Clock::time_point now = Clock::now();
  // After a refusal at second 0, calls before second 10 return here without reaching the registry.
  // The initial value lies at the clock's epoch, so a first call is not held back.
  if (now < retry_after_) return false;
  id_ = table().add(types_, handler_);
  if (!id_) {
    retry_after_ = now + kRetryAfter;
    return false;
  }
  // On the worker's context (its thread default), like libatspi's
  // connection.
  timer_ = g_timeout_source_new_seconds(kCheckSeconds);
  // The source holds a bare pointer to this object, so it has to be destroyed before the object
  // goes; the destructor does that through stop().
  g_source_set_callback(timer_, &on_check, this, nullptr);
  g_source_attach(timer_, g_main_context_get_thread_default());
  return true;
}

void AtspiEventSubscription::stop() {
  if (timer_ != nullptr) {
    // Destroying detaches the source from its context; the unref then gives up the reference held
    // since its creation. May be called again at no cost, as both members are cleared.
    g_source_destroy(timer_);
    g_source_unref(timer_);
    timer_ = nullptr;
  }
  if (!id_) return;
  const std::uint64_t id = *id_;
  id_.reset();
  table().remove(id);
}

bool AtspiEventSubscription::check_still_wanted() {
  if (still_wanted_()) return true;
  // The timer ends by its callback's answer: only the registration goes here.
  GSource* timer = timer_;
  // With timer_ null, stop() leaves the source alone while its callback is running, and on_check()
  // ends it by returning G_SOURCE_REMOVE.
  timer_ = nullptr;
  stop();
  g_source_unref(timer);
  return false;
}

}  // namespace dirudo::platform::linux_backend
