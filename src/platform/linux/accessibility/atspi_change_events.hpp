// The apps' events that tell the tree cache what changed. Apps only send an
// event someone has registered for, so the listeners are registered while
// scans read the cache, and dropped once nobody has read it for a while:
// every app on the desktop sends its changes to a registered listener.
// Everything here runs on the AT-SPI worker.
#pragma once

#include "platform/linux/accessibility/atspi_event_subscription.hpp"
#include "platform/linux/accessibility/atspi_tree_cache.hpp"

namespace dirudo::platform::linux_backend {

class AtspiChangeEvents {
 public:
  explicit AtspiChangeEvents(AtspiTreeCache& cache);
  AtspiChangeEvents(const AtspiChangeEvents&) = delete;
  AtspiChangeEvents& operator=(const AtspiChangeEvents&) = delete;

  // Registers the listeners unless they are; whether the cache may be
  // filled (every registration was accepted). After a refusal it is not
  // tried again for a while: the registry may be stuck. Also starts the timer that
  // forgets unused entries and, once the cache is empty, unregisters.
  bool listen();
  bool listening() const { return subscription_.listening(); }

 private:
  void changed(const char* event_type, const std::string& key);
  // Whether the events are still wanted (the cache holds something).
  bool sweep();

  AtspiTreeCache& cache_;
  AtspiEventSubscription subscription_;
};

}  // namespace dirudo::platform::linux_backend
