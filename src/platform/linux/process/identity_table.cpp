#include "platform/linux/process/identity_table.hpp"

#include <array>

namespace dirudo::platform::linux_backend {

namespace {

struct Row {
  std::string_view bundle_id;
  std::string_view window_owner;
  // Matched exactly, letter case included.
  std::span<const std::string_view> app_ids;   // Flatpak IDs and application.id values
  std::span<const std::string_view> binaries;  // binary, executable or first-argument names
  std::span<const std::string_view> x11_classes;
  // Beginnings of the app ids of the windows of sites installed as apps.
  std::span<const std::string_view> web_app_prefixes = {};
};


constexpr std::string_view kZoomIds[] = {"us.zoom.Zoom"};
constexpr std::string_view kZoomBinaries[] = {"zoom", "ZoomLauncher", "ZoomWebviewHost"};
constexpr std::string_view kZoomClasses[] = {"zoom", "Zoom"};

// Chromium browsers all count as Chrome: the rules know one Chromium browser.
constexpr std::string_view kChromeIds[] = {"com.google.Chrome", "org.chromium.Chromium",
                                           "com.brave.Browser", "com.vivaldi.Vivaldi"};
constexpr std::string_view kChromeBinaries[] = {
    "chrome",  "google-chrome",  "google-chrome-stable", "chromium", "chromium-browser",
    "brave",   "brave-browser",  "vivaldi-bin",          "vivaldi"};
constexpr std::string_view kChromeClasses[] = {"google-chrome", "Google-chrome", "chromium",
                                               "Chromium",      "brave-browser", "Brave-browser",
                                               "vivaldi-stable", "Vivaldi-stable"};
// Chromium and Chrome both name their web apps' windows "chrome-...".
constexpr std::string_view kChromeWebApps[] = {"chrome-", "brave-", "vivaldi-"};

constexpr std::string_view kFirefoxIds[] = {"org.mozilla.firefox"};
constexpr std::string_view kFirefoxBinaries[] = {"firefox", "firefox-esr", "firefox-bin"};
constexpr std::string_view kFirefoxClasses[] = {"firefox", "Firefox", "firefox-esr", "Navigator"};

constexpr std::string_view kEdgeIds[] = {"com.microsoft.Edge"};
constexpr std::string_view kEdgeBinaries[] = {"msedge", "microsoft-edge",
                                              "microsoft-edge-stable"};
constexpr std::string_view kEdgeClasses[] = {"microsoft-edge", "Microsoft-edge"};
constexpr std::string_view kEdgeWebApps[] = {"msedge-"};

constexpr std::string_view kTeamsIds[] = {"com.github.IsmaelMartinez.teams_for_linux",
                                          "com.microsoft.Teams"};
constexpr std::string_view kTeamsBinaries[] = {"teams-for-linux", "teams"};
constexpr std::string_view kTeamsClasses[] = {"teams-for-linux", "Teams-for-linux",
                                              "microsoft teams - preview",
                                              "Microsoft Teams - Preview"};

constexpr std::string_view kSlackIds[] = {"com.slack.Slack"};
constexpr std::string_view kSlackBinaries[] = {"slack"};
constexpr std::string_view kSlackClasses[] = {"slack", "Slack"};

constexpr std::string_view kDiscordIds[] = {"com.discordapp.Discord"};
constexpr std::string_view kDiscordBinaries[] = {"Discord", "discord"};
constexpr std::string_view kDiscordClasses[] = {"discord", "Discord"};

constexpr std::string_view kWebexIds[] = {"com.cisco.Webex"};
constexpr std::string_view kWebexBinaries[] = {"CiscoCollabHost", "webex"};
constexpr std::string_view kWebexClasses[] = {"ciscocollabhost", "CiscoCollabHost", "Webex"};

// The window owner names are those the detection rules search under for the
// app's display name.
constexpr std::array kRows = {
    Row{"us.zoom.xos", "zoom.us", kZoomIds, kZoomBinaries, kZoomClasses},
    Row{"com.google.chrome", "Google Chrome", kChromeIds, kChromeBinaries, kChromeClasses,
        kChromeWebApps},
    Row{"org.mozilla.firefox", "Firefox", kFirefoxIds, kFirefoxBinaries, kFirefoxClasses},
    Row{"com.microsoft.edgemac", "Microsoft Edge", kEdgeIds, kEdgeBinaries, kEdgeClasses,
        kEdgeWebApps},
    Row{"com.microsoft.teams2", "Microsoft Teams", kTeamsIds, kTeamsBinaries, kTeamsClasses},
    Row{"com.tinyspeck.slackmacgap", "Slack", kSlackIds, kSlackBinaries, kSlackClasses},
    Row{"com.hnc.Discord", "Discord", kDiscordIds, kDiscordBinaries, kDiscordClasses},
    Row{"com.cisco.webexmeetingsapp", "Webex", kWebexIds, kWebexBinaries, kWebexClasses},
};

bool listed(std::span<const std::string_view> names, std::string_view name) {
  if (name.empty()) return false;
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

AppIdentity identity(const Row& row) { return {row.bundle_id, row.window_owner, row.x11_classes}; }

}  // namespace

std::optional<AppIdentity> identify_app(const ProcessFacts& facts) {
  for (const std::string* app_id : {&facts.flatpak_app_id, &facts.application_id}) {
    for (const Row& row : kRows) {
      if (listed(row.app_ids, *app_id)) return identity(row);
    }
  }
  // A Flatpak app the table does not know stays unknown, whatever binary
  // name it runs under inside its sandbox.
  if (!facts.flatpak_app_id.empty()) return std::nullopt;
  for (const std::string* name : {&facts.binary, &facts.executable, &facts.first_argument}) {
    for (const Row& row : kRows) {
      if (listed(row.binaries, *name)) return identity(row);
    }
  }
  return std::nullopt;
}

std::optional<AppIdentity> identify_x11_class(std::string_view name) {
  for (const Row& row : kRows) {
    if (listed(row.x11_classes, name)) return identity(row);
  }
  return std::nullopt;
}

std::optional<AppIdentity> identify_wayland_app_id(std::string_view app_id) {
  for (const Row& row : kRows) {
    if (listed(row.app_ids, app_id) || listed(row.x11_classes, app_id)) return identity(row);
  }
  for (const Row& row : kRows) {
    for (const std::string_view prefix : row.web_app_prefixes) {
      if (app_id.size() > prefix.size() && app_id.starts_with(prefix)) return identity(row);
    }
  }
  return std::nullopt;
}

}  // namespace dirudo::platform::linux_backend
