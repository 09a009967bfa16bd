#include "platform/linux/wayland/wlr_toplevel_list.hpp"

#include <algorithm>
#include <utility>

namespace dirudo::platform::linux_backend {

std::uint64_t WlrToplevelList::add() {
  const std::uint64_t key = next_key_++;
  entries_.emplace(key, Entry{});
  return key;
}

void WlrToplevelList::set_title(std::uint64_t key, std::string title) {
  if (const auto it = entries_.find(key); it != entries_.end()) {
    it->second.pending.title = Field<std::string>::ok(std::move(title));
  }
}

void WlrToplevelList::set_app_id(std::uint64_t key, std::string app_id) {
  if (const auto it = entries_.find(key); it != entries_.end()) {
    it->second.pending.app_id = Field<std::string>::ok(std::move(app_id));
  }
}

void WlrToplevelList::set_state(std::uint64_t key, std::span<const std::uint32_t> states) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  // The array lists the states that hold now; values of later versions are
  // passed over.
  Facts& facts = it->second.pending;
  facts.minimized = std::find(states.begin(), states.end(), kMinimized) != states.end();
  facts.activated = std::find(states.begin(), states.end(), kActivated) != states.end();
}

void WlrToplevelList::done(std::uint64_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  it->second.current = it->second.pending;
  changed_ = true;
}

void WlrToplevelList::closed(std::uint64_t key) {
  const auto it = entries_.find(key);
  if (it == entries_.end()) return;
  if (it->second.current) changed_ = true;
  entries_.erase(it);
}

void WlrToplevelList::clear() {
  for (const auto& [key, entry] : entries_) {
    if (entry.current) changed_ = true;
  }
  entries_.clear();
}

bool WlrToplevelList::take_changed() { return std::exchange(changed_, false); }

std::vector<SourceWindow> WlrToplevelList::windows() const {
  std::vector<SourceWindow> list;
  for (const bool activated : {true, false}) {
    for (const auto& [key, entry] : entries_) {
      if (!entry.current || entry.current->activated != activated) continue;
      SourceWindow& w = list.emplace_back();
      w.key = key;
      w.on_screen = !entry.current->minimized;
      w.app_class = entry.current->app_id;
      w.raw.name = entry.current->title;
      w.raw.layer = Field<std::int32_t>::ok(0);
    }
  }
  return list;
}

}  // namespace dirudo::platform::linux_backend
