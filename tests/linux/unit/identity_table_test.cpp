/*
 * Checks that the clues Linux gives about a process, and the app ids of Wayland windows, lead to
 * the right app identity or to none. One table of cases feeds two tests: a parameterised one
 * compares the bundle id that identify_app returns with the row's, and a second passes each
 * identity found to the detection code, so that the two sets of names cannot drift apart. Wayland
 * app ids go through identify_wayland_app_id and have a table of their own.
 */
#include "platform/linux/process/identity_table.hpp"

#include <gtest/gtest.h>

#include <string>

#include "detection/classify.hpp"

namespace dirudo::platform::linux_backend {
namespace {

// One row gives the clues in facts and the answer expected for them. The text in what appears in
// failure messages, since ValuesIn numbers the cases and a number alone says little.
struct IdentityCase {
  const char* what;
  ProcessFacts facts;
  const char* bundle_id;  // nullptr: not known
};

ProcessFacts binary(std::string name) {
  ProcessFacts f;
  f.binary = std::move(name);
  return f;
}
ProcessFacts executable(std::string name) {
  ProcessFacts f;
  f.executable = std::move(name);
  return f;
}
ProcessFacts first_argument(std::string name) {
  ProcessFacts f;
  f.first_argument = std::move(name);
  return f;
}
// The optional second argument lets a row set two clues that disagree, to test which of them wins.
ProcessFacts flatpak(std::string id, std::string binary_name = "") {
  ProcessFacts f;
  f.flatpak_app_id = std::move(id);
  f.binary = std::move(binary_name);
  return f;
}
ProcessFacts application_id(std::string id) {
  ProcessFacts f;
  f.application_id = std::move(id);
  return f;
}

// The first rows mostly set one clue each, so a failure points at one entry; later rows set clues
// that conflict, and the last ones must match nothing. Several browsers share one identity on
// purpose: chromium, brave and vivaldi-bin all give com.google.chrome.
const IdentityCase kCases[] = {
    {"zoom's binary", binary("zoom"), "us.zoom.xos"},
    {"zoom's launcher", executable("ZoomLauncher"), "us.zoom.xos"},
    {"zoom's Flatpak", flatpak("us.zoom.Zoom"), "us.zoom.xos"},
    {"Chrome's executable", executable("chrome"), "com.google.chrome"},
    {"Chrome's wrapper", first_argument("google-chrome-stable"), "com.google.chrome"},
    {"Debian's chromium", binary("chromium"), "com.google.chrome"},
    {"Chromium's Flatpak", flatpak("org.chromium.Chromium"), "com.google.chrome"},
    {"Brave", executable("brave"), "com.google.chrome"},
    {"Vivaldi", executable("vivaldi-bin"), "com.google.chrome"},
    {"Firefox", binary("firefox"), "org.mozilla.firefox"},
    {"Firefox ESR", binary("firefox-esr"), "org.mozilla.firefox"},
    {"Firefox's Flatpak", flatpak("org.mozilla.firefox"), "org.mozilla.firefox"},
    {"Edge", executable("msedge"), "com.microsoft.edgemac"},
    {"Teams for Linux", binary("teams-for-linux"), "com.microsoft.teams2"},
    {"Teams for Linux's Flatpak", flatpak("com.github.IsmaelMartinez.teams_for_linux"),
     "com.microsoft.teams2"},
    {"Slack's Flatpak", flatpak("com.slack.Slack"), "com.tinyspeck.slackmacgap"},
    {"Slack", binary("slack"), "com.tinyspeck.slackmacgap"},
    {"Discord's Flatpak", flatpak("com.discordapp.Discord"), "com.hnc.Discord"},
    {"Discord", executable("Discord"), "com.hnc.Discord"},
    {"Webex", executable("CiscoCollabHost"), "com.cisco.webexmeetingsapp"},
    {"an app that names itself by application.id", application_id("us.zoom.Zoom"),
     "us.zoom.xos"},
    // The Flatpak ID beats a binary name, which a sandboxed app picks freely.
    {"a Flatpak Slack whose binary is called zoom", flatpak("com.slack.Slack", "zoom"),
     "com.tinyspeck.slackmacgap"},
    {"an unknown Flatpak whose binary is called zoom", flatpak("org.example.Recorder", "zoom"),
     nullptr},
    // The claimed binary beats the executable (a stream stand-in).
    {"a claimed binary over the executable", [] {
       ProcessFacts f = binary("slack");
       f.executable = "zoom";
       return f;
     }(), "com.tinyspeck.slackmacgap"},
    {"the executable when the binary is unknown", [] {
       // The name pacat belongs to no known app, so the search goes on to the executable and finds
       // zoom. An unknown Flatpak ID ends the search instead: org.example.Recorder gives nothing
       // although its binary is zoom.
       ProcessFacts f = binary("pacat");
       f.executable = "zoom";
       return f;
     }(), "us.zoom.xos"},
    {"letter case counts", binary("Zoom"), nullptr},
    {"a part of a name is not the name", binary("zoomer"), nullptr},
    {"nothing known", ProcessFacts{}, nullptr},
    {"a recorder", binary("parec"), nullptr},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// IdentityCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.what; }

class IdentityTable : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityTable, MapsWhatLinuxTellsOntoTheDetectionNames) {
  const IdentityCase& c = GetParam();
  const std::optional<AppIdentity> app = identify_app(c.facts);
  if (!c.bundle_id) {
    // The message is built only when the expectation fails, which is when app holds a value, so
    // the dereference never meets an empty optional.
    EXPECT_FALSE(app) << c.what << ": " << app->bundle_id;
    return;
  }
  ASSERT_TRUE(app) << c.what;
  EXPECT_EQ(app->bundle_id, c.bundle_id) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, IdentityTable, ::testing::ValuesIn(kCases));

// Every row must land in the detection tables: a meeting app, and the
// window owner the rules search under for it.
TEST(IdentityTableRows, AreMeetingAppsOfTheDetectionTablesWithTheirWindowOwners) {
  for (const IdentityCase& c : kCases) {
    const std::optional<AppIdentity> app = identify_app(c.facts);
    // Rows that expect no app have nothing to look up here. A row that wrongly gives none is
    // skipped too, but the parameterised test above catches it.
    if (!app) continue;
    EXPECT_TRUE(detection::is_meeting_app_bundle(app->bundle_id)) << app->bundle_id;
    const detection::BundleClass kind = detection::classify_bundle_id(app->bundle_id);
    EXPECT_NE(kind.kind, detection::BundleKind::NotMeetingApp) << app->bundle_id;
    // The owner is compared by way of the name that classification returns, so a change to an
    // app's name or window owner in the detection tables must be matched in the identity table.
    EXPECT_EQ(app->window_owner, detection::window_owner_for_app(kind.name)) << app->bundle_id;
    EXPECT_FALSE(app->x11_classes.empty()) << app->bundle_id;
  }
}

// Wayland windows carry an app id: mostly the desktop file's name (the
// lowercase X11 class), a Flatpak ID, or a browser's id for an installed site.
TEST(WaylandAppIds, NameTheAppTheirWindowsBelongTo) {
  // The rows for installed sites show that the text after the browser's prefix is free:
  // chrome-meet.google.com__-Default is still Chrome, while chrome- with nothing after it is no
  // app.
  const struct {
    const char* app_id;
    const char* bundle_id;  // nullptr: not known
  } cases[] = {
      {"chromium", "com.google.chrome"},
      {"google-chrome", "com.google.chrome"},
      {"chrome-127.0.0.1__meet.html-Default", "com.google.chrome"},
      {"chrome-meet.google.com__-Default", "com.google.chrome"},
      {"brave-browser", "com.google.chrome"},
      {"org.chromium.Chromium", "com.google.chrome"},
      {"firefox-esr", "org.mozilla.firefox"},
      {"firefox", "org.mozilla.firefox"},
      {"org.mozilla.firefox", "org.mozilla.firefox"},
      {"microsoft-edge", "com.microsoft.edgemac"},
      {"msedge-_kefjledonklijopmnomlcbpllchaibag-Default", "com.microsoft.edgemac"},
      {"teams-for-linux", "com.microsoft.teams2"},
      {"com.slack.Slack", "com.tinyspeck.slackmacgap"},
      {"zoom", "us.zoom.xos"},
      {"discord", "com.hnc.Discord"},
      // A prefix alone, or a name that merely starts like one, is no app.
      {"chrome-", nullptr},
      {"chromeos-settings", nullptr},
      {"org.gnome.Nautilus", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<AppIdentity> app = identify_wayland_app_id(c.app_id);
    if (!c.bundle_id) {
      EXPECT_FALSE(app) << c.app_id;
      continue;
    }
    // ASSERT guards the dereference below, and it also leaves the whole test, so rows after a
    // failing one are not tried.
    ASSERT_TRUE(app) << c.app_id;
    EXPECT_EQ(app->bundle_id, c.bundle_id) << c.app_id;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
