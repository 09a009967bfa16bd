// sway's layout tree read as a window list.
#include "platform/linux/wayland/sway_tree.hpp"

#include <gtest/gtest.h>

#include "fake_sway.hpp"

namespace dirudo::platform::linux_backend {
namespace {

using namespace fake_sway;

// Fields carry a status beside their value, so a case can tell a value that is missing from one
// that is there but unreadable. The bounds are plain numbers, as each case using this type has
// them.
struct Expected {
  std::uint64_t key;
  bool on_screen;
  Field<std::string> app_class;
  Field<std::string> title;
  Field<std::int32_t> pid;
  double x, y, width, height;
};

Field<std::string> text(const char* s) { return Field<std::string>::ok(s); }
Field<std::int32_t> pid(std::int32_t p) { return Field<std::int32_t>::ok(p); }
const Field<std::string> kNoText = Field<std::string>::missing();
const Field<std::int32_t> kNoPid = Field<std::int32_t>::missing();

// The node is taken by value, so a view shared between cases is not changed. update replaces a
// key's value whole and does not merge nested objects: giving window_properties with only an
// instance also removes the class.
json with(json node, const json& changes) {
  node.update(changes);
  return node;
}

// Each tree is turned into text and parsed again, since the function under test takes sway's reply
// as a string. Windows are compared by position, so the order in which the tree is walked is
// checked too.
TEST(SwayTree, ReadsEachViewAsAWindow) {
  const json meet = native_view(5, "Meet - Chromium", "chromium", 4242);
  // A client's corner is its rect's corner plus the offset in window_rect, and its size is
  // window_rect's. With a title bar, x is 640 + 2 = 642 and y is 25 + 0. With a pixel border, both
  // are 0 + 3. Under tabs or stacks only the x offset is added: the view with offset (3, 3) in a
  // rect at y 50 is at (3, 50), not (3, 53).
  const struct {
    const char* name;
    // On the scratchpad a view is off screen even when it says it is visible, so its place in the
    // tree outweighs its own flag. Elsewhere the flag decides, however deep the splits are nested.
    json tree;
    // Null, an absent key and PID 0 count as missing. A number as the title, a boolean as the app
    // id or PID -3 count as unreadable. Neither costs the window its place in the list.
    std::vector<Expected> windows;
  } cases[] = {
      {"a native client fills its rect without a border", desktop({meet}),
       {{5, true, text("chromium"), text("Meet - Chromium"), pid(4242), 0, 0, 1280, 800}}},
      {"an XWayland client is known by its class",
       desktop({xwayland_view(7, "Zoom", "zoom", "zoom-instance", 77)}),
       {{7, true, text("zoom"), text("Zoom"), pid(77), 0, 0, 1280, 800}}},
      {"an XWayland client without a class by its instance",
       desktop({with(xwayland_view(7, "x", "", "inst", 77),
                     {{"window_properties", {{"instance", "inst"}}}})}),
       {{7, true, text("inst"), text("x"), pid(77), 0, 0, 1280, 800}}},
      {"a title bar and borders are not the client's",
       desktop({with(meet, {{"border", "normal"},
                            {"rect", box(640, 25, 640, 775)},
                            {"window_rect", box(2, 0, 636, 773)}})}),
       {{5, true, text("chromium"), text("Meet - Chromium"), pid(4242), 642, 25, 636, 773}}},
      {"a pixel border's top is the client's offset",
       desktop({with(meet, {{"border", "pixel"},
                            {"rect", box(0, 0, 640, 800)},
                            {"window_rect", box(3, 3, 634, 794)}})}),
       {{5, true, text("chromium"), text("Meet - Chromium"), pid(4242), 3, 3, 634, 794}}},
      {"under tabs sway's rect starts at the client, whatever the border says",
       desktop({split(9, "stacked",
                      {with(meet, {{"visible", false},
                                   {"rect", box(0, 50, 1280, 750)},
                                   {"window_rect", box(2, 0, 1276, 748)}}),
                       with(native_view(6, "b", "b", 6), {{"border", "pixel"},
                                                          {"rect", box(0, 50, 1280, 750)},
                                                          {"window_rect", box(3, 3, 1274, 747)}})})}),
       {{5, false, text("chromium"), text("Meet - Chromium"), pid(4242), 2, 50, 1276, 748},
        {6, true, text("b"), text("b"), pid(6), 3, 50, 1274, 747}}},
      {"a floating view",
       tree({output(3, "HEADLESS-1",
                    {workspace(4, "1", {},
                               {with(meet, {{"border", "normal"},
                                            {"rect", box(438, 250, 404, 302)},
                                            {"window_rect", box(2, 0, 400, 300)}})})})}),
       {{5, true, text("chromium"), text("Meet - Chromium"), pid(4242), 440, 250, 400, 300}}},
      {"the scratchpad's views are never on screen",
       tree({}, {with(meet, {{"visible", true}})}),
       {{5, false, text("chromium"), text("Meet - Chromium"), pid(4242), 0, 0, 1280, 800}}},
      {"views on other workspaces and outputs, nested in splits",
       tree({output(3, "A", {workspace(4, "1", {split(8, "splitv", {meet})}),
                             workspace(10, "2", {with(native_view(11, "t", "foot", 11),
                                                      {{"visible", false}})})}),
             output(12, "B", {workspace(13, "3", {split(14, "splith",
                                                        {split(15, "tabbed",
                                                               {native_view(16, "u", "foot", 16)})})})})}),
       {{5, true, text("chromium"), text("Meet - Chromium"), pid(4242), 0, 0, 1280, 800},
        {11, false, text("foot"), text("t"), pid(11), 0, 0, 1280, 800},
        {16, true, text("foot"), text("u"), pid(16), 0, 0, 1280, 800}}},
      {"a null title and app id are missing, as is an absent or zero PID",
       desktop({with(native_view(5, "", "", 0), {{"name", nullptr}, {"app_id", nullptr}}),
                [&] {
                  // The view is built in a lambda because with() can set keys but not take them
                  // away, and this case needs one with no pid key at all. The view before it has a
                  // PID of 0.
                  json v = native_view(6, "t", "a", 1);
                  v.erase("pid");
                  return v;
                }()}),
       {{5, true, kNoText, kNoText, kNoPid, 0, 0, 1280, 800},
        {6, true, text("a"), text("t"), kNoPid, 0, 0, 1280, 800}}},
      {"values of the wrong kind are unreadable",
       desktop({with(meet, {{"name", 7}, {"app_id", true}, {"pid", -3}})}),
       {{5, true, Field<std::string>::unreadable(), Field<std::string>::unreadable(),
         Field<std::int32_t>::unreadable(), 0, 0, 1280, 800}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto windows = sway_tree_windows(c.tree.dump());
    ASSERT_TRUE(windows);
    // This has to stop the test on a mismatch, because the loop below indexes the result by the
    // expected count.
    ASSERT_EQ(windows->size(), c.windows.size());
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      const SourceWindow& w = (*windows)[i];
      const Expected& e = c.windows[i];
      EXPECT_EQ(w.key, e.key);
      EXPECT_EQ(w.on_screen, e.on_screen) << w.key;
      // Status and value are compared separately. A missing text and an empty one could have the
      // same value, and only the status would show the difference.
      EXPECT_EQ(w.app_class.status, e.app_class.status) << w.key;
      EXPECT_EQ(w.app_class.value, e.app_class.value) << w.key;
      EXPECT_EQ(w.raw.name.status, e.title.status) << w.key;
      EXPECT_EQ(w.raw.name.value, e.title.value) << w.key;
      EXPECT_EQ(w.raw.owner_pid.status, e.pid.status) << w.key;
      EXPECT_EQ(w.raw.owner_pid.value, e.pid.value) << w.key;
      EXPECT_EQ(w.raw.layer.status, ReadStatus::Ok);
      EXPECT_EQ(w.raw.layer.value, 0);
      EXPECT_EQ(w.raw.number.status, ReadStatus::Missing) << "the merge numbers windows";
      EXPECT_EQ(w.raw.owner_name.status, ReadStatus::Missing) << "the merge names owners";
      // Only the values of the bounds are compared here. Their status when no rect was sent has a
      // test of its own below.
      EXPECT_EQ(w.raw.x.value, e.x) << w.key;
      EXPECT_EQ(w.raw.y.value, e.y) << w.key;
      EXPECT_EQ(w.raw.width.value, e.width) << w.key;
      EXPECT_EQ(w.raw.height.value, e.height) << w.key;
    }
  }
}

// The result runs from front to back, which is not the tree's order. The tree has 10 and 11 tiled,
// then 20 and 21 floating. The fullscreen view 11 comes first although it is the second tiled one,
// the floating views are taken in reverse as 21, 20, and 10 is last.
TEST(SwayTree, ListsFullscreenThenFloatingLastRaisedFirstThenTiled) {
  const json t = tree(
      {output(3, "HEADLESS-1",
              {workspace(4, "1",
                         {native_view(10, "tiled", "a", 1),
                          with(native_view(11, "fullscreen", "a", 1), {{"fullscreen_mode", 1}})},
                         {native_view(20, "floating below", "a", 1),
                          native_view(21, "floating above", "a", 1)})})});
  const auto windows = sway_tree_windows(t.dump());
  ASSERT_TRUE(windows);
  std::vector<std::uint64_t> keys;
  for (const SourceWindow& w : *windows) keys.push_back(w.key);
  EXPECT_EQ(keys, (std::vector<std::uint64_t>{11, 21, 20, 10}));
}

// The window must stay in the list with its other fields. Unreadable bounds keep it from passing
// for a window of no size at the origin.
TEST(SwayTree, BoundsWithoutARectAreUnreadable) {
  json v = native_view(5, "t", "a", 1);
  v.erase("rect");
  const auto windows = sway_tree_windows(desktop({v}).dump());
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 1u);
  // Pointers to the four bounds let one loop check them all, so none can be left at a default
  // status.
  for (const auto* f : {&(*windows)[0].raw.x, &(*windows)[0].raw.y, &(*windows)[0].raw.width,
                        &(*windows)[0].raw.height}) {
    EXPECT_EQ(f->status, ReadStatus::Unreadable);
  }
}

TEST(SwayTree, AReplyThatIsNotATreeGivesNoList) {
  // The first two are not complete JSON, the next two are JSON but no object, and the last is an
  // object without a tree's contents.
  for (const char* reply : {"", "{", "[]", "null", R"({"success": true})"}) {
    EXPECT_FALSE(sway_tree_windows(reply)) << reply;
  }
  // A tree without outputs is a valid answer with no windows. It has to differ from the failures
  // above, so that a caller can tell an empty desktop from an unread one.
  const auto empty = sway_tree_windows(tree({}).dump());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
