// The window list read from the accessibility bus's top-level frames (the
// list GNOME's Wayland session leaves an ordinary client), against GTK apps
// and Chromium on the X desktop: a frame there is the frame a Wayland
// session shows. Titles and processes as the apps give them, a new title, a
// minimised and a closed window, and a hung app that costs a call timeout
// now and then but never stalls the list.
#include "platform/linux/wayland/atspi_frames.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <thread>

#include "accessibility_desktop.hpp"
#include "fixture_files.hpp"
#include "platform/linux/accessibility/atspi_worker.hpp"

namespace dirudo::testing {
namespace {

using namespace std::chrono_literals;
using platform::ReadStatus;
using platform::linux_backend::AtspiFrames;
using platform::linux_backend::AtspiFramesLimits;
using platform::linux_backend::AtspiWorker;
using platform::linux_backend::SourceWindow;
using Windows = std::vector<SourceWindow>;

// frames_app.py: one GTK window titled `title`, told what to do by signals.
class FramesApp {
 public:
  explicit FramesApp(const std::string& title) {
    require_program("/usr/bin/python3", "python3");
    const std::string script =
        (std::filesystem::path(DIRUDO_PARTICIPANTS_APP).parent_path() / "frames_app.py").string();
    log_ = desktop().directory() + "/frames_app." + std::to_string(++started_) + ".log";
    process_ = ChildProcess::start({"/usr/bin/python3", script, title},
                                   desktop().client_environment(), log_);
    expect("ready");
  }
  ~FramesApp() {
    resume();
    process_.stop();
  }
  FramesApp(const FramesApp&) = delete;
  FramesApp& operator=(const FramesApp&) = delete;

  std::int32_t pid() const { return process_.pid(); }
  // The title gets " (renamed)".
  void rename() { tell(SIGUSR1, "renamed"); }
  void iconify() { tell(SIGUSR2, "iconified"); }
  void restore() { tell(SIGUSR2, "restored"); }
  // Closes the window; the app goes on.
  void close() { tell(SIGHUP, "closed"); }
  void pause() {
    if (kill(process_.pid(), SIGSTOP) == 0) paused_ = true;
  }
  void resume() {
    if (paused_ && kill(process_.pid(), SIGCONT) == 0) paused_ = false;
  }

 private:
  void tell(int signal, const std::string& done) {
    kill(process_.pid(), signal);
    expect(done);
  }
  void expect(const std::string& line) {
    if (!process_.wait_for_line(line, 20s)) {
      throw std::runtime_error("the GTK frames app did not say \"" + line +
                               "\" (python3-gi and gir1.2-gtk-3.0 are needed): " + read_file(log_));
    }
  }

