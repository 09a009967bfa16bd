// What KWin's window script reports, read into the source's window list.
#include "platform/linux/wayland/kwin_windows.hpp"

#include <gtest/gtest.h>

#include "platform/linux/wayland/kwin_window_script.hpp"

namespace dirudo::platform::linux_backend {
namespace {

// The compiler joins the three adjacent literals into one JSON object. Later tests send it as
// present, removed and added, and its id, {7e1c}, ties those reports to the same window.
constexpr const char* kChromium =
    R"({"id":"{7e1c}","title":"Meet - Chromium","pid":4242,"resourceClass":"chromium",)"
    R"("desktopFile":"chromium","geometry":{"x":10,"y":20,"width":1000,"height":700},)"
    R"("minimized":false,"normal":true,"x11":false})";

TEST(KwinReports, ReadTheWindowsFields) {
  const auto r = parse_kwin_report("present", kChromium);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, "{7e1c}");
  EXPECT_EQ(r->title.value, "Meet - Chromium");
  EXPECT_EQ(r->pid.value, 4242);
  EXPECT_EQ(r->app_class.value, "chromium");
  EXPECT_TRUE(r->has_geometry);
  EXPECT_EQ(r->width, 1000);
}

TEST(KwinReports, TellMissingAndUnreadableFieldsApart) {
  // The three statuses stand in the order pid, title, class. Missing covers an absent field, a
  // null and a pid of 0 or below. Unreadable is for a value that is there but unusable, such as
  // the title 7, which is no string, or the pid 9999999999, which is beyond a 32-bit pid. Geometry
  // has no status: it counts only with all four numbers, so a width without a height gives false.
  const struct {
    const char* json;
    ReadStatus pid, title, app_class;
    bool geometry;
  } cases[] = {
      // KWin says 0 for a process it does not know.
      {R"({"id":"a","pid":0,"title":"t","resourceClass":"xterm"})", ReadStatus::Missing,
       ReadStatus::Ok, ReadStatus::Ok, false},
      {R"({"id":"a","pid":-1,"title":null})", ReadStatus::Missing, ReadStatus::Missing,
       ReadStatus::Missing, false},
      {R"({"id":"a","pid":9999999999,"title":7})", ReadStatus::Unreadable, ReadStatus::Unreadable,
       ReadStatus::Missing, false},
      // The desktop file wins over the class; an empty one counts as none.
      {R"({"id":"a","desktopFile":"","resourceClass":""})", ReadStatus::Missing,
       ReadStatus::Missing, ReadStatus::Missing, false},
      {R"({"id":"a","geometry":{"x":0,"y":0,"width":5}})", ReadStatus::Missing,
       ReadStatus::Missing, ReadStatus::Missing, false},
      {R"({"id":"a","geometry":{"x":0,"y":0,"width":5,"height":6}})", ReadStatus::Missing,
       ReadStatus::Missing, ReadStatus::Missing, true},
  };
  for (const auto& c : cases) {
    const auto r = parse_kwin_report("changed", c.json);
    ASSERT_TRUE(r) << c.json;
    EXPECT_EQ(r->pid.status, c.pid) << c.json;
    EXPECT_EQ(r->title.status, c.title) << c.json;
    EXPECT_EQ(r->app_class.status, c.app_class) << c.json;
    EXPECT_EQ(r->has_geometry, c.geometry) << c.json;
  }
}

TEST(KwinReports, RefuseWhatTheScriptDoesNotSend) {
  // The first four rows use a kind that is accepted elsewhere, so only their JSON can be the
  // reason for refusal. The last row turns this round, with good JSON under an unknown kind.
  for (const auto& [kind, json] : std::vector<std::pair<const char*, const char*>>{
           {"present", "not json"},
           {"present", "[1,2]"},
           {"present", R"({"title":"no id"})"},
           {"present", R"({"id":""})"},
           {"exploded", R"({"id":"a"})"},
       }) {
    EXPECT_FALSE(parse_kwin_report(kind, json)) << kind << " " << json;
  }
}

TEST(KwinWindowTable, FollowsAddsChangesAndRemovalsInFirstSeenOrder) {
  KwinWindowTable table;
  // A failed ASSERT in here returns from the lambda only. The test then goes on without that
  // report, and the checks below fail as well.
  auto report = [&](const char* kind, const char* json) {
    const auto r = parse_kwin_report(kind, json);
    ASSERT_TRUE(r) << json;
    table.apply(*r);
  };
  report("present", R"({"id":"b","title":"Files","pid":7})");
  report("present", kChromium);
  report("present", R"({"id":"panel","title":"Panel","pid":8,"normal":false})");
  // The change reuses the id b, so it updates that window in place. It stays ahead of Chromium,
  // which was reported after it.
  report("changed", R"({"id":"b","title":"Files - Home","pid":7,"minimized":true})");

  auto windows = table.windows();
  ASSERT_EQ(windows.size(), 2u);  // the panel is not an app's window
  EXPECT_EQ(windows[0].raw.name.value, "Files - Home");
  EXPECT_FALSE(windows[0].on_screen);
  // The reports for b carried no geometry, and the window list shows that as Unreadable, not as
  // Missing.
  EXPECT_EQ(windows[0].raw.x.status, ReadStatus::Unreadable);
  EXPECT_EQ(windows[1].raw.name.value, "Meet - Chromium");
  EXPECT_TRUE(windows[1].on_screen);
  EXPECT_EQ(windows[1].raw.width.value, 1000);
  EXPECT_EQ(table.kwin_id(windows[1].key), "{7e1c}");

  // The key is kept from before the removal because the checks below need it: it must stop
  // resolving once the window is gone, and must not be handed out again when the same KWin id
  // returns. Otherwise a caller holding the old key would reach the new window.
  const std::uint64_t chromium_key = windows[1].key;
  report("removed", kChromium);
  windows = table.windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_FALSE(table.kwin_id(chromium_key));
  // Back again: a new window to the seam.
  report("added", kChromium);
  EXPECT_NE(table.windows().back().key, chromium_key);
}

TEST(KwinWindowScript, CallsBackTheLoadingConnection) {
  const std::string script = kwin_window_script(":1.42", "/org/dirudo/KwinWindows");
  // The raw string ends at the first closing parenthesis followed by a quote, so the text sought
  // stops after "Window" and the call may pass further arguments.
  EXPECT_NE(script.find(R"(callDBus(":1.42", "/org/dirudo/KwinWindows", "org.dirudo.KwinWindows", "Window")"),
            std::string::npos);
  // Neither argument contains this character, so one found here would come from the script's own
  // text, such as a placeholder left unfilled.
  EXPECT_EQ(script.find('@'), std::string::npos);
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
