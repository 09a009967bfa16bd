#include "platform/linux/process/host_pid.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/audio/audio_processes.hpp"

namespace dirudo::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(NamespacePids, AreReadFromTheNSpidLine) {
  struct Case {
    std::string status;
    std::optional<std::vector<pid_t>> pids;
  };
  const Case cases[] = {
      {"Name:\tzoom\nPid:\t4242\nNSpid:\t4242\t2\nNSpgid:\t4242\t2\n", std::vector<pid_t>{4242, 2}},
      {"NSpid:\t31368\t17\t2\n", std::vector<pid_t>{31368, 17, 2}},
      {"Pid:\t7\nNSpid:\t7\n", std::vector<pid_t>{7}},
      {"NSpid:\t9", std::vector<pid_t>{9}},
      // A line that only starts like it is another key.
      {"NSpidx:\t5\nNSpid:\t6\t1\n", std::vector<pid_t>{6, 1}},
      {"Pid:\t7\n", std::nullopt},
      {"NSpid:\n", std::nullopt},
      {"NSpid:\t12\tx\n", std::nullopt},
      {"NSpid:\t12\t-2\n", std::nullopt},
      {"NSpid:\t12\t0\n", std::nullopt},
      {"NSpid:\t99999999999\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_namespace_pids(c.status), c.pids) << c.status;
}

// A /proc of the test's own, with processes in namespaces of their own:
//   2     the host's kernel thread that a sandbox's ID 2 names on the host
//   999   a Flatpak's sandbox (bwrap), 1 inside; 1000 Zoom in it, 2 inside
//   2000  Slack, 2 in its sandbox; 2100 a Slack helper, 2 in a sandbox of
//         its own whose bwrap is 2099
//   3000  zoom on the host, in no sandbox
//   4000  "recorder" in a container (no Flatpak), 2 inside
//   5000, 5100  two Discord instances, 3 in theirs
//   6000  a Flatpak "org.example.Fake" whose binary is called zoom, 7 inside
//   7000  Chromium, 2 in its sandbox; 7001 its audio helper there, 5 inside
class SandboxedProc : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dirudo-nsproc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    kernel_thread(2);
    add(999, "bwrap", "bwrap\0--unshare-pid\0"s, 1, {999, 1}, "us.zoom.Zoom");
    add(1000, "zoom", "/app/zoom/zoom\0"s, 999, {1000, 2}, "us.zoom.Zoom");
    add(2000, "slack", "/app/slack/slack\0"s, 1999, {2000, 2}, "com.slack.Slack");
    add(2099, "bwrap", "bwrap\0--unshare-pid\0"s, 1, {2099, 1}, "com.slack.Slack");
    add(2100, "slack", "/app/slack/slack --type=utility --utility-sub-type=audio\0"s, 2099,
        {2100, 2}, "com.slack.Slack");
    add(3000, "zoom", "/usr/bin/zoom\0"s, 1, {3000}, "");
    add(4000, "recorder", "/usr/bin/recorder\0"s, 1, {4000, 2}, "");
    add(5000, "discord", "/app/discord/discord\0"s, 1, {5000, 3}, "com.discordapp.Discord");
    add(5100, "discord", "/app/discord/discord\0"s, 1, {5100, 3}, "com.discordapp.Discord");
    add(6000, "zoom", "/app/zoom\0"s, 1, {6000, 7}, "org.example.Fake");
    add(7000, "chromium", "/app/chromium/chromium\0"s, 1, {7000, 2}, "org.chromium.Chromium");
    add(7001, "chromium", "/app/chromium/chromium --type=utility\0"s, 7000, {7001, 5},
        "org.chromium.Chromium");
    // Entries of /proc that are no process.
    fs::create_directories(root_ / "net");
    fs::create_directories(root_ / "12abc");
  }
  void TearDown() override { fs::remove_all(root_); }

  void add(pid_t pid, const std::string& exe, const std::string& command_line, pid_t parent,
           const std::vector<pid_t>& namespace_pids, const std::string& flatpak_app_id) {
    const fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir / "root");
    write(dir / "cmdline", command_line);
    write(dir / "stat", std::to_string(pid) + " (" + exe + ") S " + std::to_string(parent) + " 1 1");
    std::string nspid = "NSpid:";
    for (const pid_t id : namespace_pids) nspid += "\t" + std::to_string(id);
    write(dir / "status", "Name:\t" + exe + "\nPid:\t" + std::to_string(pid) + "\n" + nspid + "\n");
    fs::create_symlink("/app/" + exe + "/" + exe, dir / "exe");
    if (!flatpak_app_id.empty()) {
      write(dir / "root" / ".flatpak-info", "[Application]\nname=" + flatpak_app_id + "\n");
    }
  }
  void kernel_thread(pid_t pid) {
    const fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir);
    write(dir / "cmdline", "");
    write(dir / "status", "Name:\tkthreadd\nNSpid:\t" + std::to_string(pid) + "\n");
  }
  static void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  ProcRoot proc() const { return {root_.string()}; }

  fs::path root_;
};

