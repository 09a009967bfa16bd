// What a process or a window is, from names and titles alone: the tables that
// map a bundle identifier to a browser or a conferencing app, the owner name
// under which an app's windows are listed, and the title rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dirudo::detection {

// The owner name under which the Zoom app lists its windows.
inline constexpr std::string_view kZoomWindowOwner = "zoom.us";
// The web host of Google Meet; a browser title naming it shows a meeting.
inline constexpr std::string_view kGoogleMeetHost = "meet.google.com";

enum class BundleKind : std::uint8_t { NotMeetingApp, Browser, NativeApp };

struct BundleClass {
  BundleKind kind = BundleKind::NotMeetingApp;
  // The browser name ("Google Chrome") or the app display name ("Zoom");
  // empty for a process that is not a meeting app.
  std::string name;

  friend bool operator==(const BundleClass&, const BundleClass&) = default;
};

// The meeting-app whitelist: letter case is significant, as the identifier
// is read. The detector asks this before reading anything else of a process.
bool is_meeting_app_bundle(std::string_view bundle_id);

// Not a meeting app unless whitelisted; then a browser with its name, or a
// native app with its display name.
BundleClass classify_bundle_id(std::string_view bundle_id);

// The owner name under which the windows of the app `app` (a display name)
// are searched; unknown apps are searched under their own name.
std::string window_owner_for_app(std::string_view app);

// A screen shown before the meeting proper: joining, waiting room, choice of
// meeting.
bool is_prejoin_title(std::string_view title);

// A browser window showing Google Meet; letter case is significant.
bool is_google_meet_title(std::string_view title);

}  // namespace dirudo::detection
