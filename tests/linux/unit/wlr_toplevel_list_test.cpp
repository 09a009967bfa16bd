// The toplevels of zwlr_foreign_toplevel_manager_v1, kept as its events
// update them.
#include "platform/linux/wayland/wlr_toplevel_list.hpp"

#include <gtest/gtest.h>

namespace dirudo::platform::linux_backend {
namespace {

using List = WlrToplevelList;

// Only minimized takes a toplevel off the screen, also in company of other states. Only activated
// moves it to the front. The unknown number 42 changes neither outcome.
TEST(WlrToplevelList, StatesDecideWhatIsOnScreenAndWhatComesFirst) {
  const struct {
    std::vector<std::uint32_t> states;
    bool on_screen;
    bool first;  // listed before a toplevel that came earlier
  } cases[] = {
      {{}, true, false},
      {{List::kMaximized}, true, false},
      {{List::kFullscreen}, true, false},
      {{List::kMinimized}, false, false},
      {{List::kMaximized, List::kMinimized}, false, false},
      {{List::kActivated}, true, true},
      {{List::kActivated, List::kMaximized}, true, true},
      {{42, List::kMinimized}, false, false},  // a state of a later version
      {{42}, true, false},
  };
  for (const auto& c : cases) {
    List list;
    const std::uint64_t earlier = list.add();
    list.set_title(earlier, "earlier");
    // The earlier toplevel needs its own done, or it would not be listed and there would be
    // nothing to be placed before or after.
    list.done(earlier);
    const std::uint64_t key = list.add();
    list.set_title(key, "this");
    list.set_state(key, c.states);
    list.done(key);
    const std::vector<SourceWindow> windows = list.windows();
    ASSERT_EQ(windows.size(), 2u);
    // With two windows listed, the new one is at index 0 if it went ahead of the earlier one and
    // at index 1 otherwise.
    const SourceWindow& w = windows[c.first ? 0 : 1];
    EXPECT_EQ(w.key, key);
    EXPECT_EQ(w.on_screen, c.on_screen) << "states: " << ::testing::PrintToString(c.states);
  }
}

TEST(WlrToplevelList, ChangesShowOnlyAtDone) {
  List list;
  const std::uint64_t key = list.add();
  list.set_title(key, "Meet");
  EXPECT_TRUE(list.windows().empty()) << "not listed before its first done";
  // Adding and titling have not changed what windows() gives, so no change is reported yet.
  EXPECT_FALSE(list.take_changed());
  list.done(key);
  EXPECT_TRUE(list.take_changed());
  std::vector<SourceWindow> windows = list.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].raw.name.value, "Meet");
  EXPECT_EQ(windows[0].app_class.status, ReadStatus::Missing) << "no app id sent";
  EXPECT_EQ(windows[0].raw.owner_pid.status, ReadStatus::Missing);
  EXPECT_EQ(windows[0].raw.x.status, ReadStatus::Missing);
  EXPECT_EQ(windows[0].raw.width.status, ReadStatus::Missing);
  EXPECT_EQ(windows[0].raw.layer.value, 0);

  list.set_title(key, "Meet - call");
  list.set_app_id(key, "chromium");
  // The title and app id sent since the last done are held back together, so a reader does not see
  // one without the other.
  EXPECT_EQ(list.windows()[0].raw.name.value, "Meet") << "still the last done's";
  list.done(key);
  EXPECT_TRUE(list.take_changed());
  windows = list.windows();
  EXPECT_EQ(windows[0].raw.name.value, "Meet - call");
  EXPECT_EQ(windows[0].app_class.value, "chromium");
}

TEST(WlrToplevelList, ClosedRemovesAndKeysAreNeverGivenAgain) {
  List list;
  const std::uint64_t a = list.add();
  list.done(a);
  const std::uint64_t b = list.add();
  list.closed(b);  // gone before it was ever listed
  EXPECT_EQ(list.windows().size(), 1u);
  // This takes the change left by the done of the first toplevel. The next call shows that asking
  // resets the flag, so the change reported after closing is a new one.
  list.take_changed();
  EXPECT_FALSE(list.take_changed());
  list.closed(a);
  EXPECT_TRUE(list.take_changed());
  EXPECT_TRUE(list.windows().empty());

  const std::uint64_t c = list.add();
  list.done(c);
  list.clear();  // the connection lost
  EXPECT_TRUE(list.windows().empty());
  // Clearing the list must not restart the numbering, or a key kept from before the loss would
  // name a different window.
  const std::uint64_t d = list.add();
  for (const std::uint64_t earlier : {a, b, c}) EXPECT_NE(d, earlier);
  // Events for a handle already gone change nothing.
  list.set_title(a, "late");
  list.done(a);
  // The last toplevel added has had no done either, so the list is empty unless the late events
  // brought the closed one back.
  EXPECT_TRUE(list.windows().empty());
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
