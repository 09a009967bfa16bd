// What the service keeps of an app's tree: a scan of an unchanged tree asks
// the app only for the tiles' rectangles, and the app's own events bring
// every change in (a rename, a changed text, a tile that joins) with the
// periodic re-read turned off.
#include <gtest/gtest.h>

#include <thread>

#include "accessibility_desktop.hpp"
#include "speakers/participants.hpp"

namespace dirudo::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> names(const std::vector<speakers::Participant>& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.name);
  return out;
}

TEST(TreeChanges, OnlyTheAppsEventsKeepTheTreeCurrent) {
  const ScopedTreeCacheLimits limits({.text_max_age = 24h,
                                      .role_max_age = 24h,
                                      .children_check_after = 24h,
                                      .children_max_age = 24h,
                                      .extents_reuse = 40ms,
                                      .unused_drop = 24h});
  ParticipantsApp app;
  ASSERT_TRUE(wait_for_application(app.pid(), std::chrono::seconds(20)))
      << linux_accessibility().unavailable_reason();
  auto scan = [&] { return speakers::scan_participants(linux_platform(), app.pid()); };
  ASSERT_EQ(names(scan()),
            (std::vector<std::string>{"Ann Lee", "Bob Stone, speaking", "Cleo Park"}));

  // Past the rectangles' reuse: each of the four menu items (the tiny one
  // included) costs one read of its rectangle, and nothing else is asked.
  // The first miss reads all four together: one trip to the worker.
  std::this_thread::sleep_for(60ms);
  const auto before = linux_accessibility().call_counts();
  EXPECT_EQ(scan().size(), 3u);
  const auto after = linux_accessibility().call_counts();
  EXPECT_EQ(after.made - before.made, 4u);
  EXPECT_EQ(after.tasks - before.tasks, 1u);

  app.change();
  const std::vector<std::string> changed{"Ann Lee-Park", "Bob Stone, muted", "Cleo Park",
                                         "Dora Quinn"};
  std::vector<speakers::Participant> found;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (names(found) != changed && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    found = scan();
  }
  ASSERT_EQ(names(found), changed);
  const Rect& dora = app.tiles().at("dora");
  EXPECT_EQ(found[3].x, dora.x);
  EXPECT_EQ(found[3].y, dora.y);
  EXPECT_EQ(found[3].width, dora.width);
}

// Each list of children read in a scan comes due for its check on its own
// clock; the first one a scan finds due brings the app's others that come
// due soon (and were asked for in the last second), all asked together: one
// trip to the worker for all of them.
TEST(TreeChanges, AnAppsListsAreCheckedTogetherInOneTrip) {
  const ScopedTreeCacheLimits limits({.text_max_age = 24h,
                                      .role_max_age = 24h,
                                      .children_check_after = 1s,
                                      .children_max_age = 24h,
                                      .extents_reuse = 24h,
                                      .unused_drop = 24h});
  ParticipantsApp app;
  ASSERT_TRUE(wait_for_application(app.pid(), std::chrono::seconds(20)))
      << linux_accessibility().unavailable_reason();
  auto scan = [&] { return speakers::scan_participants(linux_platform(), app.pid()); };
  const std::vector<std::string> expected{"Ann Lee", "Bob Stone, speaking", "Cleo Park"};
  ASSERT_EQ(names(scan()), expected);
  // Scanned again before any list is due: nothing is asked. (All within the
  // 2 s the app's own lookup is reused for.)
  std::this_thread::sleep_for(700ms);
  auto before = linux_accessibility().call_counts();
  ASSERT_EQ(names(scan()), expected);
  ASSERT_EQ(linux_accessibility().call_counts().made, before.made);

  std::this_thread::sleep_for(500ms);
  before = linux_accessibility().call_counts();
  EXPECT_EQ(names(scan()), expected);
  const auto after = linux_accessibility().call_counts();
  EXPECT_GT(after.made - before.made, 1u) << "the tree has more than one list to check";
  EXPECT_EQ(after.tasks - before.tasks, 1u);
}

}  // namespace
}  // namespace dirudo::testing
