// What the table of the accessibility bus's windows lists, what it reads
// again when, and what it keeps when a read fails, over a fake bus.
#include "platform/linux/wayland/atspi_frame_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace dirudo::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using Clock = AtspiFrameTable::Clock;

// One window of the fake bus.
struct FakeFrame {
  std::string path;
  AtspiFrameRole role = AtspiFrameRole::Window;
  Field<std::string> name;
  AtspiFrameStates states{true, true, false};
  int width = 400, height = 300;
};

struct FakeApp {
  std::string bus;
  std::int32_t pid = 0;
  std::vector<FakeFrame> frames;
};

// A bus whose every answer the test sets; it counts the calls by kind and
// can fail any app, and each call takes `call_cost` of its clock.
class FakeBus final : public AtspiFrameReader {
 public:
  Clock::time_point clock = Clock::now();
  Clock::duration call_cost = 0ms;
  std::vector<FakeApp> apps_on_bus;
  bool registry_fails = false;
  std::set<std::string> failing;  // bus names whose calls fail
  std::set<std::int32_t> ignored;
  std::map<std::string, int> calls;  // by kind: "apps", "pid", "children", ...

  Clock::time_point now() override { return clock; }
  std::optional<std::vector<AtspiObjectRef>> apps() override {
    count("apps");
    if (registry_fails) return std::nullopt;
    std::vector<AtspiObjectRef> out;
    for (const FakeApp& a : apps_on_bus) out.push_back({a.bus, "/org/a11y/atspi/accessible/root"});
    return out;
  }
  Field<std::int32_t> pid(const std::string& bus) override {
    count("pid");
    const FakeApp* a = app(bus);
    if (a == nullptr || failing.contains(bus)) return Field<std::int32_t>::unreadable();
    return Field<std::int32_t>::ok(a->pid);
  }
  bool ignored_process(std::int32_t pid) override { return ignored.contains(pid); }
  std::optional<std::vector<AtspiObjectRef>> children(const AtspiObjectRef& object) override {
    count("children");
    const FakeApp* a = app(object.bus);
    if (a == nullptr || failing.contains(object.bus)) return std::nullopt;
    std::vector<AtspiObjectRef> out;
    for (const FakeFrame& f : a->frames) out.push_back({a->bus, f.path});
    return out;
  }
  std::optional<AtspiFrameRole> role(const AtspiObjectRef& object) override {
    count("role");
    const FakeFrame* f = frame(object);
    if (f == nullptr) return std::nullopt;
    return f->role;
  }
  Field<std::string> name(const AtspiObjectRef& object) override {
    count("name");
    const FakeFrame* f = frame(object);
    if (f == nullptr) return Field<std::string>::unreadable();
    return f->name;
  }
  std::optional<AtspiFrameStates> states(const AtspiObjectRef& object) override {
    count("states");
    const FakeFrame* f = frame(object);
    if (f == nullptr) return std::nullopt;
    return f->states;
  }
  AtspiFrameSize size(const AtspiObjectRef& object) override {
    count("size");
    const FakeFrame* f = frame(object);
    if (f == nullptr) return {Field<double>::unreadable(), Field<double>::unreadable()};
    return {Field<double>::ok(f->width), Field<double>::ok(f->height)};
  }

  FakeApp* app(const std::string& bus) {
    for (FakeApp& a : apps_on_bus) {
      if (a.bus == bus) return &a;
    }
    return nullptr;
  }
  FakeFrame* frame(const AtspiObjectRef& object) {
    FakeApp* a = app(object.bus);
    if (a == nullptr || failing.contains(object.bus)) return nullptr;
    for (FakeFrame& f : a->frames) {
      if (f.path == object.path) return &f;
    }
    return nullptr;
  }
  int total_calls() const {
    int total = 0;
    for (const auto& [kind, n] : calls) total += n;
    return total;
  }

