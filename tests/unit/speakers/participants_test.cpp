#include "speakers/participants.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "helpers/fake_accessibility.hpp"
#include "helpers/fake_desktop.hpp"

namespace dirudo::speakers {
namespace {

using platform::AxPoint;
using platform::AxSize;
using platform::Field;
using platform::ReadStatus;
using testing::ax_menu_item;
using testing::ax_nest;
using testing::ax_node;
using testing::ax_static_text;
using testing::ax_text;
using testing::FakeAccessibility;
using testing::FakeAxNode;
using testing::FakeDesktop;
using namespace std::string_literals;

constexpr std::int32_t kPid = 4242;
constexpr AxPoint kAt{100, 200};
constexpr AxSize kTile{320, 180};

// A desktop whose process kPid has `app` as its application element.
struct Desktop {
  FakeDesktop desktop;
  FakeAccessibility ax;

  explicit Desktop(FakeAxNode app) {
    ax.apps[kPid] = std::move(app);
    desktop.accessibility_answers = &ax;
  }
  std::vector<Participant> scan() { return scan_participants(desktop, kPid); }
};

// The names the scan finds in a window holding the given elements.
std::vector<std::string> names_in(std::vector<FakeAxNode> elements) {
  Desktop d(ax_node("AXApplication", {ax_node("AXWindow", std::move(elements))}));
  std::vector<std::string> names;
  for (const Participant& p : d.scan()) names.push_back(p.name);
  return names;
}

using Names = std::vector<std::string>;

// ---- participant_name --------------------------------------------------------

TEST(ParticipantName, EndsAtTheFirstStatusText) {
  struct Case {
    std::string label;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Ann Lee, muted, Context menu", "Ann Lee"},
      {"Ann, unmuted, speaking", "Ann"},
      {"Ann, not speaking", "Ann"},
      {"Ann, Context menu", "Ann"},
      {"Bob, speaking, muted", "Bob"},  // the earliest text cuts, whatever the table order
      {"Ann, muted (host) and more", "Ann"},
      {"Ann , speaking", "Ann"},  // trimmed after the cut
      {"Ann Lee", "Ann Lee"},
      {"  Ann Lee  ", "Ann Lee"},
      // Exact and case-sensitive.
      {"Ann, Muted", "Ann, Muted"},
      {"Ann,muted", "Ann,muted"},
      {"Ann, context menu", "Ann, context menu"},
      // Nothing left.
      {", muted", std::nullopt},
      {", unmuted", std::nullopt},
      {"  , speaking", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(participant_name(c.label), c.name) << c.label;
  }
}

TEST(ParticipantName, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string label;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"\u00A0Ann Lee\u2003", "Ann Lee"},         // no-break space, em space
      {"\u3000Zo\u00EB\u0085", "Zo\u00EB"},       // ideographic space, next line
      {"\t\n\v\f\rAnn\u2028\u202F", "Ann"},
      {"\u00A0\u2003, muted", std::nullopt},
      {"\u00A0\u2003\u3000", std::nullopt},
      // Not White_Space, though some ASCII or "blank" notions would say so.
      {"\x1C" "Ann\x1F", "\x1C" "Ann\x1F"},
      {"\u200BAnn\uFEFF", "\u200BAnn\uFEFF"},     // zero width space, BOM
      {"\u00A0Ann Lee\u00A0, muted", "Ann Lee"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(participant_name(c.label), c.name) << ::testing::PrintToString(c.label);
  }
}

// ---- scan_participants --------------------------------------------------------

TEST(ScanParticipants, ReadsEntriesInTreeOrder) {
  FakeAxNode described = ax_menu_item("", {10, 20}, {30, 40});
  described->description = ax_text("Bob, muted");
  FakeAxNode untitled = ax_menu_item("", {0, 0}, kTile);
  untitled->title = Field<std::string>::missing();
  untitled->description = ax_text("  Cy  ");
  FakeAxNode unreadable_title = ax_menu_item("", {0, 0}, kTile);
  unreadable_title->title = {ReadStatus::Unreadable, "Junk"};
  unreadable_title->description = ax_text("Dan");
  FakeAxNode nameless = ax_menu_item("", {0, 0}, kTile);
  nameless->title = Field<std::string>::missing();
  FakeAxNode empty_static = ax_static_text("");
  empty_static->children = {ax_static_text("Eve")};

  Desktop d(ax_node(
      "AXApplication",
      {ax_node("AXWindow",
               {ax_menu_item("Ann Lee, muted, Context menu", kAt, kTile),
                ax_node(std::nullopt, {described}),  // no role: walked like any group
                // A static text is the name exactly as shown, status words and all.
                ax_menu_item("Carol", {5, 6}, kTile,
                             {ax_node("AXGroup", {ax_static_text("Caroline, speaking ")})}),
                ax_menu_item(", muted", kAt, kTile),
                ax_menu_item("Outer", kAt, kTile, {ax_menu_item("Inner", kAt, kTile)}),
                nameless, untitled, unreadable_title,
                // An empty static text is passed over; its children are searched.
                ax_menu_item("Not me", kAt, kTile, {empty_static})})}));
  const std::vector<Participant> expected = {
      {"Ann Lee", 100, 200, 320, 180},
      {"Bob", 10, 20, 30, 40},
      {"Caroline, speaking ", 5, 6, 320, 180},
      {"Outer", 100, 200, 320, 180},
      {"Cy", 0, 0, 320, 180},
      {"Dan", 0, 0, 320, 180},
      {"Eve", 100, 200, 320, 180},
  };
  EXPECT_EQ(d.scan(), expected);
  EXPECT_EQ(d.ax.enhanced_requests, 1);
}

TEST(ScanParticipants, NothingWithoutAnApplicationElement) {
  Desktop d(ax_node("AXApplication", {ax_menu_item("Ann", kAt, kTile)}));
  EXPECT_EQ(scan_participants(d.desktop, kPid + 1), std::vector<Participant>{});
  EXPECT_EQ(d.ax.enhanced_requests, 0);
  // The desktop's own default has no trees at all.
  FakeDesktop bare;
  EXPECT_EQ(scan_participants(bare, kPid), std::vector<Participant>{});
}

TEST(ScanParticipants, EntriesMustBeLargerThanTenPointsBothWays) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<AxSize> size;
    std::optional<AxPoint> position;
    bool kept;
  };
  const Case cases[] = {
      {AxSize{10.5, 10.5}, kAt, true},
      {AxSize{11, 2000}, kAt, true},
      {AxSize{10, 50}, kAt, false},
      {AxSize{50, 10}, kAt, false},
      {AxSize{-50, 50}, kAt, false},
      {AxSize{kNaN, 50}, kAt, false},
      {std::nullopt, kAt, false},
      {AxSize{50, 50}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    FakeAxNode item = ax_menu_item("Ann", {}, {});
    item->size = c.size;
    item->position = c.position;
    EXPECT_EQ(names_in({item}), c.kept ? Names{"Ann"} : Names{})
        << (c.size ? c.size->width : -1) << " x " << (c.size ? c.size->height : -1);
  }
}

TEST(ScanParticipants, WalkStopsBelowDepth39) {
  struct Case {
    int depth;  // of the menu item below the application element
    Names names;
  };
  for (const Case& c : {Case{1, {"Ann"}}, Case{39, {"Ann"}}, Case{40, {}}}) {
    Desktop d(ax_nest(ax_menu_item("Ann", kAt, kTile), c.depth));
    Names names;
    for (const Participant& p : d.scan()) names.push_back(p.name);
    EXPECT_EQ(names, c.names) << "depth " << c.depth;
  }
  // The same limit when the walk is entered part way down.
  FakeAccessibility ax;
  for (const Case& c : {Case{39, {"Ann"}}, Case{40, {}}}) {
    std::vector<Participant> out;
    collect_participants(ax, ax_menu_item("Ann", kAt, kTile), c.depth, out);
    EXPECT_EQ(out.size(), c.names.size()) << "entered at " << c.depth;
  }
}

TEST(ScanParticipants, StaticTextSearchStopsBelowDepth8) {
  struct Case {
    int depth;  // of the static text below the menu item
    Names names;
  };
  for (const Case& c : {Case{1, {"Deep"}}, Case{8, {"Deep"}}, Case{9, {"Title"}}}) {
    EXPECT_EQ(names_in({ax_menu_item("Title", kAt, kTile,
                                      {ax_nest(ax_static_text("Deep"), c.depth - 1)})}),
              c.names)
        << "depth " << c.depth;
  }
  FakeAccessibility ax;
  EXPECT_EQ(first_static_text(ax, ax_static_text("Deep"), 8), "Deep");
  EXPECT_EQ(first_static_text(ax, ax_static_text("Deep"), 9), std::nullopt);
  // The first text found ends the search; later children are not searched.
  EXPECT_EQ(first_static_text(ax, ax_node("AXGroup", {ax_node("AXButton"), ax_static_text("A"),
                                                      ax_static_text("B")}),
                              0),
            "A");
}

TEST(ScanParticipants, AttributeTextsFitIn1023Bytes) {
  const std::string e_acute = "\u00E9";
  struct Case {
    std::string label;
    Names names;  // with the description "Bob"
  };
  const Case cases[] = {
      {std::string(1023, 'a'), {std::string(1023, 'a')}},
      {std::string(1024, 'a'), {"Bob"}},
      {[&] { std::string s; for (int i = 0; i < 511; ++i) s += e_acute; return s + "a"; }(),
       {[&] { std::string s; for (int i = 0; i < 511; ++i) s += e_acute; return s + "a"; }()}},
      {[&] { std::string s; for (int i = 0; i < 512; ++i) s += e_acute; return s; }(), {"Bob"}},
      // The text ends at its first NUL; the whole value still has to fit.
      {"Ann\0, muted"s, {"Ann"}},
      {"Ann\0"s + std::string(1019, 'x'), {"Ann"}},
      {"Ann\0"s + std::string(1020, 'x'), {"Bob"}},
      {"\0Ann"s, {"Bob"}},  // empty once cut: the description is read
      {"Caf\xE9", {"Bob"}},  // not UTF-8
  };
  for (const auto& c : cases) {
    FakeAxNode item = ax_menu_item(c.label, kAt, kTile);
    item->description = ax_text("Bob");
    EXPECT_EQ(names_in({item}), c.names) << c.label.size() << " bytes";
  }

  // The same rules for roles and static texts.
  FakeAxNode nul_role = ax_menu_item("Ann", kAt, kTile);
  nul_role->role = ax_text("AXMenuItem\0Extra"s);
  FakeAxNode long_role = ax_menu_item("Ann", kAt, kTile);
  long_role->role = ax_text("AXMenuItem"s + '\0' + std::string(1014, 'x'));
  EXPECT_EQ(names_in({nul_role}), Names{"Ann"});
  EXPECT_EQ(names_in({ax_node("AXGroup", {long_role})}), Names{});
  EXPECT_EQ(names_in({ax_menu_item("Title", kAt, kTile, {ax_static_text("Ann\0Lee"s)})}),
            Names{"Ann"});
  EXPECT_EQ(names_in({ax_menu_item("Title", kAt, kTile,
                                   {ax_static_text(std::string(1024, 'z'))})}),
            Names{"Title"});
}

TEST(ScanParticipants, FailedReadsEndTheirBranch) {
  FakeAxNode hidden = ax_node("AXGroup", {ax_menu_item("Hidden", kAt, kTile)});
  FakeAxNode shown = ax_node("AXGroup", {ax_menu_item("Shown", kAt, kTile)});
  FakeAxNode unknown_role = ax_node(std::nullopt, {ax_menu_item("Unknown", kAt, kTile)});
  unknown_role->role = {ReadStatus::Unreadable, "AXMenuItem"};
  Desktop d(ax_node("AXApplication", {hidden, shown, unknown_role}));
  d.ax.unreadable_children.push_back(hidden.get());
  Names names;
  for (const Participant& p : d.scan()) names.push_back(p.name);
  EXPECT_EQ(names, (Names{"Shown", "Unknown"}));
}

}  // namespace
}  // namespace dirudo::speakers
