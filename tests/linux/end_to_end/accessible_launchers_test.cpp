// dirudo-listen --enable-accessibility on the real desktop, as a user meets
// it: Chromium started from the system's own desktop entry shows its meeting
// but not its speakers, and dirudo-listen says so with the fix; after
// --enable-accessibility the desktop's switch is on and Chromium started
// from the entry it wrote (only what a root test run needs added) has its
// speakers followed; --disable-accessibility leaves the user's directories
// and the switch as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end.hpp"
#include "fixture_files.hpp"
#include "listen_process.hpp"
#include "meeting_browser.hpp"
#include "speaker_ring.hpp"

namespace dirudo::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Generous: Chromium starting on a loaded two-core machine, under a sanitizer.
constexpr seconds kLimit{90};
// Debian's chromium package installs it here.
const fs::path kSystemEntries = "/usr/share/applications";
constexpr const char* kRendererFlag = "--force-renderer-accessibility";

// A user's own data and state directories, empty, and the environment that
// points dirudo-listen and the apps at them and at the test desktop.
class UserHome {
 public:
  UserHome() : root_(make_directory("home")) {
    fs::create_directories(data());
    fs::create_directories(state());
  }
  ~UserHome() { remove_directory(root_); }
  UserHome(const UserHome&) = delete;
  UserHome& operator=(const UserHome&) = delete;

  fs::path data() const { return fs::path(root_) / "data"; }
  fs::path state() const { return fs::path(root_) / "state"; }
  std::map<std::string, std::string> environment() const {
    auto env = app_environment();
    env["XDG_DATA_HOME"] = data();
    env["XDG_STATE_HOME"] = state();
    env["XDG_DATA_DIRS"] = "/usr/share";
    return env;
  }
  // Every directory and file under it, with each file's text.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      const std::string path = fs::relative(e.path(), root_);
      found[path] = e.is_directory() ? "(directory)" : read_file(e.path());
    }
    return found;
  }

 private:
  std::string root_;
};

// The command line of an entry's Exec, as a launcher runs it with no file
// or URL to open: split at spaces (double quotes keep one argument), the
// field codes (%U, %f, ...) dropped.
std::vector<std::string> launcher_command(const std::string& entry) {
  std::string exec;
  bool in_main_group = false;
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("[")) in_main_group = line == "[Desktop Entry]";
    if (in_main_group && line.starts_with("Exec=")) {
      exec = line.substr(5);
      break;
    }
  }
  std::vector<std::string> argv;
  std::string argument;
  bool quoted = false, started = false;
  for (const char c : exec + " ") {
    if (c == '"') {
      quoted = !quoted;
      started = true;
    } else if (c == ' ' && !quoted) {
      const bool field_code = argument.size() == 2 && argument[0] == '%' && argument[1] != '%';
      if (started && !field_code) argv.push_back(argument);
      argument.clear();
      started = false;
    } else {
      argument += c;
      started = true;
    }
  }
  return argv;
}

// The desktop's accessibility switch (org.a11y.Status IsEnabled) as any
// client on its session bus reads it; nothing when it cannot be read.
std::optional<bool> accessibility_switch() {
  const std::string reply = desktop().run(
      {"dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus", "/org/a11y/bus",
       "org.freedesktop.DBus.Properties.Get", "string:org.a11y.Status", "string:IsEnabled"});
  if (reply.find("boolean true") != std::string::npos) return true;
  if (reply.find("boolean false") != std::string::npos) return false;
  return std::nullopt;
}

std::optional<std::uint32_t> detected_pid(const ListenEvents& events) {
  for (const auto& e : events) {
    if (e.value("kind", "") == "MeetingDetected") return e.value("pid", 0u);
  }
  return std::nullopt;
}

// The single speakers in the order they were reported, each change once.
std::vector<std::string> single_speakers(const ListenEvents& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.value("kind", "") != "SpeakerChanged" || e.at("speakers").size() != 1) continue;
    const std::string speaker = e.at("speakers").at(0);
    if (out.empty() || out.back() != speaker) out.push_back(speaker);
  }
  return out;
}

