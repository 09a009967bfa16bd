/*
 * Keeps one entry per element in a map under one mutex, each value beside the time it was read.
 * Lookups compare that time with the limits and hand out copies, so nothing points into the map
 * once the lock is gone. Stores create entries, while change events empty a single slot and leave
 * the rest of the entry usable. Lookups and stores also stamp the entry's last use, which sweep
 * goes by. Times come from the caller; no clock is read here.
 */
#include "platform/linux/accessibility/atspi_tree_cache.hpp"

#include <utility>

namespace dirudo::platform::linux_backend {

namespace {

// An age equal to the limit is already too old: with 250 ms, a value read at 0 is served at 249 ms
// and not at 250.
template <class T, class Slot>
std::optional<T> fresh(const Slot& slot, AtspiTreeCache::Clock::time_point now,
                       AtspiTreeCache::Clock::duration age) {
  if (!slot.value || now - slot.read_at >= age) return std::nullopt;
  return slot.value;
}

}  // namespace

// A null part becomes empty, so key(nullptr, "/a") is " /a", which split_key turns down.
std::string AtspiTreeCache::key(const char* bus_name, const char* path) {
  std::string out = bus_name != nullptr ? bus_name : "";
  // Neither a bus name nor an object path holds a space.
  out += ' ';
  if (path != nullptr) out += path;
  return out;
}

// The parts are views into the caller's string, which must outlive them.
std::optional<AtspiTreeCache::KeyParts> AtspiTreeCache::split_key(std::string_view key) {
  const std::size_t space = key.find(' ');
  if (space == std::string_view::npos || space == 0 || space + 1 == key.size()) return std::nullopt;
  return KeyParts{key.substr(0, space), key.substr(space + 1)};
}

// Call with mutex_ held, and drop the pointer before unlocking: another thread may erase the
// entry. The stamp is set even when the value asked for turns out stale or absent, so the entry
// survives until it is read again.
AtspiTreeCache::Entry* AtspiTreeCache::use(const std::string& key, Clock::time_point now) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  it->second.used_at = now;
  return &it->second;
}

std::optional<Field<std::string>> AtspiTreeCache::text(const std::string& key, Text which,
                                                       Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Entry* e = use(key, now);
  if (e == nullptr) return std::nullopt;
  return fresh<Field<std::string>>(e->texts[static_cast<std::size_t>(which)], now,
                                   which == Text::Role ? limits_.role_max_age
                                                       : limits_.text_max_age);
}

std::optional<std::vector<AxElementRef>> AtspiTreeCache::children(const std::string& key,
                                                                  Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Entry* e = use(key, now);
  // Two clocks run on a list. With the default limits, one read at 0 s is served here until 10 s,
  // then only by children_to_check; a check confirmed at 10 s serves it here until 20 s.
  if (e == nullptr || now - e->children_checked_at >= limits_.children_check_after) {
    return std::nullopt;
  }
  return fresh<std::vector<AxElementRef>>(e->children, now, limits_.children_max_age);
}

std::optional<std::vector<AxElementRef>> AtspiTreeCache::children_to_check(
    const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Entry* e = use(key, now);
  if (e == nullptr) return std::nullopt;
  return fresh<std::vector<AxElementRef>>(e->children, now, limits_.children_max_age);
}

void AtspiTreeCache::children_checked(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // Only the check time moves. read_at stays, so repeated confirmations cannot carry a list past
  // children_max_age.
  if (it != entries_.end() && it->second.children.value) it->second.children_checked_at = now;
}