 private:
  void count(const std::string& kind) {
    ++calls[kind];
    clock += call_cost;
  }
};

const std::string kGtk = ":1.5";
const std::string kBrowser = ":1.9";

FakeFrame window(const std::string& path, const std::string& title) {
  return {path, AtspiFrameRole::Window, Field<std::string>::ok(title)};
}

class FrameTableTest : public ::testing::Test {
 protected:
  FrameTableTest() {
    bus.apps_on_bus = {
        {kGtk, 100, {window("/1", "Notes"), window("/2", "Call with Ann")}},
        {kBrowser, 200, {window("/1", "Meet - Chromium")}},
    };
  }
  AtspiFrameTable::Outcome refresh() { return table.refresh(bus, bus.clock + 10s); }
  std::vector<SourceWindow> listed() { return table.windows(); }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const SourceWindow& w : table.windows())
      out.push_back(w.raw.name.is_ok() ? w.raw.name.value : "?");
    return out;
  }
  void pass(Clock::duration d) { bus.clock += d; }

  FakeBus bus;
  AtspiFrameTable table{{.lists_max_age = 1s,
                         .texts_max_age_heard = 5s,
                         .texts_max_age_unheard = 1s,
                         .size_max_age = 5s}};
};

TEST_F(FrameTableTest, ListsEachAppsWindowsWithTitlePidAndSizeButNoPosition) {
  ASSERT_EQ(refresh(), AtspiFrameTable::Outcome::Complete);
  const std::vector<SourceWindow> list = listed();
  ASSERT_EQ(titles(), (std::vector<std::string>{"Notes", "Call with Ann", "Meet - Chromium"}));
  const RawWindow& call = list[1].raw;
  EXPECT_EQ(call.owner_pid.status, ReadStatus::Ok);
  EXPECT_EQ(call.owner_pid.value, 100);
  EXPECT_EQ(list[2].raw.owner_pid.value, 200);
  EXPECT_EQ(call.layer.status, ReadStatus::Ok);
  EXPECT_EQ(call.layer.value, 0);
  EXPECT_EQ(call.x.status, ReadStatus::Missing);
  EXPECT_EQ(call.y.status, ReadStatus::Missing);
  EXPECT_EQ(call.width.value, 400);
  EXPECT_EQ(call.height.value, 300);
  EXPECT_EQ(call.owner_name.status, ReadStatus::Missing);
  EXPECT_EQ(call.number.status, ReadStatus::Missing);
  EXPECT_EQ(list[1].app_class.status, ReadStatus::Missing);
  EXPECT_TRUE(list[1].on_screen);
  // Three windows, three keys.
  EXPECT_EQ((std::set<std::uint64_t>{list[0].key, list[1].key, list[2].key}).size(), 3u);
}

TEST_F(FrameTableTest, OnlyWindowsOfProcessesNotIgnoredAreListed) {
  bus.apps_on_bus[0].frames.push_back(
      {"/3", AtspiFrameRole::NotAWindow, Field<std::string>::missing()});
  bus.apps_on_bus.push_back({":1.12", 300, {window("/1", "Notes")}});  // a frames helper's copy
  bus.ignored = {300};
  refresh();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Notes", "Call with Ann", "Meet - Chromium"}));
  // Nothing but the role is asked of what is not a window.
  EXPECT_EQ(bus.calls["role"], 4);
  EXPECT_EQ(bus.calls["name"], 3);
}

TEST_F(FrameTableTest, OnScreenIsShownAndNotMinimised) {
  struct Case {
    AtspiFrameStates states;
    bool on_screen;
  };
  const Case cases[] = {
      {{true, true, false}, true},   {{true, true, true}, false},  // minimised, GTK on X11
      {{false, true, true}, false},                                // minimised, Chromium
      {{false, true, false}, false},                               // not showing
      {{true, false, false}, false},
  };
  for (const Case& c : cases) {
    bus.apps_on_bus[1].frames[0].states = c.states;
    AtspiFrameTable fresh;
    fresh.refresh(bus, bus.clock + 10s);
    const std::vector<SourceWindow> list = fresh.windows();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2].on_screen, c.on_screen);
  }
}

