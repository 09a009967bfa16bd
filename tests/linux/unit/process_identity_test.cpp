/*
 * Checks how a process is traced to the app it belongs to, from the text in /proc up to the client
 * of an audio server. Tables of strings test the parsers for stat lines, command lines and Flatpak
 * info first. The FakeProc fixture then writes a small process tree to a temporary directory and
 * hands it over as the ProcRoot, so that the readers, the walk up the parents and
 * resolve_client_process run without real processes. A last test, which needs no process tree,
 * decides which mirrored streams count as recording from an input.
 */
#include "platform/linux/process/process_identity.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/audio/audio_processes.hpp"

namespace dirudo::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// The program's name stands in parentheses and may itself hold spaces and parentheses, so counting
// fields from the left would go wrong. In "1234 (a) b) (c) R 9 1 1" the last closing parenthesis
// is the one after c; the state R follows, then the parent 9.
TEST(StatParent, IsReadAfterTheLastParenthesis) {
  struct Case {
    std::string stat;
    std::optional<pid_t> parent;
  };
  // A parent of 0 is a valid answer and differs from none, which is for a line that is cut short,
  // has no closing parenthesis or gives a negative number.
  const Case cases[] = {
      {"1234 (chromium) S 1200 1234 1234 0 -1", 1200},
      {"1234 (Web Content) S 77 1 1 0", 77},
      {"1234 (a) b) (c) R 9 1 1", 9},
      {"1234 (x) Z 0 0 0", 0},
      {"1234 (no close S 12", std::nullopt},
      {"1234 (cut) S", std::nullopt},
      {"1234 (neg) S -5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_stat_parent(c.stat), c.parent) << c.stat;
}

TEST(CommandLine, HelpersAndFirstArgumentsAreFoundInBothForms) {
  struct Case {
    std::string command_line;
    bool helper;
    std::string first;
  };
  // The s suffix keeps the NUL bytes inside these strings; a plain literal would end at the first
  // one. A space does not always part arguments: "/opt/My App/app" followed by a NUL and a flag
  // must give app, where a cut at the first space would give My.
  const Case cases[] = {
      {"/usr/lib/chromium/chromium\0--type=utility\0--utility-sub-type=audio\0"s, true, "chromium"},
      // Rewritten by the program itself: one string joined by spaces.
      {"/usr/lib/chromium/chromium --type=utility --utility-sub-type=audio\0\0\0"s, true,
       "chromium"},
      {"/opt/google/chrome/chrome\0"s, false, "chrome"},
      {"/opt/My App/app\0--flag\0"s, false, "app"},
      {"zoom\0"s, false, "zoom"},
      {"firefox-esr\0-contentproc\0"s, false, "firefox-esr"},
      {""s, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_helper_command_line(c.command_line), c.helper) << c.command_line;
    EXPECT_EQ(first_argument_name(c.command_line), c.first) << c.command_line;
  }
}

TEST(FlatpakInfo, TheApplicationNameIsTheAppId) {
  EXPECT_EQ(parse_flatpak_app_id("[Application]\nname=com.slack.Slack\nruntime=x\n"),
            "com.slack.Slack");
  // The key name counts only inside the Application section, so the earlier one under Instance is
  // passed over.
  EXPECT_EQ(parse_flatpak_app_id("[Instance]\nname=wrong\n[Application]\nname=us.zoom.Zoom\n"),
            "us.zoom.Zoom");
  EXPECT_EQ(parse_flatpak_app_id("[Runtime]\nname=org.freedesktop.Platform\n"), std::nullopt);
  EXPECT_EQ(parse_flatpak_app_id("[Application]\nname=\n"), std::nullopt);
}

// A /proc of the test's own: a browser (100) whose zygote (101) started the
// audio helper (102); a helper whose parent is gone (202); a process with
// an unreadable command line (300); one whose files open but fail on read
// (600: directories stand in, whose read fails as an ended process's does).
class FakeProc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The call to mkdtemp replaces the six X characters in place, so it needs a writable string,
    // and the path is taken from it only afterwards.
    std::string pattern = (fs::temp_directory_path() / "dirudo-proc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    add(100, "chromium", "/usr/lib/chromium/chromium\0--enable-x\0"s, 1);
    add(101, "chromium", "/usr/lib/chromium/chromium --type=zygote\0"s, 100);
    add(102, "chromium", "/usr/lib/chromium/chromium --type=utility --utility-sub-type=audio\0"s,
        101);
    add(202, "chromium", "/usr/lib/chromium/chromium\0--type=utility\0"s, 201);
    add(300, "zoom", ""s, 1);
    fs::create_directories(root_ / "400");  // gone but listed: nothing in it
    // Process 500 has nothing but the Flatpak file, so what is learned about it can come only from
    // there.
    fs::create_directories(root_ / "500" / "root");
    write(root_ / "500" / "root" / ".flatpak-info", "[Application]\nname=com.slack.Slack\n");
    for (const char* entry : {"cmdline", "stat", "root/.flatpak-info"}) {
      fs::create_directories(root_ / "600" / entry);
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  void add(pid_t pid, const std::string& exe, const std::string& command_line, pid_t parent) {
    const fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir);
    write(dir / "cmdline", command_line);
    // The line stops soon after the parent, the last field these tests read.
    write(dir / "stat", std::to_string(pid) + " (" + exe + ") S " + std::to_string(parent) + " 1 1");
    // The link's target need not exist, because the executable's name is taken from the link and
    // not from the program.
    fs::create_symlink("/usr/lib/" + exe + "/" + exe, dir / "exe");
  }
  static void write(const fs::path& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // reader opens it. Writing a std::string keeps the NULs of a command line.
    std::ofstream(path, std::ios::binary) << text;
  }
  ProcRoot proc() const { return {root_.string()}; }

  fs::path root_;
};

TEST_F(FakeProc, AHelperStandsForTheFirstAncestorThatIsNotAHelper) {
  // From 102 the walk goes to 101, which is a helper too (--type=zygote), and on to 100, whose
  // command line has no --type.
  EXPECT_EQ(launcher_process(proc(), 102), 100);
  EXPECT_EQ(launcher_process(proc(), 101), 100);
  EXPECT_EQ(launcher_process(proc(), 100), 100);
  // A walk that cannot go on keeps the process itself.
  EXPECT_EQ(launcher_process(proc(), 202), 202);
  // No directory exists for 999, and the pid still comes back unchanged, so the result alone does
  // not prove that the process exists.
  EXPECT_EQ(launcher_process(proc(), 999), 999);
}

TEST_F(FakeProc, ReadsTellMissingFromUnreadable) {
  EXPECT_EQ(read_executable_name(proc(), 102).value, "chromium");
  // Without a directory for the process the name is Missing. Process 400 has a directory but no
  // exe link, which gives Unreadable.
  EXPECT_EQ(read_executable_name(proc(), 999).status, ReadStatus::Missing);
  EXPECT_EQ(read_executable_name(proc(), 400).status, ReadStatus::Unreadable);
  // The file is there but empty, and that counts as unreadable, not as a command with no
  // arguments.
  EXPECT_EQ(read_command_line(proc(), 300).status, ReadStatus::Unreadable);
  EXPECT_EQ(read_command_line(proc(), 999).status, ReadStatus::Missing);
  EXPECT_EQ(read_flatpak_app_id(proc(), 500).value, "com.slack.Slack");
  // Missing means here that the process is no Flatpak, as the file exists only for those; a file
  // that fails on read, as for 600, must not be taken for that answer.
  EXPECT_EQ(read_flatpak_app_id(proc(), 100).status, ReadStatus::Missing);
  EXPECT_EQ(read_parent(proc(), 102), 101);
  EXPECT_EQ(read_parent(proc(), 999), std::nullopt);
  EXPECT_EQ(read_command_line(proc(), 600).status, ReadStatus::Unreadable);
  EXPECT_EQ(read_flatpak_app_id(proc(), 600).status, ReadStatus::Unreadable);
  // read_parent has no status to return, so a missing process and a failed read both give an empty
  // optional.
  EXPECT_EQ(read_parent(proc(), 600), std::nullopt);
}

TEST_F(FakeProc, AClientIsResolvedToItsAppAndProcess) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> properties;
    // The process expected after the walk to the launcher, with 0 where none on this host could be
    // settled. The app may still be known then, as with a Flatpak ID or a binary name that the
    // client sent itself.
    pid_t pid;
    std::optional<std::string> bundle_id;
  };
  // In the first row 102 leads to 100, whose clues say Chrome. The two rows with only
  // pipewire.sec.pid differ in client.api alone: the native client's pid is followed to 100, while
  // the one behind the pulse server is ignored, which leaves 0 and no app.
  const Case cases[] = {
      {{{"application.process.id", "102"}, {"application.process.binary", "chromium"}}, 100,
       "com.google.chrome"},
      // Behind PipeWire's pulse server, the socket's peer is that server.
      {{{"application.process.id", "102"}, {"pipewire.sec.pid", "500"}, {"client.api", "pipewire-pulse"}},
       100, "com.google.chrome"},
      // A native PipeWire client may give no pid of its own.
      {{{"pipewire.sec.pid", "102"}, {"client.api", "pipewire-native"}}, 100, "com.google.chrome"},
      {{{"pipewire.sec.pid", "102"}, {"client.api", "pipewire-pulse"}}, 0, std::nullopt},
      {{{"application.process.id", "500"}}, 500, "com.tinyspeck.slackmacgap"},
      // A Flatpak's ID inside its sandbox, with no such sandbox on the host.
      {{{"application.process.id", "7"},
        {"pipewire.access.portal.app_id", "com.discordapp.Discord"}},
       0,
       "com.hnc.Discord"},
      {{{"application.process.id", "not a number"}, {"application.process.binary", "zoom"}}, 0,
       "us.zoom.xos"},
      // An unreadable command line leaves the executable to go by.
      {{{"application.process.id", "300"}}, 300, "us.zoom.xos"},
  };
  for (const Case& c : cases) {
    const ClientProcess p = resolve_client_process(proc(), Properties(c.properties));
    // The value of the row's first property labels a failure, so rows that begin with 102 share a
    // label.
    EXPECT_EQ(p.pid, c.pid) << c.properties.front().second;
    EXPECT_EQ(p.bundle_id, c.bundle_id) << c.properties.front().second;
  }
}

