// The handler list and the delivery of events. Delivery is a synchronous
// call of every handler, in registration order, on the producing thread.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/event.hpp"
#include "support/breakable_lock.hpp"

namespace dirudo {

using Handler = std::function<void(const Event&)>;

class HandlerList {
 public:
  // The handler receives every event whose delivery begins after this
  // returns. Safe to call from inside a handler.
  void on(Handler handler);

  // Calls every handler with `event`, in registration order, on this thread.
  // A handler that throws an ordinary exception does not stop the delivery.
  void emit(const Event& event) const;

  void clear_unguarded() { list_.unguarded().reset(); }

 private:
  // Copy-on-write: delivery runs over the list as it was when it began and
  // holds the lock only to copy one pointer. A handler may therefore register
  // another handler (or call anything that does) without waiting on itself.
  using List = std::vector<std::shared_ptr<const Handler>>;
  support::SharedGuarded<std::shared_ptr<const List>> list_;
};

}  // namespace dirudo