TEST_F(FrameTableTest, KeysStayWhileAWindowExistsAndAreNeverGivenAgain) {
  refresh();
  const std::uint64_t notes = listed()[0].key;
  const std::uint64_t call = listed()[1].key;
  // The call window closes; another window opens under the same path.
  bus.apps_on_bus[0].frames.erase(bus.apps_on_bus[0].frames.begin() + 1);
  pass(1s);
  refresh();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Notes", "Meet - Chromium"}));
  EXPECT_EQ(listed()[0].key, notes);
  bus.apps_on_bus[0].frames.push_back(window("/2", "Call with Ann"));
  pass(1s);
  refresh();
  ASSERT_EQ(titles(), (std::vector<std::string>{"Notes", "Call with Ann", "Meet - Chromium"}));
  EXPECT_EQ(listed()[0].key, notes);
  EXPECT_NE(listed()[1].key, call);
  EXPECT_GT(listed()[1].key, listed()[2].key);
  // An app that leaves takes its windows along.
  bus.apps_on_bus.erase(bus.apps_on_bus.begin());
  pass(1s);
  refresh();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Meet - Chromium"}));
}

TEST_F(FrameTableTest, WhatIsReadAgainAndWhen) {
  table.set_heard(true);
  refresh();
  const int first = bus.total_calls();
  EXPECT_EQ(first, 1 + 2 * 2 + 3 * 4);  // registry; pid and children per app; 4 per window
  struct Step {
    Clock::duration after;  // since the first read
    std::map<std::string, int> calls;
  };
  // Lists once a second; titles, states and sizes (the events keeping
  // them) every five.
  const Step steps[] = {
      {999ms, {}},
      {1s, {{"apps", 1}, {"children", 2}}},
      {2s, {{"apps", 1}, {"children", 2}}},
      {5s, {{"apps", 1}, {"children", 2}, {"name", 3}, {"states", 3}, {"size", 3}}},
  };
  const Clock::time_point start = bus.clock;
  for (const Step& step : steps) {
    SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(step.after).count());
    bus.calls.clear();
    bus.clock = start + step.after;
    EXPECT_LE(table.next_due(), bus.clock + (step.calls.empty() ? 1s : 0s));
    EXPECT_EQ(table.next_due() <= bus.clock, !step.calls.empty());
    refresh();
    EXPECT_EQ(bus.calls, step.calls);
  }
  // Unheard, titles and states are read with the lists.
  table.set_heard(false);
  bus.calls.clear();
  pass(1s);
  refresh();
  EXPECT_EQ(bus.calls,
            (std::map<std::string, int>{{"apps", 1}, {"children", 2}, {"name", 3}, {"states", 3}}));
}

