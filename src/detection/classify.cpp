#include "detection/classify.hpp"

#include <array>
#include <utility>

#include "detection/text.hpp"

namespace dirudo::detection {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// Matched as read: "com.apple.facetime" is not FaceTime.
constexpr std::array<std::string_view, 11> kMeetingAppBundles = {
    "com.microsoft.teams2",       "com.microsoft.teams",       "us.zoom.xos",
    "com.cisco.webexmeetingsapp", "com.apple.FaceTime",        "com.tinyspeck.slackmacgap",
    "com.hnc.Discord",            "com.google.chrome",         "com.apple.Safari",
    "org.mozilla.firefox",        "com.microsoft.edgemac",
};

// Every whitelisted text starts with one of these. A detection pass asks
// about hundreds of processes, nearly all of them outside the whitelist: the
// heads are looked for first, and the whole texts only where a head occurs.
constexpr std::array<std::string_view, 3> kMeetingAppBundleHeads = {"com.", "us.", "org."};

constexpr bool every_bundle_has_a_head() {
  for (const auto bundle : kMeetingAppBundles) {
    bool found = false;
    for (const auto head : kMeetingAppBundleHeads) found = found || bundle.starts_with(head);
    if (!found) return false;
  }
  return true;
}
constexpr bool every_bundle_is_longer_than_a_head() {
  for (const auto bundle : kMeetingAppBundles) {
    if (bundle.size() <= 4) return false;
  }
  return true;
}
static_assert(every_bundle_has_a_head());
static_assert(every_bundle_is_longer_than_a_head());

// The tables below are matched on lowercased text, first row first.
constexpr std::array<std::string_view, 4> kBrowserBundles = {
    "com.google.chrome", "com.apple.safari", "org.mozilla.firefox", "com.microsoft.edgemac"};

constexpr std::array<Row, 4> kBrowserNames = {{
    {"com.google.chrome", "Google Chrome"},
    {"com.apple.safari", "Safari"},
    {"org.mozilla", "Firefox"},
    {"com.microsoft.edge", "Microsoft Edge"},
}};

constexpr std::array<Row, 6> kAppNames = {{
    {"com.microsoft.teams", "Microsoft Teams"},
    {"us.zoom.xos", "Zoom"},
    {"cisco.webex", "Cisco Webex"},
    {"facetime", "FaceTime"},
    {"slackmacgap", "Slack"},
    {"discord", "Discord"},
}};

constexpr std::array<Row, 8> kWindowOwners = {{
    {"teams", "Microsoft Teams"},
    {"zoom", kZoomWindowOwner},
    {"webex", "Webex"},
    {"slack", "Slack"},
    {"google meet", "Google Chrome"},
    {"chrome", "Google Chrome"},
    {"safari", "Safari"},
    {"firefox", "Firefox"},
}};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

template <std::size_t N>
std::string_view first_match(const std::array<Row, N>& rows, std::string_view lowered) {
  for (const auto& [part, value] : rows) {
    if (contains(lowered, part)) return value;
  }
  return {};
}

}  // namespace

bool is_meeting_app_bundle(std::string_view bundle_id) {
  for (const auto head : kMeetingAppBundleHeads) {
    for (auto at = bundle_id.find(head); at != std::string_view::npos;
         at = bundle_id.find(head, at + 1)) {
      const std::string_view rest = bundle_id.substr(at);
      for (const auto part : kMeetingAppBundles) {
        // The byte after the longest head tells most texts apart at once.
        if (rest.size() > 4 && rest[4] == part[4] && rest.starts_with(part)) return true;
      }
    }
  }
  return false;
}

BundleClass classify_bundle_id(std::string_view bundle_id) {
  if (!is_meeting_app_bundle(bundle_id)) return {};
  thread_local std::string lowered;  // reused: a detection pass asks this often
  to_lower(bundle_id, lowered);
  for (const auto part : kBrowserBundles) {
    if (contains(lowered, part)) {
      return {BundleKind::Browser, std::string(first_match(kBrowserNames, lowered))};
    }
  }
  // Every whitelisted identifier that is not a browser matches a row.
  return {BundleKind::NativeApp, std::string(first_match(kAppNames, lowered))};
}

std::string window_owner_for_app(std::string_view app) {
  const std::string_view owner = first_match(kWindowOwners, to_lower(app));
  return std::string(owner.empty() ? app : owner);
}

bool is_prejoin_title(std::string_view title) {
  thread_local std::string t;  // reused: a detection pass asks this often
  to_lower(title, t);
  return contains(t, "waiting room") || contains(t, "choose one meeting option") ||
         t == "joining..." || t.starts_with("joining ");
}

bool is_google_meet_title(std::string_view title) {
  return contains(title, "Google Meet") || contains(title, kGoogleMeetHost);
}

}  // namespace dirudo::detection