// On PipeWire the resample method reads "PipeWire" for meters and recordings alike, so this
// property is what tells them apart.
Properties peaks(std::string value) {
  return Properties(std::vector<std::pair<std::string, std::string>>{{"resample.peaks", value}});
}

TEST(RunningInput, OnlyARunningRecordingOfARealInputCounts) {
  MirrorState state;
  // PA_INVALID_INDEX says that this source monitors no sink. The other source needs a real index,
  // and 0 is one, so a test for zero would take the monitor for a microphone.
  state.sources[1] = {"mic", PA_INVALID_INDEX};
  state.sources[2] = {"out.monitor", 0};
  struct Case {
    const char* what;
    MirroredStream stream;
    bool counts;
  };
  // The second number picks the source by its key in the map above. Source 9 is not there, and its
  // stream still counts: a source that is not known yet is taken for a real input until it proves
  // to be a monitor.
  const Case cases[] = {
      {"a recording of the microphone", {7, 1, false, "copy", {}}, true},
      {"a corked one", {7, 1, true, "copy", {}}, false},
      {"a recording of what the machine plays", {7, 2, false, "copy", {}}, false},
      {"a level meter", {7, 1, false, "peaks", {}}, false},
      {"a level meter on PipeWire",
       {7, 1, false, "PipeWire", peaks("true")}, false},
      {"a recording on PipeWire", {7, 1, false, "PipeWire", peaks("false")},
       true},
      {"a recording of a source not yet mirrored", {7, 9, false, "", {}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(records_input(c.stream, state), c.counts) << c.what;
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