std::vector<std::string> AtspiTreeCache::lists_due_with(const std::string& key,
                                                        Clock::time_point now,
                                                        Clock::duration within,
                                                        Clock::duration recent,
                                                        std::size_t most) const {
  std::vector<std::string> due;
  const std::optional<KeyParts> parts = split_key(key);
  if (!parts) return due;
  std::lock_guard lock(mutex_);
  // The entries are read without use(), so being picked for a batch does not keep an element from
  // being swept. The map has no set order, so which lists make it under `most` is not fixed.
  for (const auto& [other, e] : entries_) {
    if (due.size() >= most) break;
    if (other == key) continue;
    if (const auto of = split_key(other); !of || of->bus_name != parts->bus_name) continue;
    if (!e.children.value || now - e.children.read_at >= limits_.children_max_age) continue;
    if (now - e.used_at > recent) continue;
    // With a 10 s check interval and `within` at 2 s, a list checked 8 s ago is due (8 + 2 is not
    // below 10); one checked 7 s ago is not.
    if (now - e.children_checked_at + within < limits_.children_check_after) continue;
    due.push_back(other);
  }
  return due;
}

std::optional<AtspiExtents> AtspiTreeCache::extents(const std::string& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Entry* e = use(key, now);
  if (e == nullptr) return std::nullopt;
  return fresh<AtspiExtents>(e->extents, now, limits_.extents_reuse);
}

bool AtspiTreeCache::extents_stale_at(const std::string& key, Clock::time_point when) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An unknown key counts as stale, as does an entry without a rectangle.
  return it == entries_.end() || !fresh<AtspiExtents>(it->second.extents, when, limits_.extents_reuse);
}

void AtspiTreeCache::store_text(const std::string& key, Text which,
                                const Field<std::string>& value, Clock::time_point now) {
  // A failed read leaves an earlier value in place and neither creates nor stamps an entry.
  if (value.status == ReadStatus::Unreadable) return;
  std::lock_guard lock(mutex_);
  Entry& e = entries_[key];
  e.used_at = now;
  e.texts[static_cast<std::size_t>(which)] = {value, now};
}

void AtspiTreeCache::store_children(const std::string& key, std::vector<AxElementRef> children,
                                    Clock::time_point now) {
  // Declared before the lock, so it is destroyed after it: the old element references are released
  // without mutex_ held.
  std::optional<std::vector<AxElementRef>> old;
  std::lock_guard lock(mutex_);
  Entry& e = entries_[key];
  e.used_at = now;
  old = std::exchange(e.children.value, std::move(children));
  e.children.read_at = now;
  // A full read counts as a check too, or the new list could be due for one at once.
  e.children_checked_at = now;
}

void AtspiTreeCache::store_extents(const std::string& key, AtspiExtents extents,
                                   Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Entry& e = entries_[key];
  e.used_at = now;
  e.extents = {extents, now};
}

void AtspiTreeCache::children_changed(const std::string& key) {
  std::optional<std::vector<AxElementRef>> old;  // released after the unlock
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it != entries_.end()) old = std::exchange(it->second.children.value, std::nullopt);
}

void AtspiTreeCache::text_changed(const std::string& key, Text which) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // The entry stays, and the next text() for this slot misses.
  if (it != entries_.end()) it->second.texts[static_cast<std::size_t>(which)].value.reset();
}

void AtspiTreeCache::forget(const std::string& key) {
  std::optional<Entry> old;
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  old = std::move(it->second);
  entries_.erase(it);
}

bool AtspiTreeCache::sweep(Clock::time_point now) {
  // Collects the entries so that their contents, too, are destroyed after the unlock.
  std::vector<Entry> dropped;
  std::lock_guard lock(mutex_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->second.used_at >= limits_.unused_drop) {
      dropped.push_back(std::move(it->second));
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  return !entries_.empty();
}

void AtspiTreeCache::clear() {
  std::unordered_map<std::string, Entry> old;
  std::lock_guard lock(mutex_);
  old.swap(entries_);
}

std::size_t AtspiTreeCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void AtspiTreeCache::set_limits(Limits limits) {
  std::lock_guard lock(mutex_);
  // Ages are worked out at lookup, so new limits apply to values already held.
  limits_ = limits;
}

}  // namespace dirudo::platform::linux_backend
