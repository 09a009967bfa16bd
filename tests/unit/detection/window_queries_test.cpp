/*
 * Tests the queries that turn raw window records into answers: the field readers, the search for
 * an app's meeting window, the search for a browser's deciding title, and the check that a window
 * still exists. Each raw field carries a read status beside its value, and most cases vary one
 * field to show how a failed or odd read is treated. The meeting window search uses the on-screen
 * list, while the other two searches use the list of all windows. The browser search also needs
 * the audio processes, to leave out windows whose owner is not capturing input.
 */
#include "detection/window_queries.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "helpers/fake_desktop.hpp"

namespace dirudo::detection {
namespace {

using platform::Field;
using platform::RawWindow;
using testing::FakeDesktop;
using testing::make_window;
using namespace std::string_literals;

using IntField = Field<std::int32_t>;
using TextField = Field<std::string>;
using platform::ReadStatus;

// Fields that failed to read but still carry a value: only the status counts.
IntField int_failed(ReadStatus status, std::int32_t junk) { return {status, junk}; }
// The leftover text is a valid Google Meet title, so code that ignored the status would produce a
// visible match.
TextField text_failed(ReadStatus status) { return {status, "Google Meet"}; }

TEST(WindowFields, ReadTextsAsUtf8OrNotAtAll) {
  struct Case {
    TextField field;
    std::optional<std::string> text;
  };
  // An empty text is a successful read and differs from nullopt. The s suffix on the literals with
  // an embedded NUL keeps the bytes after it; a plain literal would be cut there before the reader
  // saw it.
  const Case cases[] = {
      {TextField::ok("Standup"), "Standup"},
      {TextField::ok(""), ""},
      {TextField::ok("Caf\xC3\xA9"), "Caf\xC3\xA9"},
      {TextField::ok("\xFF\xFE"), std::nullopt},
      {TextField::ok("Caf\xC3"), std::nullopt},
      {TextField::ok("Caf\xE9"), std::nullopt},
      // Read as a C string: the text ends at its first NUL.
      {TextField::ok("Standup\0notes"s), "Standup"},
      // ... but all of it must be UTF-8.
      {TextField::ok("Standup\0\xFF"s), std::nullopt},
      {text_failed(ReadStatus::Missing), std::nullopt},
      {text_failed(ReadStatus::Unreadable), std::nullopt},
  };
  for (const auto& c : cases) {
    // PrintToString keeps the failure text readable when the value holds bytes that are not
    // printable.
    EXPECT_EQ(window_text(c.field), c.text) << ::testing::PrintToString(c.field.value);
  }
}

TEST(WindowFields, ReadNumbersWithTheirDefaults) {
  // Layer, pid and area fall back to 0, but the number falls back to nullopt, so a caller can tell
  // an absent number from a real 0.
  RawWindow w;  // every field missing
  EXPECT_EQ(window_layer(w), 0);
  EXPECT_EQ(window_owner_pid(w), 0);
  EXPECT_EQ(window_number(w), std::nullopt);
  EXPECT_EQ(window_area(w), 0.0);

  w.layer = int_failed(ReadStatus::Unreadable, 25);
  w.owner_pid = int_failed(ReadStatus::Unreadable, 7);
  w.number = int_failed(ReadStatus::Unreadable, 9);
  // The width is good and the height failed with 200 left in it. The area must be 0, not 300 x 200
  // = 60000; that value appears below once the height reads fine.
  w.width = Field<double>::ok(300);
  w.height = {ReadStatus::Unreadable, 200};
  EXPECT_EQ(window_layer(w), 0);
  EXPECT_EQ(window_owner_pid(w), 0);
  EXPECT_EQ(window_number(w), std::nullopt);
  EXPECT_EQ(window_area(w), 0.0);

  w.layer = IntField::ok(25);
  w.owner_pid = IntField::ok(-7);
  w.number = IntField::ok(0);  // a number that reads fine, even 0, is kept
  w.height = Field<double>::ok(200);
  EXPECT_EQ(window_layer(w), 25);
  EXPECT_EQ(window_owner_pid(w), -7);
  EXPECT_EQ(window_number(w), 0);
  EXPECT_EQ(window_area(w), 60000.0);
}

// ---- find_meeting_window ---------------------------------------------------

std::optional<MeetingWindow> meeting_window(std::vector<RawWindow> on_screen,
                                            std::string_view owner) {
  // Fills the on-screen list alone and asks for the owner's meeting window.
  FakeDesktop desktop;
  desktop.window_list.on_screen = std::move(on_screen);
  return find_meeting_window(desktop, owner);
}

TEST(MeetingWindowQuery, LargestWindowWinsAndTheEarlierOneOnATie) {
  const auto found = meeting_window(
      {
          make_window("Microsoft Teams", "Chat", 400, 300, 11),
          make_window("Zoom", "Zoom Meeting", 1000, 1000, 12),  // another owner
          make_window("Microsoft Teams", "Standup", 600, 400, 13),
          make_window("Microsoft Teams", "Same area, later", 400, 600, 14),
          make_window("Microsoft Teams", "Smaller, later", 500, 400, 15),
      },
      "Microsoft Teams");
  // Windows 13 and 14 both cover 240000, so the earlier one stays; replacing the best on an equal
  // area would give 14. The Zoom window covers 1000000 but belongs to another owner.
  EXPECT_EQ(found, (MeetingWindow{13, "Standup"}));
}

TEST(MeetingWindowQuery, WindowsUnderTenThousandSquarePointsAreNeverMeetingWindows) {
  struct Case {
    double width, height;
    bool found;
  };
  // The limit applies to the area and includes 10000 itself: 99 x 101 = 9999 fails and 100 x 100
  // passes. Shape is irrelevant, so 10000 x 1 passes too.
  const Case cases[] = {
      {99, 101, false}, {101, 99, false}, {100, 100, true}, {10000, 1, true}, {0, 1e9, false},
  };
  for (const auto& c : cases) {
    const auto found =
        meeting_window({make_window("Slack", "Huddle", c.width, c.height, 7)}, "Slack");
    EXPECT_EQ(found.has_value(), c.found) << c.width << "x" << c.height;
  }
}

TEST(MeetingWindowQuery, AWindowWhoseAreaIsNaNIsNeverAMeetingWindow) {
  // Comparisons with NaN are false, so a check written as "area < 10000, skip" would let such a
  // window through. The search must ask for a sufficient area instead.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // NaN x 0 (a missing height) is NaN as well.
  RawWindow nan_times_missing = make_window("Slack", "Huddle", kNaN, 0, 6);
  nan_times_missing.height = Field<double>::missing();
  for (const RawWindow& odd : {make_window("Slack", "Huddle", kNaN, 500, 6),
                               make_window("Slack", "Huddle", 500, kNaN, 6), nan_times_missing}) {
    EXPECT_EQ(meeting_window({odd}, "Slack"), std::nullopt);
    // Neither before nor after a real window does it take the place.
    EXPECT_EQ(meeting_window({odd, make_window("Slack", "Call", 200, 200, 7)}, "Slack"),
              (MeetingWindow{7, "Call"}));
    // With the odd window last, the call is already the best candidate and must not be displaced
    // by a NaN area.
    EXPECT_EQ(meeting_window({make_window("Slack", "Call", 200, 200, 7), odd}, "Slack"),
              (MeetingWindow{7, "Call"}));
  }
}

TEST(MeetingWindowQuery, LargerWindowWithoutANumberIsIgnoredAndDoesNotRaiseTheBest) {
  // A number of 0 that reads fine counts as no number in this search, although window_number
  // returns it.
  for (const IntField& number : {int_failed(ReadStatus::Missing, 2),
                                 int_failed(ReadStatus::Unreadable, 2), IntField::ok(0)}) {
    RawWindow unnumbered = make_window("zoom.us", "Zoom Meeting", 1600, 1000, 1);
    unnumbered.number = number;
    const auto found = meeting_window(
        {
            make_window("zoom.us", "Zoom", 150, 150, 21),
            unnumbered,
            make_window("zoom.us", "Zoom Workplace", 200, 200, 23),
        },
        "zoom.us");
    // The unnumbered window covers 1600000. If it raised the best area before being rejected,
    // window 23 with 40000 could not replace window 21 with 22500.
    EXPECT_EQ(found, (MeetingWindow{23, "Zoom Workplace"})) << static_cast<int>(number.status);
  }
}

TEST(MeetingWindowQuery, OnlyAnOkNonZeroLayerExcludesAWindow) {
  struct Case {
    IntField layer;
    std::int32_t expected_number;
  };
  // Failed reads carry 25 here but count as layer 0, so the big window 31 still wins. A layer that
  // really reads 25 or -1 rules it out, which leaves the small window 32.
  const Case cases[] = {
      {IntField::ok(0), 31},
      {int_failed(ReadStatus::Missing, 25), 31},
      {int_failed(ReadStatus::Unreadable, 25), 31},
      {IntField::ok(25), 32},
      {IntField::ok(-1), 32},
  };
  for (const auto& c : cases) {
    RawWindow big = make_window("FaceTime", "Call", 800, 600, 31);
    big.layer = c.layer;
    const auto found =
        meeting_window({big, make_window("FaceTime", "Small", 200, 200, 32)}, "FaceTime");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->number, c.expected_number) << static_cast<int>(c.layer.status);
  }
}

TEST(MeetingWindowQuery, UntitledWindowsAreTheActiveWindow) {
  // Each of these names reads as empty or not at all. The last one starts with a NUL, so its text
  // ends before the x.
  for (const TextField& name : {text_failed(ReadStatus::Missing),
                                text_failed(ReadStatus::Unreadable), TextField::ok(""),
                               TextField::ok("\xFF meeting"), TextField::ok("\0x"s)}) {
    RawWindow w = make_window("Discord", "", 800, 600, 41);
    w.name = name;
    // A missing title does not disqualify the window; it gets a placeholder. The title rules do
    // not take that placeholder for a pre-join screen.
    EXPECT_EQ(meeting_window({w}, "Discord"), (MeetingWindow{41, "(active window)"}))
        << ::testing::PrintToString(name.value);
  }
}

TEST(MeetingWindowQuery, OwnerMatchesAsALowercasedSubstringWithFullUnicodeMapping) {
  struct Case {
    TextField window_owner;
    std::string_view query;
    bool found;
  };
  // The query must be contained in the owner name, not the other way round: the owner "Teams" does
  // not match the query "Microsoft Teams". Both sides are lowercased, as the two sigma rows show
  // in either direction.
  const Case cases[] = {
      {TextField::ok("Microsoft Teams"), "Microsoft Teams", true},
      {TextField::ok("MICROSOFT TEAMS (work or school)"), "Microsoft Teams", true},
      {TextField::ok("Teams"), "Microsoft Teams", false},
      {TextField{ReadStatus::Missing, "Slack"}, "Slack", false},
      {TextField::ok("Sl\xFF" "ack"), "Slack", false},
      // Final sigma needs the context of the whole text.
      {TextField::ok("ΟΔΟΣ"), "οδος", true},
      {TextField::ok("οδος"), "ΟΔΟΣ", true},
      // "İ" lowercases to "i" plus a combining dot, not to a plain "i".
      {TextField::ok("İSTANBUL"), "i\xCC\x87stanbul", true},
      {TextField::ok("İSTANBUL"), "istanbul", false},
      // An empty query is in every owner name, an absent one included.
      {TextField::missing(), "", true},
  };
  for (const auto& c : cases) {
    RawWindow w = make_window("", "Call", 800, 600, 51);
    w.owner_name = c.window_owner;
    EXPECT_EQ(meeting_window({w}, c.query).has_value(), c.found)
        << ::testing::PrintToString(c.window_owner.value) << " / " << c.query;
  }
}

TEST(MeetingWindowQuery, ReadsOnlyTheOnScreenList) {
  FakeDesktop desktop;
  // Slack's window is in the full list alone at first, so a search that fell back to that list
  // would find 61 too early.
  desktop.window_list.all = std::vector{make_window("Slack", "Huddle", 800, 600, 61)};
  desktop.window_list.on_screen = std::vector<RawWindow>{};
  EXPECT_EQ(find_meeting_window(desktop, "Slack"), std::nullopt);
  // A list that can't be read gives the same result as an empty one.
  desktop.window_list.on_screen = std::nullopt;
  EXPECT_EQ(find_meeting_window(desktop, "Slack"), std::nullopt);
  desktop.window_list.on_screen = desktop.window_list.all;
  EXPECT_EQ(find_meeting_window(desktop, "Slack"), (MeetingWindow{61, "Huddle"}));
  // Three searches, three reads: the list is fetched anew each time and not cached between calls.
  EXPECT_EQ(desktop.window_list.on_screen_reads, 3);
  EXPECT_EQ(desktop.window_list.all_reads, 0);
}

// ---- find_browser_meeting_title --------------------------------------------

constexpr std::int32_t kBrowserPid = 501;
// Belongs to a process that is in the audio list but idle, unlike a pid that is not in the list at
// all.
constexpr std::int32_t kIdlePid = 500;

// A desktop on which kBrowserPid captures input and kIdlePid does not.
void add_browser_processes(FakeDesktop& desktop) {
  // Both processes have the same bundle id, so just the input state, 0 or 1, separates their
  // windows.
  desktop.audio.add({"com.google.Chrome.helper", 0, kIdlePid});
  desktop.audio.add({"com.google.Chrome.helper", 1, kBrowserPid});
}

TEST(BrowserTitleQuery, FirstTitledWindowOfACapturingProcessDecides) {
  FakeDesktop desktop;
  add_browser_processes(desktop);
  RawWindow layered = make_window("Google Chrome", "Google Meet", 800, 600, 2, kBrowserPid);
  layered.layer = IntField::ok(3);
  RawWindow unnamed = make_window("Google Chrome", "", 800, 600, 3, kBrowserPid);
  unnamed.name = TextField::missing();
  // The pid field failed to read but still holds the capturing pid, so a match would mean that the
  // status was ignored.
  RawWindow no_pid = make_window("Google Chrome", "Google Meet", 800, 600, 4, 0);
  no_pid.owner_pid = int_failed(ReadStatus::Unreadable, kBrowserPid);
  // Windows 1 to 7 are each passed over for one reason: idle owner, layer 3, no name, unreadable
  // pid, empty title, invalid UTF-8, other app. Window 8 is the first to qualify.
  desktop.window_list.all = std::vector{
      make_window("Google Chrome", "Google Meet - idle", 800, 600, 1, kIdlePid),
      layered,
      unnamed,
      no_pid,
      make_window("Google Chrome", "", 800, 600, 5, kBrowserPid),
      make_window("Google Chrome", "\xC3(", 800, 600, 6, kBrowserPid),
      make_window("Safari", "Google Meet", 800, 600, 7, kBrowserPid),
      make_window("GOOGLE CHROME", "Inbox - Gmail", 10, 10, 8, kBrowserPid),
      make_window("Google Chrome", "Weekly sync - Google Meet", 800, 600, 9, kBrowserPid),
  };
  // The search returns the deciding title whether or not it is a meeting; judging it is left to
  // the caller. The Google Meet title in window 9 comes too late. Window 8 is 10 x 10, so no
  // minimum area applies here.
  EXPECT_EQ(find_browser_meeting_title(desktop, "Google Chrome"), "Inbox - Gmail");
  EXPECT_EQ(desktop.window_list.on_screen_reads, 0);
}

TEST(BrowserTitleQuery, WindowsOfProcessesNotCapturingInputAreNeverExamined) {
  FakeDesktop desktop;
  add_browser_processes(desktop);
  // One window belongs to the idle process and the other to pid 999, which has no audio process.
  // Both titles would match if the owner were not checked.
  desktop.window_list.all = std::vector{
      make_window("Firefox", "Google Meet", 800, 600, 1, kIdlePid),
      make_window("Firefox", "meet.google.com", 800, 600, 2, 999),
  };
  EXPECT_EQ(find_browser_meeting_title(desktop, "Firefox"), std::nullopt);
}

TEST(BrowserTitleQuery, AWindowWithoutOwnerPidNeverMatchesAProcessWhosePidReadsZero) {
  FakeDesktop desktop;
  // The capturing process reports pid 0, the same value that window_owner_pid gives for a missing
  // field. Comparing the two numbers alone would pair a window with a process it has no known link
  // to.
  desktop.audio.add({"org.mozilla.firefox", 1, 0});
  RawWindow no_pid = make_window("Firefox", "Google Meet", 800, 600, 1, 0);
  no_pid.owner_pid = IntField::missing();
  desktop.window_list.all = std::vector{no_pid, make_window("Firefox", "Meet", 800, 600, 2, 0)};
  EXPECT_EQ(find_browser_meeting_title(desktop, "Firefox"), std::nullopt);
}

TEST(BrowserTitleQuery, NoWindowListGivesNothingWithoutReadingTheProcesses) {
  FakeDesktop desktop;
  add_browser_processes(desktop);
  desktop.window_list.all = std::nullopt;
  desktop.window_list.on_screen = std::vector{
      make_window("Google Chrome", "Google Meet", 800, 600, 1, kBrowserPid)};
  EXPECT_EQ(find_browser_meeting_title(desktop, "Google Chrome"), std::nullopt);
  // The window list is read first, and its absence ends the search before the audio processes are
  // listed. The browser window in the on-screen list is no substitute.
  EXPECT_EQ(desktop.audio.list_reads(), 0);
}

// ---- window_exists ---------------------------------------------------------

TEST(WindowExistsQuery, MatchesOnlyNumbersThatReadFine) {
  RawWindow missing = make_window("Slack", "a", 10, 10, 0);
  // Leaves 78 behind a failed status, which is why the case for 78 below expects false.
  missing.number = int_failed(ReadStatus::Missing, 78);
  RawWindow unreadable = make_window("Slack", "b", 10, 10, 0);
  unreadable.number = int_failed(ReadStatus::Unreadable, 0);
  RawWindow layered = make_window("Dock", "", 10, 10, 88);
  layered.layer = IntField::ok(20);

  FakeDesktop desktop;
  // The windows that do count are on layer 20 or have no size. This query looks at the number
  // alone, without the filters of the meeting window search.
  desktop.window_list.all = std::vector{missing, unreadable, layered,
                                        make_window("Slack", "", 0, 0, 77)};
  struct Case {
    std::int32_t number;
    bool exists;
  };
  // 0 is not found at first, because the one window holding it has an unreadable number.
  for (const Case c : {Case{77, true}, Case{88, true}, Case{0, false}, Case{78, false}}) {
    EXPECT_EQ(window_exists(desktop, c.number), c.exists) << c.number;
  }
  desktop.window_list.all->push_back(make_window("Slack", "", 0, 0, 0));
  // Once a window's number really reads as 0, it is found: 0 is an ordinary number here, unlike in
  // the meeting window search.
  EXPECT_TRUE(window_exists(desktop, 0));
  EXPECT_EQ(desktop.window_list.on_screen_reads, 0);
}

TEST(WindowExistsQuery, NoWindowListMeansTheWindowIsGone) {
  FakeDesktop desktop;
  desktop.window_list.on_screen = std::vector{make_window("Slack", "Huddle", 800, 600, 5)};
  desktop.window_list.all = std::nullopt;
  // Window 5 is still in the on-screen list, but that list is not consulted. A caller therefore
  // can't tell a closed window from a failed read of the full list.
  EXPECT_FALSE(window_exists(desktop, 5));
  desktop.window_list.all = std::vector<RawWindow>{};
  EXPECT_FALSE(window_exists(desktop, 5));
}

}  // namespace
}  // namespace dirudo::detection
