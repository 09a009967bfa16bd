// dirudo-listen --check: the report's lines and exit rule, the output
// directory judged without changing it, the backend named with its reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "check/backend.hpp"
#include "check/output_dir.hpp"
#include "check/report.hpp"
#include "options.hpp"
#if DIRUDO_HAVE_LINUX_BACKEND
#include "check/apps.hpp"
#include "check/display.hpp"
#endif

namespace dirudo::listen::check {
namespace {

namespace fs = std::filesystem;

TEST(CheckReport, EachFactIsOneLineAndItsFixIndentedUnderIt) {
  EXPECT_EQ(format_fact({"sound server", Verdict::Ok, "pulseaudio 16.1", {}}),
            "ok      sound server: pulseaudio 16.1\n");
  EXPECT_EQ(format_fact({"display", Verdict::Missing, "DISPLAY is not set", "set DISPLAY"}),
            "MISSING display: DISPLAY is not set\n         fix: set DISPLAY\n");
  EXPECT_EQ(format_fact({"switch", Verdict::Note, "off", "turn it on"}),
            "note    switch: off\n         fix: turn it on\n");
}

TEST(CheckReport, OnlyAMissingPartFailsTheCheck) {
  const Fact ok{"a", Verdict::Ok, "x", {}};
  const Fact note{"b", Verdict::Note, "y", "z"};
  const Fact missing{"c", Verdict::Missing, "w", "v"};
  const struct {
    std::vector<Fact> facts;
    int status;
    const char* last_line;
  } cases[] = {
      {{}, 0, "a meeting on this desktop would be fully handled\n"},
      {{ok, note}, 0, "a meeting on this desktop would be fully handled\n"},
      {{ok, missing}, 1, "a meeting on this desktop would not be fully handled: 1 thing is missing\n"},
      {{missing, note, missing}, 1,
       "a meeting on this desktop would not be fully handled: 2 things are missing\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_exit_status(c.facts), c.status);
    std::ostringstream out;
    print_report(c.facts, out);
    EXPECT_TRUE(out.str().ends_with(c.last_line)) << out.str();
  }
}

TEST(CheckBackend, OnlyTheRealDesktopPassesAndEveryOtherChoiceSaysWhatToUnset) {
  const struct {
    std::string platform, scenario;
    Verdict verdict;
    std::string words, fix;
  } cases[] = {
#if DIRUDO_HAVE_LINUX_BACKEND
      {"", "", Verdict::Ok, "linux, the real desktop (the build's default)", ""},
      {"linux", "", Verdict::Ok, "(DIRUDO_PLATFORM=linux)", ""},
      {"linux", "a.json", Verdict::Missing, "plays only on the sim backend", "unset DIRUDO_SCENARIO"},
      {"sim", "", Verdict::Missing, "sim, a scripted desktop (DIRUDO_PLATFORM=sim)",
       "unset DIRUDO_PLATFORM and DIRUDO_SCENARIO"},
      {"", "a.json", Verdict::Missing, "(DIRUDO_SCENARIO is set)", "unset DIRUDO_PLATFORM"},
      {"darwin", "", Verdict::Missing, "\"darwin\" (DIRUDO_PLATFORM=darwin) is not a backend",
       "set it to linux"},
#else
      {"", "", Verdict::Missing, "sim, a scripted desktop", "no real desktop backend"},
#endif
  };
  for (const auto& c : cases) {
    const Fact fact = backend_fact(c.platform, c.scenario);
    EXPECT_EQ(fact.verdict, c.verdict) << c.platform << " " << c.scenario;
    EXPECT_NE(fact.text.find(c.words), std::string::npos) << fact.text;
    EXPECT_NE(fact.fix.find(c.fix), std::string::npos) << fact.fix;
  }
}

TEST(CheckOption, TakesTheOutputDirectoryAndGoesWithNoLauncherChange) {
  const std::vector<std::string_view> with_dir = {"--check", "--output-dir", "rec"};
  const auto parsed = parse_command_line(with_dir);
  ASSERT_TRUE(std::holds_alternative<CheckDesktop>(parsed));
  EXPECT_EQ(std::get<CheckDesktop>(parsed).output_dir, fs::path("rec"));
  const std::vector<std::string_view> alone = {"--check"};
  EXPECT_FALSE(std::get<CheckDesktop>(parse_command_line(alone)).output_dir);
  for (const std::string_view change : {"--enable-accessibility", "--disable-accessibility"}) {
    const std::vector<std::string_view> both = {"--check", change};
    EXPECT_TRUE(std::holds_alternative<UsageError>(parse_command_line(both))) << change;
  }
}

class CheckOutputDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("dirudo-check-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "writable");
    fs::create_directories(root_ / "locked");
    std::ofstream(root_ / "file") << "x";
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  }
  void TearDown() override {
    fs::permissions(root_ / "locked", fs::perms::owner_all);
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(CheckOutputDir, JudgesTheDirectoryOrWhereItWouldBeMadeAndMakesNothing) {
  // Root may write anywhere: the locked cases only hold for other users.
  const bool root = geteuid() == 0;
  const struct {
    fs::path dir;
    Verdict verdict;
    std::string words;
  } cases[] = {
      {root_ / "writable", Verdict::Ok, "is writable"},
      {root_ / "writable" / "a" / "b", Verdict::Ok,
       "does not exist yet; it would be made in '" + (root_ / "writable").string() + "'"},
      {root_ / "file", Verdict::Missing, "is not a directory"},
      {root_ / "file" / "below", Verdict::Missing, "is not a directory"},
      {root_ / "locked", root ? Verdict::Ok : Verdict::Missing,
       root ? "is writable" : "cannot be written by this user"},
      {root_ / "locked" / "new", root ? Verdict::Ok : Verdict::Missing,
       root ? "would be made in" : "cannot be written by this user"},
  };
  for (const auto& c : cases) {
    const Fact fact = output_dir_fact(c.dir);
    EXPECT_EQ(fact.verdict, c.verdict) << c.dir << ": " << fact.text;
    EXPECT_NE(fact.text.find(c.words), std::string::npos) << fact.text;
    EXPECT_EQ(fact.fix.empty(), c.verdict == Verdict::Ok) << fact.text;
  }
  EXPECT_FALSE(fs::exists(root_ / "writable" / "a"));
  EXPECT_FALSE(fs::exists(root_ / "locked" / "new"));
}

#if DIRUDO_HAVE_LINUX_BACKEND
TEST(CheckApps, AProcessBelongsToThisDesktopUnlessItsDisplayOrBusSaysOtherwise) {
  const ThisDesktop here{":1", "unix:path=/run/a"};
  const struct {
    std::string display, bus;
    bool here;
  } cases[] = {
      {":1", "unix:path=/run/a", true}, {":1.0", "unix:path=/run/a", true},
      {"", "", true},                   {":2", "unix:path=/run/a", false},
      {":1", "unix:path=/run/b", false}, {"", "unix:path=/run/b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(on_desktop(here, c.display, c.bus), c.here) << c.display << " " << c.bus;
  }
  EXPECT_TRUE(on_desktop(ThisDesktop{}, ":7", "unix:path=/run/z"));
}
#endif

#if DIRUDO_HAVE_LINUX_BACKEND
// On a Wayland session the compositor's own list is what sees the meeting
// window; X11 only adds XWayland's clients, so its absence is a note there.
TEST(CheckDisplay, OnAWaylandSessionNamesTheFamilyAndItsWindowSources) {
  const struct {
    const char* family;
    std::vector<std::string> sources;
    bool reachable;
    Verdict wayland;
    const char* says;
    Verdict images;
    const char* images_fix;
    bool kde_window_streams = false;
  } cases[] = {
      {"sway", {"sway-ipc"}, true, Verdict::Ok, "sway's IPC; window sources: sway-ipc",
       Verdict::Ok, ""},
      {"kde", {"kwin-script"}, true, Verdict::Ok, "KWin script", Verdict::Note,
       "X-KDE-Wayland-Interfaces"},
      {"kde", {"kwin-script"}, true, Verdict::Ok, "KWin script", Verdict::Ok, "", true},
      {"gnome", {"atspi"}, true, Verdict::Note, "accessibility bus's frames", Verdict::Note,
       "--ask-to-share"},
      {"wayland", {"wlr-toplevel"}, true, Verdict::Note, "foreign-toplevel list", Verdict::Note,
       "XWayland"},
      {"sway", {"sway-ipc"}, false, Verdict::Missing, "does not answer", Verdict::Ok, ""},
  };
  for (const auto& c : cases) {
    DisplayState state;
    state.x_error = "no X display: DISPLAY is not set";
    state.wayland_display = "wayland-1";
    state.compositor = "sway";
    state.wayland_reachable = c.reachable;
    state.session_family = c.family;
    state.window_sources = c.sources;
    state.kde_window_streams = c.kde_window_streams;
    const std::vector<Fact> facts = display_facts(state);
    ASSERT_EQ(facts.size(), 3u) << c.family;
    EXPECT_EQ(facts[0].topic, "display");
    EXPECT_EQ(facts[0].verdict, Verdict::Note) << "no XWayland is no missing display on Wayland";
    EXPECT_EQ(facts[1].topic, "wayland");
    EXPECT_EQ(facts[1].verdict, c.wayland) << c.family;
    EXPECT_NE(facts[1].text.find(c.says), std::string::npos) << facts[1].text;
    // Where speakers are not judged on their own, the fix says how.
    EXPECT_EQ(facts[2].topic, "window images");
    EXPECT_EQ(facts[2].verdict, c.images) << c.family;
    EXPECT_NE(facts[2].fix.find(c.images_fix), std::string::npos) << facts[2].fix;
  }

  // Without a Wayland session, no X display is what is missing.
  DisplayState x_only;
  x_only.x_error = "no X display: DISPLAY is not set";
  const std::vector<Fact> facts = display_facts(x_only);
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].verdict, Verdict::Missing);
}
#endif

}  // namespace
}  // namespace dirudo::listen::check
