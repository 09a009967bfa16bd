/*
 * Remembers the latest request for each element's rectangle, so that a read for one element can
 * take along others of the same app. Both note() and companions() first drop entries that have
 * grown too old, so no separate clean-up is needed.
 */
#include "platform/linux/accessibility/atspi_extents_askers.hpp"

#include <algorithm>
#include <utility>

namespace dirudo::platform::linux_backend {

void ExtentsAskers::note(Asked asked) {
  std::vector<Asked> forgotten;
  {
    std::lock_guard lock(mutex_);
    // Moved to a vector that outlives the lock, so the element references are released after
    // mutex_ is free; companions() declares its own before the lock for the same reason.
    forgotten = take_forgotten(asked.at);
    const std::string key = asked.key;
    asked_.insert_or_assign(key, std::move(asked));
  }
}

std::vector<AxElementRef> ExtentsAskers::companions(
    const std::string& app, bool window_relative, const std::string& except,
    Clock::time_point now, const std::function<bool(const std::string&)>& wanted) {
  std::vector<Asked> forgotten;
  std::vector<const Asked*> found;
  std::vector<AxElementRef> out;
  std::lock_guard lock(mutex_);
  forgotten = take_forgotten(now);
  for (const auto& [key, asked] : asked_) {
    if (key == except || asked.app != app || asked.window_relative != window_relative) continue;
    // Runs with mutex_ held, so wanted must not call back into this object.
    if (wanted(key)) found.push_back(&asked);
  }
  std::sort(found.begin(), found.end(), [](const Asked* a, const Asked* b) { return a->at > b->at; });
  // Of 40 matches, the 32 asked for most recently stay.
  if (found.size() > kMostCompanions) found.resize(kMostCompanions);
  out.reserve(found.size());
  for (const Asked* a : found) out.push_back(a->element);
  return out;
}

std::size_t ExtentsAskers::size() const {
  std::lock_guard lock(mutex_);
  return asked_.size();
}

std::vector<ExtentsAskers::Asked> ExtentsAskers::take_forgotten(Clock::time_point now) {
  std::vector<Asked> forgotten;
  for (auto it = asked_.begin(); it != asked_.end();) {
    // An entry exactly 1000 ms old is still kept.
    if (now - it->second.at > kForgetAfter) {
      forgotten.push_back(std::move(it->second));
      it = asked_.erase(it);
    } else {
      ++it;
    }
  }
  return forgotten;
}

}  // namespace dirudo::platform::linux_backend
