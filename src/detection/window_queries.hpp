// The queries over the window list that the detector and the window watcher
// ask: an app's meeting window, the title of a browser window whose process
// captures audio, and whether a window still exists. Each makes its own fresh
// read of the list; nothing is cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace dirudo::detection {

// Shown as the meeting window's title when its own title is absent or empty.
inline constexpr std::string_view kUntitledWindow = "(active window)";

// Windows smaller than this (in square points), or whose area is NaN, are
// never meeting windows.
inline constexpr double kMinMeetingWindowArea = 10000.0;

struct MeetingWindow {
  std::int32_t number = 0;
  std::string title;

  friend bool operator==(const MeetingWindow&, const MeetingWindow&) = default;
};

// ---- reading one raw window ------------------------------------------------

// Only a successfully read non-zero layer sets a window apart.
std::int32_t window_layer(const platform::RawWindow& w);
// 0 when missing or unreadable.
std::int32_t window_owner_pid(const platform::RawWindow& w);
// Nothing when missing or unreadable (a 0 that reads fine is kept).
std::optional<std::int32_t> window_number(const platform::RawWindow& w);
// A text field: an Ok value of length 0 is empty text; a value that is not
// UTF-8, like a missing or unreadable one, is absent.
std::optional<std::string> window_text(const platform::Field<std::string>& field);
// width x height, each 0.0 when missing or unreadable.
double window_area(const platform::RawWindow& w);

// ---- the queries -----------------------------------------------------------

// The largest on-screen window (at least kMinMeetingWindowArea, the earlier
// one on a tie) whose owner name contains `owner`, ignoring case.
std::optional<MeetingWindow> find_meeting_window(platform::Platform& platform,
                                                 std::string_view owner);

// The title of the first titled window of the browser `browser_name` whose
// owner process captures audio input.
std::optional<std::string> find_browser_meeting_title(platform::Platform& platform,
                                                      std::string_view browser_name);
// The same, with the title written into `title` (reusing its storage); false
// when there is none.
bool find_browser_meeting_title(platform::Platform& platform, std::string_view browser_name,
                                std::string& title);

// Whether some window's number reads as `number`; false when no list comes.
bool window_exists(platform::Platform& platform, std::int32_t number);

}  // namespace dirudo::detection
