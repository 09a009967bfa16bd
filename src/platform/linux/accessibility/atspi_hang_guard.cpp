/*
 * Holds an entry only for an app whose last reported outcome was a timeout; an answer erases it,
 * so the next timeout starts again from the first cool-off.
 */
#include "platform/linux/accessibility/atspi_hang_guard.hpp"

#include <algorithm>

namespace dirudo::platform::linux_backend {

bool AtspiHangGuard::allows(const std::string& app, Clock::time_point now) const {
  const auto it = hung_.find(app);
  return it == hung_.end() || now >= it->second.refuse_until;
}

void AtspiHangGuard::answered(const std::string& app) { hung_.erase(app); }

void AtspiHangGuard::timed_out(const std::string& app, Clock::time_point now) {
  auto [it, fresh] = hung_.try_emplace(app, Hung{now, kFirstCoolOff});
  // A third timeout in a row doubles 2000 ms to 4000.
  if (!fresh) it->second.cool_off = std::min(it->second.cool_off * 2, kLongestCoolOff);
  it->second.refuse_until = now + it->second.cool_off;
}

}  // namespace dirudo::platform::linux_backend
