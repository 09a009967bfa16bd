// What the tree cache keeps, for how long, and what an app's event drops.
#include "platform/linux/accessibility/atspi_tree_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace dirudo::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using Text = AtspiTreeCache::Text;
using Clock = AtspiTreeCache::Clock;

struct FakeElement final : AxElement {};

const std::string kTile = AtspiTreeCache::key(":1.5", "/org/a11y/atspi/accessible/7");
const std::string kOther = AtspiTreeCache::key(":1.5", "/org/a11y/atspi/accessible/8");

class TreeCacheTest : public ::testing::Test {
 protected:
  // Fills every kind of entry of `key` at t0.
  void fill(const std::string& key) {
    cache.store_text(key, Text::Title, Field<std::string>::ok("Ann Lee"), t0);
    cache.store_text(key, Text::Role, Field<std::string>::ok("AXMenuItem"), t0);
    cache.store_children(key, {std::make_shared<FakeElement>()}, t0);
    cache.store_extents(key, {10, 20, 160, 90}, t0);
  }

  AtspiTreeCache cache{{.text_max_age = 10s,
                        .role_max_age = 30s,
                        .children_check_after = 5s,
                        .children_max_age = 10s,
                        .extents_reuse = 40ms,
                        .unused_drop = 15s}};
  const Clock::time_point t0 = Clock::now();
};

TEST_F(TreeCacheTest, EachKindIsKeptForItsOwnTime) {
  fill(kTile);
  struct Case {
    Clock::duration after;
    bool text, role, children, children_to_check, extents;
  };
  const Case cases[] = {
      {0ms, true, true, true, true, true},       {39ms, true, true, true, true, true},
      {40ms, true, true, true, true, false},     {4999ms, true, true, true, true, false},
      {5s, true, true, false, true, false},      {9999ms, true, true, false, true, false},
      {10s, false, true, false, false, false},   {29999ms, false, true, false, false, false},
      {30s, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(c.after).count());
    const Clock::time_point now = t0 + c.after;
    EXPECT_EQ(cache.text(kTile, Text::Title, now).has_value(), c.text);
    EXPECT_EQ(cache.text(kTile, Text::Role, now).has_value(), c.role);
    EXPECT_EQ(cache.children(kTile, now).has_value(), c.children);
    EXPECT_EQ(cache.children_to_check(kTile, now).has_value(), c.children_to_check);
    EXPECT_EQ(cache.extents(kTile, now).has_value(), c.extents);
  }
  EXPECT_EQ(cache.text(kTile, Text::Title, t0)->value, "Ann Lee");
  EXPECT_EQ(cache.extents(kTile, t0)->width, 160);
}

TEST_F(TreeCacheTest, ACheckedListIsTrustedAgainUntilItsAge) {
  fill(kTile);
  cache.children_checked(kTile, t0 + 3s);
  EXPECT_TRUE(cache.children(kTile, t0 + 7s));
  EXPECT_FALSE(cache.children(kTile, t0 + 8s));
  // However often it is checked, it is read again at its age.
  cache.children_checked(kTile, t0 + 9s);
  EXPECT_FALSE(cache.children(kTile, t0 + 10s));
  // A dropped list is not brought back by a check.
  cache.children_changed(kTile);
  cache.children_checked(kTile, t0 + 1s);
  EXPECT_FALSE(cache.children(kTile, t0 + 1s));
}

TEST_F(TreeCacheTest, AFailedReadIsNotKeptAnAbsentOneIs) {
  cache.store_text(kTile, Text::Value, Field<std::string>::unreadable(), t0);
  EXPECT_FALSE(cache.text(kTile, Text::Value, t0));
  cache.store_text(kTile, Text::Description, Field<std::string>::missing(), t0);
  const auto kept = cache.text(kTile, Text::Description, t0);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->status, ReadStatus::Missing);
}

TEST_F(TreeCacheTest, AnEventDropsOnlyWhatItTouched) {
  fill(kTile);
  fill(kOther);
  cache.text_changed(kTile, Text::Title);
  EXPECT_FALSE(cache.text(kTile, Text::Title, t0));
  EXPECT_TRUE(cache.text(kTile, Text::Role, t0));
  EXPECT_TRUE(cache.children(kTile, t0));
  EXPECT_TRUE(cache.text(kOther, Text::Title, t0));

  cache.children_changed(kTile);
  EXPECT_FALSE(cache.children(kTile, t0));
  EXPECT_TRUE(cache.text(kTile, Text::Role, t0));
  EXPECT_TRUE(cache.children(kOther, t0));

  cache.forget(kOther);
  EXPECT_FALSE(cache.text(kOther, Text::Role, t0));
  EXPECT_FALSE(cache.extents(kOther, t0));
  // An event about an element never read changes nothing.
  cache.children_changed(AtspiTreeCache::key(":1.9", "/x"));
  EXPECT_EQ(cache.size(), 1u);
}

TEST_F(TreeCacheTest, ElementsNotAskedAboutAreForgotten) {
  fill(kTile);
  fill(kOther);
  // Asking (even past an entry's age) keeps the element.
  EXPECT_FALSE(cache.children(kTile, t0 + 14s));
  EXPECT_TRUE(cache.sweep(t0 + 15s));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_FALSE(cache.text(kOther, Text::Title, t0 + 15s));
  EXPECT_FALSE(cache.sweep(t0 + 29s));
  EXPECT_EQ(cache.size(), 0u);
}

// Checked along with a due list: the same app's lists asked about lately,
// due soon and not past their age; never the list itself, never beyond the
// cap.
TEST_F(TreeCacheTest, ListsCheckedAlongAreTheAppsRecentOnesDueSoon) {
  const auto list = [&](const char* bus, const char* path, Clock::duration read_at,
                        Clock::duration checked_at, Clock::duration used_at) {
    const std::string key = AtspiTreeCache::key(bus, path);
    cache.store_children(key, {std::make_shared<FakeElement>()}, t0 + read_at);
    cache.children_checked(key, t0 + checked_at);
    cache.children_to_check(key, t0 + used_at);  // asked about then
    return key;
  };
  const std::string due = list(":1.5", "/due", 0s, 0s, 8s);
  const std::string soon = list(":1.5", "/soon", 0s, 3500ms, 8s);  // due at 8.5 s
  list(":1.5", "/later", 0s, 5s, 8s);      // due at 10 s: past the second looked ahead
  list(":1.5", "/unasked", 0s, 0s, 6s);    // not asked about in the last second
  list(":1.9", "/other-app", 0s, 0s, 8s);  // another app's
  list(":1.5", "/old", -2s, 0s, 8s);       // past its age at 8 s: read again whole
  cache.store_text(AtspiTreeCache::key(":1.5", "/no-list"), Text::Title,
                   Field<std::string>::ok("Ann"), t0 + 8s);
  const std::string self = list(":1.5", "/self", 0s, 0s, 8s);

  auto along = cache.lists_due_with(self, t0 + 8s, 1s, 1s, 10);
  std::sort(along.begin(), along.end());
  EXPECT_EQ(along, (std::vector<std::string>{due, soon}));
  EXPECT_EQ(cache.lists_due_with(self, t0 + 8s, 1s, 1s, 1).size(), 1u);
  EXPECT_TRUE(cache.lists_due_with("no space in it", t0 + 8s, 1s, 1s, 10).empty());
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
