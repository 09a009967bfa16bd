#include "platform/linux/windows/desktop_windows.hpp"

#include <algorithm>
#include <set>

namespace dirudo::platform::linux_backend {

namespace {

// A process is a client of one display server: Chromium, GTK and Qt pick X11
// or Wayland once, at start. So a later source's window of a process an
// earlier source already lists (XWayland's clients are on the X server and
// on the compositor's list, under titles that may differ for a moment) is
// that source's window again. Without a PID nothing can be told.
using Identity = std::int32_t;

std::optional<Identity> identity_of(const RawWindow& w) {
  if (!w.owner_pid.is_ok() || w.owner_pid.value <= 0) return std::nullopt;
  return w.owner_pid.value;
}

}  // namespace

const char* window_source_name(WindowSourceKind kind) {
  switch (kind) {
    case WindowSourceKind::X11: return "x11";
    case WindowSourceKind::SwayIpc: return "sway-ipc";
    case WindowSourceKind::WlrToplevel: return "wlr-toplevel";
    case WindowSourceKind::KwinScript: return "kwin-script";
    case WindowSourceKind::AtspiFrames: return "atspi";
  }
  return "unknown";
}

DesktopWindows::DesktopWindows(std::vector<std::unique_ptr<WindowSource>> sources, ProcRoot proc)
    : sources_(std::move(sources)), owners_(std::move(proc)) {}

std::int32_t DesktopWindows::number_of(std::size_t source, const SourceWindow& window) {
  if (sources_[source]->kind() == WindowSourceKind::X11) {
    return static_cast<std::int32_t>(window.key);
  }
  const Key key{source, window.key};
  if (const auto known = numbers_.find(key); known != numbers_.end()) return known->second;
  // Past the last number (two billion windows), none is given: the window
  // is listed without one, as a window whose number cannot be read.
  if (next_number_ == 0) return 0;
  const std::int32_t number = next_number_;
  next_number_ = number == INT32_MAX ? 0 : number + 1;
  numbers_.emplace(key, number);
  keys_.emplace(number, key);
  return number;
}

std::optional<std::vector<RawWindow>> DesktopWindows::copy_window_list(WindowListOption option) {
  std::vector<std::optional<std::vector<SourceWindow>>> listed;
  listed.reserve(sources_.size());
  for (const auto& source : sources_) listed.push_back(source->list_windows());
  if (std::none_of(listed.begin(), listed.end(), [](const auto& l) { return l.has_value(); })) {
    return std::nullopt;
  }

  std::vector<RawWindow> list;
  std::set<Identity> seen;
  std::lock_guard lock(mutex_);
  std::set<Key> present;
  std::map<std::int32_t, std::size_t> source_of_process;
  for (std::size_t s = 0; s < sources_.size(); ++s) {
    if (!listed[s]) {
      // Not read this time: its windows keep their numbers.
      for (const auto& [key, number] : numbers_) {
        if (key.first == s) present.insert(key);
      }
      continue;
    }
    const AppClassKind class_kind = sources_[s]->kind() == WindowSourceKind::X11
                                        ? AppClassKind::X11Class
                                        : AppClassKind::WaylandAppId;
    std::set<Identity> from_this_source;
    for (SourceWindow& w : *listed[s]) {
      const std::optional<Identity> identity = identity_of(w.raw);
      if (identity && seen.contains(*identity)) continue;
      const std::int32_t number = number_of(s, w);
      if (sources_[s]->kind() != WindowSourceKind::X11) present.insert(Key{s, w.key});
      if (identity) {
        from_this_source.insert(*identity);
        source_of_process.emplace(*identity, s);
      }
      if (option == WindowListOption::OnScreenOnly && !w.on_screen) continue;
      RawWindow raw = std::move(w.raw);
      raw.number = number != 0 ? Field<std::int32_t>::ok(number) : Field<std::int32_t>::unreadable();
      if (raw.owner_name.status == ReadStatus::Missing) {
        raw.owner_name = owners_.lookup(raw.owner_pid, w.app_class, class_kind);
      }
      list.push_back(std::move(raw));
    }
    seen.merge(from_this_source);
  }
  source_of_process_ = std::move(source_of_process);
  // Numbers of windows gone are forgotten (never given again).
  for (auto it = numbers_.begin(); it != numbers_.end();) {
    if (present.contains(it->first)) {
      ++it;
    } else {
      keys_.erase(it->second);
      it = numbers_.erase(it);
    }
  }
  return list;
}

std::unique_ptr<WindowImage> DesktopWindows::capture_window_image(std::int32_t number) {
  if (number <= 0) return nullptr;
  if (number < kFirstNumber) {
    for (const auto& source : sources_) {
      if (source->kind() == WindowSourceKind::X11) {
        return source->capture(static_cast<std::uint64_t>(number));
      }
    }
    return nullptr;
  }
  Key key;
  {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(number);
    if (found == keys_.end()) return nullptr;
    key = found->second;
  }
  return sources_[key.first]->capture(key.second);
}

bool DesktopWindows::images_possible() {
  return std::any_of(sources_.begin(), sources_.end(),
                     [](const auto& source) { return source->images_possible(); });
}

std::optional<FramePlacement> DesktopWindows::place_frame(std::int32_t pid,
                                                         std::string_view frame_name) {
  std::size_t source = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = source_of_process_.find(pid);
    if (found == source_of_process_.end()) return std::nullopt;
    source = found->second;
  }
  return sources_[source]->place_frame(pid, frame_name);
}

std::string DesktopWindows::images_unavailable_reason() {
  for (const auto& source : sources_) {
    if (std::string reason = source->images_unavailable_reason(); !reason.empty()) return reason;
  }
  return {};
}

std::string DesktopWindows::images_unavailable_reason(std::int32_t pid) {
  std::size_t source = 0;
  {
    std::lock_guard lock(mutex_);
    const auto found = source_of_process_.find(pid);
    if (found == source_of_process_.end()) return {};
    source = found->second;
  }
  return sources_[source]->images_unavailable_reason();
}

void DesktopWindows::allow_asking_for_images() {
  for (const auto& source : sources_) source->allow_asking_for_images();
}

bool DesktopWindows::places_frames() const {
  return std::any_of(sources_.begin(), sources_.end(),
                     [](const auto& source) { return source->places_frames(); });
}

bool DesktopWindows::screen_recording_possible() {
  if (images_possible()) return true;
  return std::any_of(sources_.begin(), sources_.end(), [](const auto& source) {
    // Asked, not read: a fresh source waits (bounded) for its first list,
    // and nothing starts refreshing a list that nobody reads yet.
    return source->kind() != WindowSourceKind::X11 && source->unavailable_reason().empty();
  });
}

std::string DesktopWindows::unavailable_reason() {
  std::string reasons;
  for (const auto& source : sources_) {
    std::string reason = source->unavailable_reason();
    if (reason.empty()) return {};
    if (!reasons.empty()) reasons += "; ";
    reasons += reason;
  }
  return reasons;
}

std::vector<std::string> DesktopWindows::source_names() const {
  std::vector<std::string> names;
  for (const auto& source : sources_) names.emplace_back(window_source_name(source->kind()));
  return names;
}

}  // namespace dirudo::platform::linux_backend