TEST(AccessibleLaunchers, ChromiumFromTheSystemsEntryIsDetectedAndNamedAsStartedWithoutTheFlag) {
  UserHome home;
  const auto command = launcher_command(read_file(kSystemEntries / "chromium.desktop"));
  ASSERT_FALSE(command.empty()) << "no Exec in " << kSystemEntries / "chromium.desktop"
                                << " (the chromium package)";

  ListenProcess listen({}, home.environment());
  MeetingPageOptions page;
  page.browser_command = command;
  MeetingBrowser browser(desktop(), sound_server(), page);

  ASSERT_TRUE(listen.wait_until([](const ListenEvents& e) { return detected_pid(e).has_value(); },
                                kLimit))
      << listen.describe();
  EXPECT_EQ(*detected_pid(listen.events()), static_cast<std::uint32_t>(browser.browser_pid()))
      << listen.describe();
  EXPECT_TRUE(listen.wait_for_notice("(pid " + std::to_string(browser.browser_pid()) +
                                         ") was started without " + kRendererFlag,
                                     kLimit))
      << listen.describe();
  EXPECT_NE(listen.notices().find("run `dirudo-listen --enable-accessibility`"), std::string::npos)
      << listen.describe();

  browser.stop();
  EXPECT_EQ(listen.stop(kLimit), 0) << listen.describe();
}

TEST(AccessibleLaunchers, ChromiumFromTheEntryEnablingWroteHasItsSpeakerFollowedAndDisablingUndoesAll) {
  UserHome home;
  const auto before = home.contents();
  ASSERT_EQ(accessibility_switch(), false) << "a fresh desktop's switch is off";

  const ListenResult enabled = run_listen({"--enable-accessibility"}, home.environment());
  ASSERT_EQ(enabled.status, 0) << enabled.out << enabled.err;
  const fs::path entry = home.data() / "applications" / "chromium.desktop";
  EXPECT_NE(enabled.out.find("wrote " + entry.string()), std::string::npos) << enabled.out;
  EXPECT_EQ(accessibility_switch(), true) << enabled.out << enabled.err;

  const auto command = launcher_command(read_file(entry));
  ASSERT_FALSE(command.empty()) << entry << " holds no Exec";
  EXPECT_NE(std::find(command.begin(), command.end(), kRendererFlag), command.end())
      << read_file(entry);

  {
    ListenProcess listen({}, home.environment());
    MeetingPageOptions page;
    page.participants = {"Alice", "Bob", "Carol"};
    page.speaker_turn = seconds(5);
    page.browser_command = command;
    MeetingBrowser browser(desktop(), sound_server(), page);

    ASSERT_TRUE(listen.wait_until(
        [](const ListenEvents& e) { return single_speakers(e).size() >= 3; }, kLimit))
        << listen.describe();
    EXPECT_EQ(detected_pid(listen.events()), static_cast<std::uint32_t>(browser.browser_pid()))
        << listen.describe();
    const auto speakers = single_speakers(listen.events());
    EXPECT_TRUE(follows_ring(speakers, page.participants)) << listen.describe();
    for (const auto& e : listen.events()) {
      if (e.value("kind", "") == "SpeakerChanged") {
        EXPECT_EQ(e.value("app", ""), "Google Meet");
      }
      EXPECT_NE(e.value("kind", ""), "Error") << listen.describe();
    }
    EXPECT_EQ(listen.notices().find(kRendererFlag), std::string::npos) << listen.describe();

    browser.stop();
    EXPECT_EQ(listen.stop(kLimit), 0) << listen.describe();
  }

  const ListenResult disabled = run_listen({"--disable-accessibility"}, home.environment());
  EXPECT_EQ(disabled.status, 0) << disabled.out << disabled.err;
  EXPECT_EQ(accessibility_switch(), false) << disabled.out << disabled.err;
  EXPECT_EQ(home.contents(), before) << disabled.out << disabled.err;
}

}  // namespace
}  // namespace dirudo::testing
