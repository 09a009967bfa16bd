#include "detection/window_queries.hpp"

#include <algorithm>
#include <vector>

#include "detection/detector.hpp"
#include "detection/text.hpp"
#include "support/utf8.hpp"

namespace dirudo::detection {

namespace {

using platform::RawWindow;
using platform::WindowListOption;

double number_or_zero(const platform::Field<double>& f) { return f.is_ok() ? f.value : 0.0; }

// An absent owner name compares as empty text.
bool owner_matches(const RawWindow& w, std::string_view lowered_query) {
  const std::optional<std::string> owner = window_text(w.owner_name);
  const std::string lowered = owner ? to_lower(*owner) : std::string();
  return lowered.find(lowered_query) != std::string::npos;
}

}  // namespace

std::int32_t window_layer(const RawWindow& w) { return w.layer.is_ok() ? w.layer.value : 0; }

std::int32_t window_owner_pid(const RawWindow& w) {
  return w.owner_pid.is_ok() ? w.owner_pid.value : 0;
}

std::optional<std::int32_t> window_number(const RawWindow& w) {
  if (!w.number.is_ok()) return std::nullopt;
  return w.number.value;
}

std::optional<std::string> window_text(const platform::Field<std::string>& field) {
  if (!field.is_ok()) return std::nullopt;
  if (!support::is_valid_utf8(field.value)) return std::nullopt;
  // The text ends at its first NUL, as a C string converted from it would.
  const std::size_t end = field.value.find('\0');
  return end == std::string::npos ? field.value : field.value.substr(0, end);
}

double window_area(const RawWindow& w) {
  return number_or_zero(w.width) * number_or_zero(w.height);
}

std::optional<MeetingWindow> find_meeting_window(platform::Platform& platform,
                                                 std::string_view owner) {
  const auto list = platform.windows().copy_window_list(WindowListOption::OnScreenOnly);
  if (!list || list->empty()) return std::nullopt;
  const std::string query = to_lower(owner);
  double best_area = 0.0;
  std::optional<MeetingWindow> best;
  for (const RawWindow& w : *list) {
    if (window_layer(w) != 0) continue;
    if (!owner_matches(w, query)) continue;
    const double area = window_area(w);
    // Strictly larger only: on a tie the earlier window stays. Written as
    // "not at least" and "not larger" so that a NaN area (a side that read
    // as NaN) is refused instead of winning every comparison.
    if (!(area >= kMinMeetingWindowArea) || !(area > best_area)) continue;
    const std::optional<std::int32_t> number = window_number(w);
    if (!number || *number == 0) continue;
    std::optional<std::string> title = window_text(w.name);
    if (!title || title->empty()) title = std::string(kUntitledWindow);
    best = MeetingWindow{*number, std::move(*title)};
    best_area = area;
  }
  return best;
}

std::optional<std::string> find_browser_meeting_title(platform::Platform& platform,
                                                      std::string_view browser_name) {
  const auto list = platform.windows().copy_window_list(WindowListOption::All);
  if (!list) return std::nullopt;
  const std::vector<std::int32_t> capturing = pids_running_input(platform);
  const std::string query = to_lower(browser_name);
  for (const RawWindow& w : *list) {
    if (window_layer(w) != 0) continue;
    if (!owner_matches(w, query)) continue;
    const std::int32_t pid = window_owner_pid(w);
    if (pid == 0 || std::find(capturing.begin(), capturing.end(), pid) == capturing.end()) continue;
    std::optional<std::string> title = window_text(w.name);
    if (title && !title->empty()) return title;
  }
  return std::nullopt;
}

bool window_exists(platform::Platform& platform, std::int32_t number) {
  const auto list = platform.windows().copy_window_list(WindowListOption::All);
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [number](const RawWindow& w) {
    return w.number.is_ok() && w.number.value == number;
  });
}

}  // namespace dirudo::detection
