/*
 * Pins down the text rules that decide whether a bundle id or a window title belongs to a meeting,
 * through tables of inputs and expected results. Bundle ids are sorted into native apps, browsers
 * and neither; app names are mapped to the owner name of their windows; titles are tested for
 * pre-join screens and for Google Meet. The rules differ in how they treat letter case, so many
 * rows are near misses that differ from a match by one property.
 */
#include "detection/classify.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace dirudo::detection {
namespace {

BundleClass native(std::string_view name) { return {BundleKind::NativeApp, std::string(name)}; }
BundleClass browser(std::string_view name) { return {BundleKind::Browser, std::string(name)}; }
const BundleClass kNone{};

TEST(ClassifyBundle, WhitelistIsCaseSensitiveAndNamesEveryApp) {
  struct Case {
    std::string_view bundle;
    BundleClass expected;
  };
  // A longer id such as "com.microsoft.teams2.example" still matches. The Discord id ending in
  // ORG.MOZILLA.FIREFOX passes the whitelist through its exact-case "com.hnc.Discord" part and
  // then becomes Firefox, whereas "US.ZOOM.XOS" already fails at the whitelist.
  const Case cases[] = {
      {"com.microsoft.teams2", native("Microsoft Teams")},
      {"com.microsoft.teams", native("Microsoft Teams")},
      {"com.microsoft.teams2.example", native("Microsoft Teams")},
      {"us.zoom.xos", native("Zoom")},
      {"com.cisco.webexmeetingsapp", native("Cisco Webex")},
      {"com.apple.FaceTime", native("FaceTime")},
      {"com.tinyspeck.slackmacgap", native("Slack")},
      {"com.hnc.Discord", native("Discord")},
      {"com.google.chrome", browser("Google Chrome")},
      {"com.apple.Safari", browser("Safari")},
      {"org.mozilla.firefox", browser("Firefox")},
      {"com.microsoft.edgemac", browser("Microsoft Edge")},
      {"com.microsoft.edgemac.beta", browser("Microsoft Edge")},
      // Letter case is significant for the whitelist...
      {"com.apple.facetime", kNone},
      {"com.apple.safari", kNone},
      {"com.hnc.discord", kNone},
      {"com.google.Chrome", kNone},
      {"US.ZOOM.XOS", kNone},
      // ...but not for the browser and app tables, and browsers come first.
      {"com.hnc.Discord.ORG.MOZILLA.FIREFOX", browser("Firefox")},
      {"com.apple.dictation", kNone},
      {"", kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_bundle_id(c.bundle), c.expected) << c.bundle;
    // The yes-or-no query must agree with the full classification for each id, so the two can't
    // drift apart.
    EXPECT_EQ(is_meeting_app_bundle(c.bundle), c.expected.kind != BundleKind::NotMeetingApp)
        << c.bundle;
  }
}

TEST(WindowOwner, MapsDisplayNamesFirstRowFirstAndKeepsUnknownNames) {
  struct Case {
    std::string_view app;
    std::string_view owner;
  };
  // When a name fits several rows, the earlier row wins: "Zoom for Google Meet" gives the Zoom
  // owner and "Chrome Safari" gives Google Chrome. A name that fits no row comes back unchanged,
  // the empty one included.
  const Case cases[] = {
      {"Microsoft Teams", "Microsoft Teams"},
      {"Zoom", kZoomWindowOwner},
      {"Cisco Webex", "Webex"},
      {"Slack", "Slack"},
      {"Google Meet", "Google Chrome"},
      {"FaceTime", "FaceTime"},
      {"Discord", "Discord"},
      {"Safari", "Safari"},
      {"Firefox", "Firefox"},
      {"Microsoft Edge", "Microsoft Edge"},
      {"TEAMS classic", "Microsoft Teams"},
      {"Zoom for Google Meet", kZoomWindowOwner},
      {"Chrome Safari", "Google Chrome"},
      // The Kelvin sign lowercases to "k".
      {"SLAC\xE2\x84\xAA", "Slack"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(window_owner_for_app(c.app), c.owner) << c.app;
  }
}

TEST(TitleRules, PrejoinScreensIgnoreCaseButNotPunctuation) {
  struct Case {
    std::string_view title;
    bool prejoin;
  };
  // "Joining..." must be the whole title, since both two and four dots fail. "joining " with its
  // space must start the title, so a leading blank or a tab breaks the match. The waiting room
  // phrase may stand anywhere.
  const Case cases[] = {
      {"Joining...", true},
      {"JOINING...", true},
      {"Joining meeting", true},
      {"joining ", true},
      {"Zoom Meeting - Waiting Room", true},
      {"Choose ONE meeting option", true},
      {"Sprint review (WAITING ROOM)", true},
      {"Joining", false},
      {"joining..", false},
      {"Joining....", false},
      {" Joining meeting", false},
      {"Joining\tmeeting", false},
      {"Rejoining meeting", false},
      {"Zoom Meeting", false},
      {"(active window)", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_prejoin_title(c.title), c.prejoin) << c.title;
  }
}

TEST(TitleRules, GoogleMeetTitlesAreMatchedWithCase) {
  struct Case {
    std::string_view title;
    bool meet;
  };
  // Either the product name or the host may appear anywhere in the title, but in exactly this case
  // and spacing: two spaces between the words are enough to fail.
  const Case cases[] = {
      {"Weekly sync - Google Meet", true},
      {"Google Meet", true},
      {"meet.google.com is sharing your screen.", true},
      {"https://meet.google.com/abc-defg-hij", true},
      {"weekly sync - google meet", false},
      {"GOOGLE MEET", false},
      {"Meet.Google.com", false},
      {"Google  Meet", false},
      {"Meet - abc-defg-hij", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_google_meet_title(c.title), c.meet) << c.title;
  }
  EXPECT_TRUE(is_google_meet_title(kGoogleMeetHost));
}

}  // namespace
}  // namespace dirudo::detection