  static inline int started_ = 0;
  std::string log_;
  ChildProcess process_;
  bool paused_ = false;
};

const SourceWindow* titled(const Windows& list, const std::string& title) {
  for (const SourceWindow& w : list) {
    if (w.raw.name.is_ok() && w.raw.name.value == title) return &w;
  }
  return nullptr;
}

// Reads the list until `done` holds of it, or 20 s have passed.
template <class Done>
Windows list_until(AtspiFrames& frames, Done done) {
  Windows list;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  for (;;) {
    list = frames.list_windows().value_or(Windows{});
    if (done(list) || std::chrono::steady_clock::now() > deadline) return list;
    std::this_thread::sleep_for(50ms);
  }
}

std::string titles_of(const Windows& list) {
  std::string out;
  for (const SourceWindow& w : list) {
    out += (w.raw.name.is_ok() ? "\"" + w.raw.name.value + "\"" : std::string("(untitled)")) + " ";
  }
  return out;
}

AtspiWorker& worker() { return AtspiWorker::process_worker(); }

TEST(AtspiFrames, ListsAnAppsWindowWithItsTitleProcessAndSize) {
  FramesApp app("Frames fixture");
  AtspiFrames frames;
  const Windows list =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames fixture"); });
  const SourceWindow* w = titled(list, "Frames fixture");
  ASSERT_NE(w, nullptr) << "listed: " << titles_of(list) << frames.unavailable_reason();
  EXPECT_EQ(w->raw.owner_pid.status, ReadStatus::Ok);
  EXPECT_EQ(w->raw.owner_pid.value, app.pid());
  EXPECT_TRUE(w->on_screen);
  EXPECT_EQ(w->raw.layer.status, ReadStatus::Ok);
  EXPECT_EQ(w->raw.layer.value, 0);
  // The size, not the place.
  EXPECT_EQ(w->raw.x.status, ReadStatus::Missing);
  EXPECT_EQ(w->raw.y.status, ReadStatus::Missing);
  ASSERT_EQ(w->raw.width.status, ReadStatus::Ok);
  ASSERT_EQ(w->raw.height.status, ReadStatus::Ok);
  EXPECT_GE(w->raw.width.value, 420);
  EXPECT_GE(w->raw.height.value, 320);
  EXPECT_EQ(w->app_class.status, ReadStatus::Missing);
  EXPECT_EQ(frames.unavailable_reason(), "");

  // Asked again at once, the list is the one just read: no call goes out.
  const auto before = worker().counts();
  ASSERT_TRUE(frames.list_windows());
  EXPECT_EQ(worker().counts().made, before.made);

  // The process by title, from what was read (it never waits).
  EXPECT_EQ(frames.frame_titled("Frames fixture").pid.value, app.pid());
  EXPECT_EQ(frames.frame_titled("Frames fixture").pid.status, ReadStatus::Ok);
  EXPECT_EQ(frames.frame_titled("No such window").pid.status, ReadStatus::Missing);
}

// Limits under which nothing is read again unless an event says it changed.
AtspiFramesLimits only_on_events() {
  AtspiFramesLimits limits;
  limits.table = {.lists_max_age = 24h,
                  .texts_max_age_heard = 24h,
                  .texts_max_age_unheard = 24h,
                  .size_max_age = 24h};
  return limits;
}

TEST(AtspiFrames, TheAppsEventsBringANewTitleAMinimisedAndAClosedWindow) {
  FramesApp app("Frames changing");
  const AtspiFramesLimits limits = only_on_events();
  AtspiFrames frames(limits);
  const Windows first =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames changing"); });
  const SourceWindow* w = titled(first, "Frames changing");
  ASSERT_NE(w, nullptr) << "listed: " << titles_of(first) << frames.unavailable_reason();
  const std::uint64_t key = w->key;

  app.rename();
  const Windows renamed =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames changing (renamed)"); });
  w = titled(renamed, "Frames changing (renamed)");
  ASSERT_NE(w, nullptr) << "listed: " << titles_of(renamed);
  EXPECT_EQ(w->key, key);
  EXPECT_EQ(titled(renamed, "Frames changing"), nullptr);

  const auto on_screen = [](bool shown) {
    return [shown](const Windows& l) {
      const SourceWindow* w = titled(l, "Frames changing (renamed)");
      return w != nullptr && w->on_screen == shown;
    };
  };
  app.iconify();
  EXPECT_TRUE(on_screen(false)(list_until(frames, on_screen(false)))) << "still on screen";
  app.restore();
  EXPECT_TRUE(on_screen(true)(list_until(frames, on_screen(true)))) << "still minimised";

  app.close();
  const Windows closed =
      list_until(frames, [](const Windows& l) { return !titled(l, "Frames changing (renamed)"); });
  EXPECT_EQ(titled(closed, "Frames changing (renamed)"), nullptr)
      << "listed: " << titles_of(closed);
  EXPECT_EQ(frames.frame_titled("Frames changing (renamed)").pid.status, ReadStatus::Missing);
}

TEST(AtspiFrames, AHungAppKeepsItsWindowAndDoesNotStallTheList) {
  FramesApp hung("Frames hung");
  FramesApp live("Frames live");
  AtspiFrames frames;
  const auto both = [](const Windows& l) {
    return titled(l, "Frames hung") && titled(l, "Frames live");
  };
  const Windows first = list_until(frames, both);
  ASSERT_TRUE(both(first)) << "listed: " << titles_of(first) << frames.unavailable_reason();
  const std::uint64_t hung_key = titled(first, "Frames hung")->key;

  hung.pause();
  // Past the lists' age: the next read asks every app again.
  std::this_thread::sleep_for(1100ms);
  const auto before = worker().counts();
  const std::optional<Windows> during = frames.list_windows();
  ASSERT_TRUE(during);
  const auto after = worker().counts();
  // One call ran into its timeout; the hung app's window stays as it was.
  EXPECT_EQ(after.timed_out - before.timed_out, 1u);
  ASSERT_NE(titled(*during, "Frames hung"), nullptr) << "listed: " << titles_of(*during);
  EXPECT_EQ(titled(*during, "Frames hung")->key, hung_key);

  // The other app is read as ever.
  live.rename();
  const Windows renamed =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames live (renamed)"); });
  EXPECT_NE(titled(renamed, "Frames live (renamed)"), nullptr) << "listed: " << titles_of(renamed);
  EXPECT_NE(titled(renamed, "Frames hung"), nullptr);

  hung.resume();
  hung.rename();
  const Windows back =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames hung (renamed)"); });
  ASSERT_NE(titled(back, "Frames hung (renamed)"), nullptr) << "listed: " << titles_of(back);
  EXPECT_EQ(titled(back, "Frames hung (renamed)")->key, hung_key);
}

// Whether some connection has asked the registry for minimisations: this
// process's frames source is the only one on the test desktop that does.
bool minimisations_registered() {
  const std::string reply =
      desktop().run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                     "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
  // "('unix:path=...',)"
  const std::size_t open = reply.find('\'');
  const std::size_t close = reply.rfind('\'');
  if (open == std::string::npos || close <= open) {
    throw std::runtime_error("no accessibility bus address in: " + reply);
  }
  const std::string events = desktop().run(
      {"gdbus", "call", "--address", reply.substr(open + 1, close - open - 1), "--dest",
       "org.a11y.atspi.Registry", "--object-path", "/org/a11y/atspi/registry", "--method",
       "org.a11y.atspi.Registry.GetRegisteredEvents"});
  return events.find("StateChanged:Iconified") != std::string::npos;
}

TEST(AtspiFrames, WhileNobodyReadsTheListNothingIsAskedOrSent) {
  require_program("gdbus", "libglib2.0-bin");
  FramesApp app("Frames idle");
  AtspiFramesLimits limits;
  limits.unused_drop = 1s;
  AtspiFrames frames(limits);
  const Windows first =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames idle"); });
  ASSERT_NE(titled(first, "Frames idle"), nullptr) << "listed: " << titles_of(first);
  EXPECT_TRUE(minimisations_registered());

  // Unread, the source asks nothing, and soon tells the apps (through the
  // registry) to send it nothing either.
  const auto before = worker().counts();
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  bool registered = true;
  while (registered && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(250ms);
    registered = minimisations_registered();
  }
  EXPECT_FALSE(registered) << "the events are still registered";
  EXPECT_EQ(worker().counts().made, before.made);

  // Read again, it asks for them again, and what changed meanwhile shows.
  app.rename();
  const Windows renamed =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames idle (renamed)"); });
  EXPECT_NE(titled(renamed, "Frames idle (renamed)"), nullptr) << "listed: " << titles_of(renamed);
  EXPECT_TRUE(minimisations_registered());
}

// Whether there is a list at all (the permission report at start) is a
// question that has the apps send nothing; the first read asks for events.
TEST(AtspiFrames, AskingWhetherThereIsAListRegistersNoEvents) {
  require_program("gdbus", "libglib2.0-bin");
  FramesApp app("Frames asked");
  AtspiFrames frames;
  EXPECT_EQ(frames.unavailable_reason(), "");
  EXPECT_FALSE(minimisations_registered());
  const Windows listed =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames asked"); });
  ASSERT_NE(titled(listed, "Frames asked"), nullptr) << "listed: " << titles_of(listed);
  EXPECT_TRUE(minimisations_registered());
}

// The registry keeps one registration per event type for this process, and
// a deregistration drops every one of ours it covers: a source (or the
// speakers' tree cache) letting its events go must leave another's in place.
TEST(AtspiFrames, ASourceLettingItsEventsGoLeavesAnothersHeard) {
  require_program("gdbus", "libglib2.0-bin");
  FramesApp app("Frames shared");
  const AtspiFramesLimits limits = only_on_events();
  AtspiFrames kept(limits);
  auto dropped = std::make_unique<AtspiFrames>(limits);
  for (AtspiFrames* frames : {&kept, dropped.get()}) {
    const Windows list =
        list_until(*frames, [](const Windows& l) { return titled(l, "Frames shared"); });
    ASSERT_NE(titled(list, "Frames shared"), nullptr) << "listed: " << titles_of(list);
  }
  dropped.reset();
  // Its events go on the worker, before anything asked there later.
  ASSERT_TRUE(worker().run<bool>([] { return true; }));
  EXPECT_TRUE(minimisations_registered()) << "the other source's events were dropped too";

  app.rename();
  const Windows renamed =
      list_until(kept, [](const Windows& l) { return titled(l, "Frames shared (renamed)"); });
  EXPECT_NE(titled(renamed, "Frames shared (renamed)"), nullptr) << "listed: " << titles_of(renamed);
}

// A page whose title changes once its window is made wider than Chromium
// opened it.
const char* const kPage = R"(<!doctype html>
<html><head><title>Frames page</title></head><body>
  <script>
    addEventListener("resize", () => {
      if (innerWidth >= 900) document.title = "Frames page renamed";
    });
  </script>
</body></html>
)";

// Chromium showing kPage on the test desktop; ended (with what it left
// behind) when destroyed.
class ChromiumWindow {
 public:
  ChromiumWindow() {
    require_program("chromium", "chromium");
    directory_ = make_directory("chromium-frames");
    write_file(directory_ + "/page.html", kPage);
    auto environment = desktop().client_environment();
    // Without it Chromium does not register on the accessibility bus at all.
    environment["ACCESSIBILITY_ENABLED"] = "1";
    browser_ = ChildProcess::start(
        {"chromium", "--no-sandbox", "--user-data-dir=" + directory_ + "/profile", "--no-first-run",
         "--window-size=800,600", "file://" + directory_ + "/page.html"},
        environment, directory_ + "/chromium.log");
  }
  ~ChromiumWindow() {
    browser_.stop();
    end_adopted_processes_but_accessibility_bus();
    remove_directory(directory_);
  }
  ChromiumWindow(const ChromiumWindow&) = delete;
  ChromiumWindow& operator=(const ChromiumWindow&) = delete;