TEST_F(FrameTableTest, EventsMakeWhatTheyChangedDue) {
  table.set_heard(true);
  refresh();
  struct Case {
    const char* type;
    AtspiObjectRef source;
    bool made_due;
    std::map<std::string, int> calls;
  };
  const Case cases[] = {
      {"object:property-change:accessible-name", {kGtk, "/2"}, true, {{"name", 1}}},
      {"object:state-changed:iconified", {kBrowser, "/1"}, true, {{"states", 1}}},
      {"window:minimize", {kBrowser, "/1"}, true, {{"states", 1}}},
      {"window:resize", {kGtk, "/1"}, true, {{"size", 1}}},
      {"window:create", {kGtk, "/1"}, true, {{"children", 1}}},
      {"window:destroy", {kGtk, "/2"}, true, {{"children", 1}}},
      // A window event from a window not listed: its app lists its windows again.
      {"window:activate", {kBrowser, "/7"}, true, {{"children", 1}}},
      // From an app not listed: the registry is asked again.
      {"window:create", {":1.40", "/1"}, true, {{"apps", 1}}},
      // Nothing that is listed.
      {"window:activate", {kBrowser, "/1"}, false, {}},
      {"object:property-change:accessible-name", {kGtk, "/55"}, false, {}},
      {"object:state-changed:focused", {kGtk, "/1"}, false, {}},
      {"object:text-changed:insert", {kGtk, "/1"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.source.bus + c.source.path);
    EXPECT_EQ(table.event(c.type, c.source), c.made_due);
    EXPECT_EQ(table.next_due() <= bus.clock, c.made_due);
    bus.calls.clear();
    refresh();
    EXPECT_EQ(bus.calls, c.calls);
  }
}

TEST_F(FrameTableTest, ANewTitleIsListedAfterItsEvent) {
  table.set_heard(true);
  refresh();
  bus.apps_on_bus[0].frames[1].name = Field<std::string>::ok("Call with Ann and Bob");
  pass(100ms);
  refresh();
  EXPECT_EQ(titles()[1], "Call with Ann");  // nothing told yet
  table.event("object:property-change:accessible-name", {kGtk, "/2"});
  refresh();
  EXPECT_EQ(titles()[1], "Call with Ann and Bob");
}

TEST_F(FrameTableTest, HearingAgainDropsTitlesAndStatesReadBefore) {
  refresh();
  table.set_heard(true);
  bus.calls.clear();
  refresh();
  EXPECT_EQ(bus.calls, (std::map<std::string, int>{{"name", 3}, {"states", 3}}));
  bus.calls.clear();
  table.set_heard(true);  // already heard: nothing to drop
  refresh();
  EXPECT_TRUE(bus.calls.empty());
}

TEST_F(FrameTableTest, AFailedReadKeepsWhatWasKnown) {
  refresh();
  const std::vector<SourceWindow> before = listed();
  bus.failing = {kGtk};
  pass(10s);
  EXPECT_EQ(refresh(), AtspiFrameTable::Outcome::Complete);
  const std::vector<SourceWindow> after = listed();
  ASSERT_EQ(titles(), (std::vector<std::string>{"Notes", "Call with Ann", "Meet - Chromium"}));
  EXPECT_EQ(after[1].key, before[1].key);
  EXPECT_EQ(after[1].raw.owner_pid.value, 100);
  EXPECT_EQ(after[1].raw.width.value, 400);
  EXPECT_TRUE(after[1].on_screen);

  // The registry failing changes nothing, and says so.
  bus.failing.clear();
  bus.registry_fails = true;
  pass(10s);
  EXPECT_EQ(refresh(), AtspiFrameTable::Outcome::RegistryFailed);
  EXPECT_EQ(titles().size(), 3u);
  // It is asked again a second later, not at the next refresh.
  bus.calls.clear();
  refresh();
  EXPECT_EQ(bus.calls["apps"], 0);
  pass(1s);
  refresh();
  EXPECT_EQ(bus.calls["apps"], 1);
}

TEST_F(FrameTableTest, WhatWasNeverReadIsUnreadableAndAskedAgain) {
  bus.failing = {kGtk};
  refresh();
  // The app's process is not known, nor its windows.
  EXPECT_EQ(titles(), (std::vector<std::string>{"Meet - Chromium"}));
  bus.failing.clear();
  pass(1s);
  refresh();
  const std::vector<SourceWindow> list = listed();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].raw.owner_pid.value, 100);

  // A window whose title and size cannot be read at first sight.
  bus.apps_on_bus[1].frames.push_back(window("/2", "Later"));
  FakeBus& b = bus;
  struct FailingWindow final : AtspiFrameReader {
    FakeBus& inner;
    explicit FailingWindow(FakeBus& i) : inner(i) {}
    Clock::time_point now() override { return inner.now(); }
    std::optional<std::vector<AtspiObjectRef>> apps() override { return inner.apps(); }
    Field<std::int32_t> pid(const std::string& bus) override { return inner.pid(bus); }
    bool ignored_process(std::int32_t pid) override { return inner.ignored_process(pid); }
    std::optional<std::vector<AtspiObjectRef>> children(const AtspiObjectRef& o) override {
      return inner.children(o);
    }
    std::optional<AtspiFrameRole> role(const AtspiObjectRef& o) override { return inner.role(o); }
    Field<std::string> name(const AtspiObjectRef& o) override {
      return o.path == "/2" ? Field<std::string>::unreadable() : inner.name(o);
    }
    std::optional<AtspiFrameStates> states(const AtspiObjectRef& o) override {
      return o.path == "/2" ? std::nullopt : inner.states(o);
    }
    AtspiFrameSize size(const AtspiObjectRef& o) override {
      return o.path == "/2" ? AtspiFrameSize{Field<double>::unreadable(), Field<double>::missing()}
                            : inner.size(o);
    }
  } failing_window(b);
  pass(1s);
  table.refresh(failing_window, bus.clock + 10s);
  const SourceWindow later = listed().back();
  EXPECT_EQ(later.raw.name.status, ReadStatus::Unreadable);
  EXPECT_EQ(later.raw.width.status, ReadStatus::Unreadable);
  EXPECT_EQ(later.raw.height.status, ReadStatus::Missing);
  EXPECT_FALSE(later.on_screen);
  pass(1s);
  refresh();
  EXPECT_EQ(listed().back().raw.name.value, "Later");
  EXPECT_TRUE(listed().back().on_screen);
}

