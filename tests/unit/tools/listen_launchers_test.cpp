// Preparing the user's launchers for accessibility, and undoing it.
#include <gtest/gtest.h>

#if DIRUDO_HAVE_LINUX_BACKEND

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "launchers/accessibility_notice.hpp"
#include "launchers/accessible_launchers.hpp"
#include "launchers/desktop_entry.hpp"

namespace dirudo::listen {
namespace {

namespace fs = std::filesystem;

// A change has two parts and an empty one asks for nothing. This one is an argument, which must
// stand behind the program it is meant for.
constexpr LaunchChange kFlag{"--force-renderer-accessibility", {}};
// The second part is an environment assignment, which must be in place before the program starts
// and so goes in front of it.
constexpr LaunchChange kQt{{}, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};

// An argument lands directly after the program, ahead of its other arguments and %U. An assignment
// goes right after an existing "env", or brings its own. For "flatpak run" the argument follows
// the app id, since before it flatpak would take it as its own option, and the assignment becomes
// --env= right after "run" so that it reaches the sandbox. A line that already has the change
// comes back as it was.
TEST(LauncherExec, TheChangeGoesWhereTheProgramReadsIt) {
  struct Case {
    const char* exec;
    LaunchChange change;
    // nullopt means that no program could be found: an unclosed quote, an empty line, or "flatpak
    // run" without an app id. It is not used for a line that needs no change.
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/usr/bin/chromium %U", kFlag, "/usr/bin/chromium --force-renderer-accessibility %U"},
      {"/usr/bin/chromium --force-renderer-accessibility %U", kFlag,
       "/usr/bin/chromium --force-renderer-accessibility %U"},
      {"env FOO=1 /opt/slack/slack %U", kFlag,
       "env FOO=1 /opt/slack/slack --force-renderer-accessibility %U"},
      {"\"/opt/My App/app\" --x", kFlag, "\"/opt/My App/app\" --force-renderer-accessibility --x"},
      {"/usr/bin/zoom %U", kQt, "env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/bin/zoom %U"},
      {"env FOO=1 /usr/bin/zoom", kQt, "env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 FOO=1 /usr/bin/zoom"},
      {"env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/bin/zoom", kQt,
       "env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/bin/zoom"},
      {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=chromium --file-forwarding "
       "org.chromium.Chromium @@u %U @@",
       kFlag,
       "/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=chromium --file-forwarding "
       "org.chromium.Chromium --force-renderer-accessibility @@u %U @@"},
      {"/usr/bin/flatpak run --branch=stable us.zoom.Zoom %U", kQt,
       "/usr/bin/flatpak run --env=QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 --branch=stable us.zoom.Zoom %U"},
      {"\"/opt/app", kFlag, std::nullopt},
      {"", kFlag, std::nullopt},
      {"/usr/bin/flatpak run --branch=stable", kFlag, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exec_with(c.exec, c.change), c.expected) << c.exec;
}

// The name is the last part of the path, without quotes and past "env" and its assignments. Under
// flatpak the binary is just "flatpak" for every app, so the app has to be recognised by its id.
TEST(LauncherExec, TheProgramIsPastEnvAndTheAppOfFlatpakRun) {
  const auto plain = exec_program("env A=1 \"/opt/x/teams-for-linux\" %U");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->binary, "teams-for-linux");
  EXPECT_EQ(plain->flatpak_app_id, "");
  const auto sandboxed = exec_program("/usr/bin/flatpak run --branch=stable com.slack.Slack @@u %U @@");
  ASSERT_TRUE(sandboxed);
  EXPECT_EQ(sandboxed->binary, "flatpak");
  EXPECT_EQ(sandboxed->flatpak_app_id, "com.slack.Slack");
}

// Exec lines count in [Desktop Entry] and in the [Desktop Action ...] groups, because an action
// starts the program too. TryExec, comments and other groups keep their text, and so do the spaces
// in "Exec = ".
TEST(LauncherEntry, EveryExecOfTheEntryAndItsActionsChangesAndNothingElse) {
  const std::string entry =
      "[Desktop Entry]\nName=Chromium\nTryExec=chromium\nExec=/usr/bin/chromium %U\n"
      "Actions=new-window;\n# Exec=/usr/bin/chromium in a comment\n\n"
      "[Desktop Action new-window]\nName=New Window\nExec = /usr/bin/chromium --new-window\n"
      "[X-Other]\nExec=/usr/bin/chromium\n";
  const std::string expected =
      "[Desktop Entry]\nName=Chromium\nTryExec=chromium\n"
      "Exec=/usr/bin/chromium --force-renderer-accessibility %U\n"
      "Actions=new-window;\n# Exec=/usr/bin/chromium in a comment\n\n"
      "[Desktop Action new-window]\nName=New Window\n"
      "Exec = /usr/bin/chromium --force-renderer-accessibility --new-window\n"
      "[X-Other]\nExec=/usr/bin/chromium\n";
  EXPECT_EQ(entry_with(entry, kFlag), expected);
  // Applying the change to its own result must alter nothing, or each further enable would add
  // another flag.
  EXPECT_EQ(entry_with(expected, kFlag), expected);
  // The group decides which Name is read; the first one in the text is "Chromium".
  EXPECT_EQ(entry_value(entry, "Desktop Action new-window", "Name"), "New Window");
  // An Exec that cannot be split gives no text at all, so a caller cannot mistake the entry for
  // one that was prepared.
  EXPECT_EQ(entry_with("[Desktop Entry]\nExec=\"/opt/app\n", kFlag), std::nullopt);
}

// Keeps the desktop's accessibility switch in memory, so the tests do not touch the real one. An
// empty state plays a desktop whose switch can be neither read nor set.
class FakeSwitch : public AccessibilitySwitch {
 public:
  explicit FakeSwitch(std::optional<bool> on) : on_(on) {}
  std::optional<bool> is_on() override { return on_; }
  bool turn(bool on) override {
    if (!on_) return false;
    on_ = on;
    return true;
  }
  // Public, so that a test can look at the state a run left behind without asking through the
  // interface.
  std::optional<bool> on_;
};

// A home with a system's entries and a user's, in a fresh directory.
class LauncherHome : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests do not share files.
    root_ = fs::path(::testing::TempDir()) /
            ("launchers-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // A run that was cut short never reached TearDown; its files would otherwise show up in this
    // one.
    fs::remove_all(root_);
    places_.user_entries = root_ / "home/applications";
    // The order matters: the earlier directory wins when both hold an entry of the same name.
    places_.system_entries = {root_ / "local/applications", root_ / "usr/applications"};
    // Just a path at this point. No record exists until enable writes one, so each test begins as
    // on first use.
    places_.record = root_ / "state/dirudo/accessible-launchers.json";
    write(root_ / "usr/applications/chromium.desktop",
          "[Desktop Entry]\nName=Chromium\nExec=/usr/bin/chromium %U\n");
    // Hidden behind the earlier directory's entry of the same name.
    write(root_ / "usr/applications/teams-for-linux.desktop",
          "[Desktop Entry]\nName=Teams (old)\nExec=/usr/bin/teams-for-linux\n");
    write(root_ / "local/applications/teams-for-linux.desktop",
          "[Desktop Entry]\nName=Teams\nExec=/opt/teams/teams-for-linux %U\n");
    // Installed, but expected to get no copy: this program follows the desktop switch and needs no
    // change to its launcher.
    write(root_ / "usr/applications/firefox-esr.desktop",
          "[Desktop Entry]\nName=Firefox\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
    // TryExec names a program that is not there, which marks the entry as not installed. It must
    // be skipped although Zoom is an app that would otherwise be prepared.
    write(root_ / "usr/applications/zoom.desktop",
          "[Desktop Entry]\nName=Zoom\nTryExec=/nonexistent/zoom\nExec=/nonexistent/zoom %U\n");
    write(root_ / "usr/applications/vim.desktop", "[Desktop Entry]\nName=Vim\nExec=vim %F\n");
    // The user's own entry for Slack.
    write(places_.user_entries / "slack.desktop",
          "[Desktop Entry]\nName=Slack\nExec=/usr/bin/slack --enable-crash-reporter %U\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Creates the parent first, because ofstream does not make directories. An existing file is
  // replaced, not appended to.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // A missing file reads as an empty string, so absence has to be tested with fs::exists.
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A snapshot of the user's side for comparing before and after. The key is the bare file name,
  // which is enough while the entries lie in one directory. The record is under "state" and so is
  // not part of it. The iterator throws if "home" is missing; the Slack entry written in SetUp
  // makes sure it exists.
  std::map<std::string, std::string> user_files() {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "home")) {
      if (e.is_regular_file()) files[e.path().filename().string()] = read(e.path());
    }
    return files;
  }
  int enable(AccessibilitySwitch& s) { return enable_accessible_launchers(places_, s, out_, err_); }
  int disable(AccessibilitySwitch& s) { return disable_accessible_launchers(places_, s, out_, err_); }

  fs::path root_;
  LauncherPlaces places_;
  // Both streams gather the text of every run in a test, so a check on one run's words has to
  // clear them first.
  std::ostringstream out_, err_;
};

TEST_F(LauncherHome, EnableTwiceThenDisableLeavesTheUsersEntriesAsTheyWere) {
  // Holds just slack.desktop, the one entry the user has at the start.
  const auto before = user_files();
  FakeSwitch desktop_switch(false);
  ASSERT_EQ(enable(desktop_switch), 0) << err_.str();
  EXPECT_EQ(read(places_.user_entries / "chromium.desktop"),
            "[Desktop Entry]\nName=Chromium\nExec=/usr/bin/chromium --force-renderer-accessibility %U\n");
  // The /opt path shows that the copy was made from the entry in effect, not from the hidden one
  // in the later directory.
  EXPECT_EQ(read(places_.user_entries / "teams-for-linux.desktop"),
            "[Desktop Entry]\nName=Teams\nExec=/opt/teams/teams-for-linux --force-renderer-accessibility %U\n");
  EXPECT_EQ(read(places_.user_entries / "slack.desktop"),
            "[Desktop Entry]\nName=Slack\nExec=/usr/bin/slack --force-renderer-accessibility "
            "--enable-crash-reporter %U\n");
  EXPECT_FALSE(fs::exists(places_.user_entries / "firefox-esr.desktop")) << "follows the switch";
  EXPECT_FALSE(fs::exists(places_.user_entries / "zoom.desktop")) << "not installed";
  EXPECT_FALSE(fs::exists(places_.user_entries / "vim.desktop"));
  EXPECT_EQ(desktop_switch.on_, true);
  EXPECT_NE(out_.str().find("restarted"), std::string::npos) << out_.str();

  const auto enabled = user_files();
  // Drops the first run's output, so that "nothing to change" can only come from the second.
  out_.str("");
  ASSERT_EQ(enable(desktop_switch), 0) << err_.str();
  EXPECT_EQ(user_files(), enabled);
  EXPECT_NE(out_.str().find("nothing to change"), std::string::npos) << out_.str();

  ASSERT_EQ(disable(desktop_switch), 0) << err_.str();
  // Undoing takes two forms: the copies of system entries are deleted, and the user's own Slack
  // entry gets its former text back.
  EXPECT_EQ(user_files(), before);
  // The second enable already found the switch on. Getting back to off therefore needs the state
  // from before the first enable, which a repeated enable must not overwrite in the record.
  EXPECT_EQ(desktop_switch.on_, false);
  EXPECT_FALSE(fs::exists(places_.record));
  EXPECT_EQ(err_.str(), "");
}

// A file whose text is no longer what enable wrote belongs to the user: neither a second enable
// nor disable may touch it.
TEST_F(LauncherHome, AnEntryEditedSinceStaysAndASwitchThatWasOnStaysOn) {
  FakeSwitch desktop_switch(true);
  ASSERT_EQ(enable(desktop_switch), 0) << err_.str();
  const fs::path edited = places_.user_entries / "chromium.desktop";
  // The argument is read in full before write opens the file and empties it, so this adds a line
  // to the old text.
  write(edited, read(edited) + "Keywords=web;\n");
  const std::string edited_text = read(edited);

  ASSERT_EQ(enable(desktop_switch), 0);
  EXPECT_EQ(read(edited), edited_text);
  // Leaving an edited entry alone is reported on the error stream but is not a failure, so the
  // status stays 0.
  ASSERT_EQ(disable(desktop_switch), 0);
  EXPECT_EQ(read(edited), edited_text);
  EXPECT_NE(err_.str().find("left " + edited.string() + " alone"), std::string::npos) << err_.str();
  // The untouched copy is still removed; one edited entry does not stop the rest of the undoing.
  EXPECT_FALSE(fs::exists(places_.user_entries / "teams-for-linux.desktop"));
  EXPECT_EQ(desktop_switch.on_, true) << "it was on before";
}

// The launchers do not depend on the switch, so a switch that cannot be read is reported and the
// run still succeeds.
TEST_F(LauncherHome, NoAccessibilityBusIsSaidAndTheEntriesAreWrittenAnyway) {
  FakeSwitch no_bus(std::nullopt);
  EXPECT_EQ(enable(no_bus), 0);
  EXPECT_NE(err_.str().find("cannot be read"), std::string::npos) << err_.str();
  EXPECT_TRUE(fs::exists(places_.user_entries / "chromium.desktop"));
}

// The record is what tells copies from the user's own files and holds the switch's former state.
// When it cannot be parsed, both directions stop with status 1 before changing an entry or the
// switch.
TEST_F(LauncherHome, AnUnreadableRecordChangesNothing) {
  write(places_.record, "{not json");
  FakeSwitch desktop_switch(false);
  const auto before = user_files();
  EXPECT_EQ(enable(desktop_switch), 1);
  EXPECT_EQ(disable(desktop_switch), 1);
  EXPECT_EQ(user_files(), before);
  EXPECT_EQ(desktop_switch.on_, false);
}

// Builds a small copy of the /proc layout and asks about each pid in it. The flag has to match as
// a whole word, so "--force-renderer-accessibility-x" still earns the notice, and Firefox gets
// none because the flag is not for it.
TEST(ParticipantsNotice, NamesAChromiumFamilyAppStartedWithoutTheFlag) {
  const fs::path proc = fs::path(::testing::TempDir()) / "notice-proc";
  // Links left from an earlier run would make create_symlink throw.
  fs::remove_all(proc);
  struct Case {
    int pid;
    const char* executable;
    // Arguments in cmdline end in a zero byte, so the strings are built with an explicit length:
    // 26 characters of path, 12 of "--no-sandbox" and two zero bytes make 40. Without the length
    // the text would stop after the path.
    std::string command_line;
    bool told;
  };
  const Case cases[] = {
      {10, "/usr/lib/chromium/chromium", std::string("/usr/lib/chromium/chromium\0--no-sandbox\0", 40), true},
      {11, "/usr/lib/chromium/chromium",
       std::string("/usr/lib/chromium/chromium\0--force-renderer-accessibility\0", 58), false},
      // Rewritten into one string by the program itself.
      {12, "/opt/slack/slack", "/opt/slack/slack --force-renderer-accessibility --enable-crash-reporter", false},
      {13, "/opt/slack/slack", "/opt/slack/slack --force-renderer-accessibility-x", true},
      {14, "/usr/lib/firefox-esr/firefox-esr", std::string("firefox-esr\0", 12), false},
  };
  for (const auto& c : cases) {
    const fs::path dir = proc / std::to_string(c.pid);
    fs::create_directories(dir);
    // The link may dangle: none of these programs has to be installed where the test runs.
    fs::create_symlink(c.executable, dir / "exe");
    std::ofstream(dir / "cmdline", std::ios::binary) << c.command_line;
  }
  for (const auto& c : cases) {
    const auto notice = missing_accessibility_notice(c.pid, {proc.string()});
    EXPECT_EQ(notice.has_value(), c.told) << c.pid;
    if (notice) {
      // The notice has to say what to do about it and, below, which process it means.
      EXPECT_NE(notice->find("dirudo-listen --enable-accessibility"), std::string::npos) << *notice;
      EXPECT_NE(notice->find("pid " + std::to_string(c.pid)), std::string::npos) << *notice;
    }
  }
  EXPECT_EQ(missing_accessibility_notice(99, {proc.string()}), std::nullopt) << "no such process";
  fs::remove_all(proc);
}

}  // namespace
}  // namespace dirudo::listen

#endif