  std::int32_t pid() const { return browser_.pid(); }
  const std::string& directory() const { return directory_; }
  void stop() { browser_.stop(); }

 private:
  std::string directory_;
  ChildProcess browser_;
};

TEST(AtspiFrames, ListsChromiumsWindowUnderTheBrowsersProcess) {
  require_program("wmctrl", "wmctrl");
  ChromiumWindow browser;
  AtspiFrames frames;

  const Windows first =
      list_until(frames, [](const Windows& l) { return titled(l, "Frames page - Chromium"); });
  const SourceWindow* w = titled(first, "Frames page - Chromium");
  ASSERT_NE(w, nullptr) << "listed: " << titles_of(first) << frames.unavailable_reason();
  EXPECT_EQ(w->raw.owner_pid.value, browser.pid());
  EXPECT_TRUE(w->on_screen);
  EXPECT_GE(w->raw.width.value * w->raw.height.value, 800.0 * 600.0 * 0.9);
  const std::uint64_t key = w->key;

  // Chromium tells of a new title (and of no window it opens or closes).
  // The X window may take its title a moment after the frame has it.
  bool resized = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 20s;
       !resized && std::chrono::steady_clock::now() < deadline;) {
    ChildProcess resize =
        ChildProcess::start({"wmctrl", "-r", "Frames page - Chromium", "-e", "0,-1,-1,1000,640"},
                            desktop().client_environment(), browser.directory() + "/wmctrl.log");
    resized = resize.wait_exit(10s) == 0;
    if (!resized) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(resized) << "wmctrl could not resize Chromium's window: "
                       << read_file(browser.directory() + "/wmctrl.log");
  const Windows renamed = list_until(
      frames, [](const Windows& l) { return titled(l, "Frames page renamed - Chromium"); });
  w = titled(renamed, "Frames page renamed - Chromium");
  ASSERT_NE(w, nullptr) << "listed: " << titles_of(renamed);
  EXPECT_EQ(w->key, key);

  browser.stop();
  const Windows gone = list_until(
      frames, [](const Windows& l) { return !titled(l, "Frames page renamed - Chromium"); });
  EXPECT_EQ(titled(gone, "Frames page renamed - Chromium"), nullptr)
      << "listed: " << titles_of(gone);
}

}  // namespace
}  // namespace dirudo::testing
