// Interest in some of the apps' events, held while it is wanted. Apps send
// only the events someone registered for, and every app on the desktop
// sends each one it has, so an interest registers its event types when
// first needed, asks every couple of seconds whether it is still wanted,
// and drops them once it is not: an idle desktop sends nothing.
//
// The registry keeps one registration per event type for this process: a
// deregistration drops every registration of ours that it covers, whoever
// made it. So all interests go through one process-wide table that
// registers a type for the first interest in it and deregisters it after
// the last; and every type is narrow (never a whole class such as
// "object:property-change" beside "object:property-change:accessible-name"),
// so that no type covers another's.
//
// Everything here runs on the AT-SPI worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

typedef struct _GSource GSource;

namespace dirudo::platform::linux_backend {

class AtspiEventSubscription {
 public:
  using Clock = std::chrono::steady_clock;
  // What an event says: its type ("window:create") and its source, whose
  // bus name and path may each be missing (null).
  using Handler = std::function<void(const char* type, const char* bus, const char* path)>;
  // Asked every couple of seconds while registered; false ends the
  // registration.
  using StillWanted = std::function<bool()>;

  // `types` are string literals.
  AtspiEventSubscription(std::vector<const char*> types, Handler handler, StillWanted still_wanted);
  ~AtspiEventSubscription() { stop(); }
  AtspiEventSubscription(const AtspiEventSubscription&) = delete;
  AtspiEventSubscription& operator=(const AtspiEventSubscription&) = delete;

  // Registers the types unless they are; whether they are now. After a
  // refusal it is not tried again for a while: the registry may be stuck.
  bool listen();
  void stop();
  bool listening() const { return id_.has_value(); }

  // The timer's callback.
  bool check_still_wanted();

 private:
  const std::vector<const char*> types_;
  const StillWanted still_wanted_;
  std::optional<std::uint64_t> id_;  // while registered
  GSource* timer_ = nullptr;         // while registered
  Clock::time_point retry_after_{};
  // Shared with the process-wide table, which may deliver an event while
  // this one is being dropped.
  const std::shared_ptr<const Handler> handler_;
};

}  // namespace dirudo::platform::linux_backend
