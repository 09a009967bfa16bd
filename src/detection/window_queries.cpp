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

// A text field as it counts: an Ok value that is UTF-8, up to its first NUL
// (as a C string converted from it would end).
std::optional<std::string_view> text_view(const platform::Field<std::string>& field) {
  if (!field.is_ok()) return std::nullopt;
  const std::string_view text = field.value;
  // Nearly every name is ASCII without a NUL, which is UTF-8 as it stands.
  const auto plain = [](char c) { return c != '\0' && (static_cast<unsigned char>(c) & 0x80) == 0; };
  if (std::all_of(text.begin(), text.end(), plain)) return text;
  if (!support::is_valid_utf8(text)) return std::nullopt;
  return text.substr(0, text.find('\0'));
}

// An absent owner name compares as empty text.
bool owner_matches(const RawWindow& w, std::string_view lowered_query) {
  return lowered_contains(text_view(w.owner_name).value_or(std::string_view()), lowered_query);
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
  const std::optional<std::string_view> text = text_view(field);
  if (!text) return std::nullopt;
  return std::string(*text);
}

double window_area(const RawWindow& w) {
  return number_or_zero(w.width) * number_or_zero(w.height);
}

std::optional<MeetingWindow> find_meeting_window(platform::Platform& platform,
                                                 std::string_view owner) {
  const auto list = platform.windows().copy_window_list(WindowListOption::OnScreenOnly);
  if (!list || list->empty()) return std::nullopt;
  // Reused from pass to pass: once warmed up, the query allocates nothing.
  thread_local std::string query;
  to_lower(owner, query);
  double best_area = 0.0;
  const RawWindow* best = nullptr;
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
    best = &w;
    best_area = area;
  }
  if (best == nullptr) return std::nullopt;
  const std::string_view title = text_view(best->name).value_or(std::string_view());
  return MeetingWindow{best->number.value, std::string(title.empty() ? kUntitledWindow : title)};
}

bool find_browser_meeting_title(platform::Platform& platform, std::string_view browser_name,
                                std::string& title) {
  const auto list = platform.windows().copy_window_list(WindowListOption::All);
  if (!list) return false;
  // Reused from pass to pass: once warmed up, the query allocates nothing.
  thread_local std::vector<std::int32_t> capturing;
  thread_local std::string query;
  pids_running_input(platform, capturing);
  to_lower(browser_name, query);
  for (const RawWindow& w : *list) {
    if (window_layer(w) != 0) continue;
    if (!owner_matches(w, query)) continue;
    const std::int32_t pid = window_owner_pid(w);
    if (pid == 0 || std::find(capturing.begin(), capturing.end(), pid) == capturing.end()) continue;
    const std::optional<std::string_view> name = text_view(w.name);
    if (name && !name->empty()) {
      title.assign(*name);
      return true;
    }
  }
  return false;
}

std::optional<std::string> find_browser_meeting_title(platform::Platform& platform,
                                                      std::string_view browser_name) {
  std::string title;
  if (!find_browser_meeting_title(platform, browser_name, title)) return std::nullopt;
  return title;
}

bool window_exists(platform::Platform& platform, std::int32_t number) {
  const auto list = platform.windows().copy_window_list(WindowListOption::All);
  if (!list) return false;
  return std::any_of(list->begin(), list->end(), [number](const RawWindow& w) {
    return w.number.is_ok() && w.number.value == number;
  });
}

}  // namespace dirudo::detection