TEST_F(FrameTableTest, ARefreshStopsAtItsDeadlineAndTheNextGoesOnWithTheRest) {
  // Nothing falls due again while the refreshes go on.
  table.set_limits({.lists_max_age = 1h,
                    .texts_max_age_heard = 1h,
                    .texts_max_age_unheard = 1h,
                    .size_max_age = 1h});
  bus.call_cost = 100ms;
  // Room for the registry and part of the first app.
  EXPECT_EQ(table.refresh(bus, bus.clock + 450ms), AtspiFrameTable::Outcome::OutOfTime);
  EXPECT_LE(table.next_due(), bus.clock);
  int rounds = 1;
  while (table.refresh(bus, bus.clock + 450ms) != AtspiFrameTable::Outcome::Complete) {
    ASSERT_LT(++rounds, 10);
  }
  EXPECT_EQ(titles(), (std::vector<std::string>{"Notes", "Call with Ann", "Meet - Chromium"}));
  // Nothing was asked twice.
  EXPECT_EQ(bus.calls["name"], 3);
  EXPECT_EQ(bus.calls["pid"], 2);
}

TEST(FrameChangeOfEvent, TellsWhatAnEventChanged) {
  struct Case {
    const char* type;
    AtspiFrameChange change;
  };
  const Case cases[] = {
      {"window:create", AtspiFrameChange::Windows},
      {"window:destroy", AtspiFrameChange::Windows},
      {"window:minimize", AtspiFrameChange::States},
      {"window:restore", AtspiFrameChange::States},
      {"window:resize", AtspiFrameChange::Size},
      {"window:activate", AtspiFrameChange::None},
      {"window:deactivate", AtspiFrameChange::None},
      {"object:state-changed:showing", AtspiFrameChange::States},
      {"object:state-changed:visible", AtspiFrameChange::States},
      {"object:state-changed:iconified", AtspiFrameChange::States},
      {"object:state-changed:focused", AtspiFrameChange::None},
      {"object:property-change:accessible-name", AtspiFrameChange::Title},
      {"object:property-change:accessible-description", AtspiFrameChange::None},
      {"object:children-changed:add", AtspiFrameChange::None},
      {"", AtspiFrameChange::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_change_of_event(c.type), c.change) << c.type;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