TEST_F(SandboxedProc, AStreamsProcessIsReportedByItsHostId) {
  struct Case {
    const char* what;
    StreamProcessClaim claim;
    pid_t host;
  };
  const Case cases[] = {
      {"a Flatpak named by the sound server", {2, "us.zoom.Zoom", "zoom"}, 1000},
      {"a Flatpak named by the sound server, no binary", {2, "us.zoom.Zoom", ""}, 1000},
      {"a Flatpak the server does not name, by its binary", {2, "", "zoom"}, 1000},
      {"an app whose helpers have sandboxes of their own", {2, "com.slack.Slack", "slack"},
       2000},
      {"the same, by its binary", {2, "", "slack"}, 2000},
      {"a helper in the app's own sandbox stands for the app",
       {5, "org.chromium.Chromium", "chromium"}, 7000},
      {"a sandbox of no Flatpak, by its binary", {2, "", "recorder"}, 4000},
      {"a host process as it says", {3000, "", "zoom"}, 3000},
      {"a host process that says no binary", {3000, "", ""}, 3000},
      {"nothing to search by", {2, "", ""}, 2},
      {"a process that calls itself something else", {5, "", "zoom"}, 5},
      {"a Flatpak that is not running", {2, "com.discordapp.Discord", ""}, 0},
      {"two instances of one Flatpak", {3, "com.discordapp.Discord", "discord"}, 0},
      {"a Flatpak whose ID disagrees", {7, "us.zoom.Zoom", "zoom"}, 0},
      {"an ID that is no name", {2, "../1000/root", "zoom"}, 0},
      {"the binary alone finds another Flatpak", {7, "", "zoom"}, 6000},
      {"no ID", {0, "us.zoom.Zoom", "zoom"}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(host_process_id(proc(), c.claim), c.host) << c.what;
}

TEST_F(SandboxedProc, AKernelThreadOrAGoneProcessIsNoneAStreamDescribes) {
  EXPECT_FALSE(is_claimed_process(proc(), 2, "zoom"));
  EXPECT_FALSE(is_claimed_process(proc(), 12345, "zoom"));
  EXPECT_FALSE(is_claimed_process(proc(), 3000, ""));
  EXPECT_TRUE(is_claimed_process(proc(), 3000, "zoom"));
  EXPECT_EQ(read_namespace_pids(proc(), 1000), (std::vector<pid_t>{1000, 2}));
  EXPECT_EQ(read_namespace_pids(proc(), 12345), std::nullopt);
  // A status that opens but fails on read, as an ended process's does.
  fs::create_directories(root_ / "8000" / "status");
  EXPECT_EQ(read_namespace_pids(proc(), 8000), std::nullopt);
}

TEST_F(SandboxedProc, ASandboxedClientIsResolvedToItsHostProcessAndApp) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> properties;
    pid_t pid;
    std::optional<std::string> bundle_id;
  };
  const Case cases[] = {
      // PipeWire's pulse server names the Flatpak.
      {{{"application.process.id", "2"},
        {"application.process.binary", "zoom"},
        {"pipewire.access.portal.app_id", "us.zoom.Zoom"}},
       1000,
       "us.zoom.xos"},
      // PulseAudio does not: the sandbox's .flatpak-info does, read on the host.
      {{{"application.process.id", "2"}, {"application.process.binary", "slack"}},
       2000,
       "com.tinyspeck.slackmacgap"},
      // A Flatpak the table does not know stays unknown, whatever its binary.
      {{{"application.process.id", "7"}, {"application.process.binary", "zoom"}},
       6000,
       std::nullopt},
      // Not found: no ID, yet the app is known by its name.
      {{{"application.process.id", "2"},
        {"pipewire.access.portal.app_id", "com.discordapp.Discord"}},
       0,
       "com.hnc.Discord"},
  };
  for (const Case& c : cases) {
    const ClientProcess p = resolve_client_process(proc(), Properties(c.properties));
    EXPECT_EQ(p.pid, c.pid) << c.properties[1].second;
    EXPECT_EQ(p.bundle_id, c.bundle_id) << c.properties[1].second;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
