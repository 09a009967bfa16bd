/*
 * Runs the detection pass over a fake desktop made of audio processes and windows, and checks
 * which process and app it reports. Processes are taken in list order: the bundle id is
 * classified, then the input state and the pid are read, and then the windows can rule the
 * candidate out. A native app is skipped if its meeting window shows a pre-join title, and a
 * browser counts just when its deciding title is a Google Meet one. The fake counts property and
 * window list reads, so the tests also fix how early the pass gives up on a process.
 */
#include "detection/detector.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/fake_desktop.hpp"

namespace dirudo {
namespace {

using platform::RawWindow;
using testing::FakeAudioProcess;
using testing::FakeDesktop;
using testing::make_window;
using testing::PropertyReads;

// The middle value is the raw input state, 1 for capturing and 0 for idle; the bundle id and the
// pid surround it.
FakeAudioProcess capturing(std::string bundle, std::int32_t pid) { return {bundle, 1, pid}; }
FakeAudioProcess idle(std::string bundle, std::int32_t pid) { return {bundle, 0, pid}; }

// Compares the pid and the app but not the window owner, which the browser test checks separately.
void expect_detection(const Detection& d, std::uint32_t pid, std::string_view app) {
  EXPECT_EQ(d.pid, pid);
  EXPECT_EQ(d.app, app);
}

TEST(DetectMeeting, NothingWhenNoProcessIsACandidate) {
  FakeDesktop empty;
  expect_detection(detect_meeting(empty), 0, "");

  FakeDesktop unreadable;
  unreadable.audio.list() = {0, 0, 0};  // entries the platform did not fill
  // Capturing input is not enough: without a readable bundle id there is nothing to classify, so
  // pid 1234 is not reported.
  unreadable.audio.add({std::nullopt, 1, 1234});
  expect_detection(detect_meeting(unreadable), 0, "");
}

TEST(DetectMeeting, EachNativeAppCapturingInputWithoutAWindowIsReported) {
  struct Case {
    std::string bundle;
    std::string_view app;
  };
  const Case cases[] = {
      {"com.microsoft.teams2", "Microsoft Teams"},
      {"com.microsoft.teams2.example", "Microsoft Teams"},
      {"us.zoom.xos", "Zoom"},
      {"com.cisco.webexmeetingsapp", "Cisco Webex"},
      {"com.apple.FaceTime", "FaceTime"},
      {"com.tinyspeck.slackmacgap", "Slack"},
      {"com.hnc.Discord", "Discord"},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.audio.add(capturing(c.bundle, 4321));
    // Too small to be a meeting window, so there is none.
    desktop.window_list.set({make_window(std::string(c.app), "Joining...", 99, 101, 9)});
    // 99 x 101 is 9999, just under the minimum area of 10000. If the window counted, its title
    // "Joining..." would veto the app.
    expect_detection(detect_meeting(desktop), 4321, c.app);
  }
}

TEST(DetectMeeting, ProcessesOutsideTheWhitelistHaveOnlyTheirBundleIdRead) {
  FakeDesktop desktop;
  const auto dictation = desktop.audio.add(capturing("com.apple.dictation", 11));
  const auto lower_facetime = desktop.audio.add(capturing("com.apple.facetime", 12));
  const auto lower_safari = desktop.audio.add(capturing("com.apple.safari", 13));
  const auto unreadable = desktop.audio.add({std::nullopt, 1, 14});
  const auto zoom = desktop.audio.add(capturing("us.zoom.xos", 15));
  desktop.window_list.set({make_window("zoom.us", "Zoom Meeting", 1280, 800, 3, 15)});

  expect_detection(detect_meeting(desktop), 15, "Zoom");
  for (const auto id : {dictation, lower_facetime, lower_safari, unreadable}) {
    // The three counts are reads of the bundle id, the input state and the pid, in that order. A
    // process that fails classification must cost a single read.
    EXPECT_EQ(desktop.audio.reads(id), (PropertyReads{1, 0, 0})) << id;
  }
  EXPECT_EQ(desktop.audio.reads(zoom), (PropertyReads{1, 1, 1}));
}

TEST(DetectMeeting, AWhitelistedAppNotCapturingInputIsNeverACandidate) {
  FakeDesktop desktop;
  const auto teams = desktop.audio.add(idle("com.microsoft.teams2", 21));
  const auto chrome = desktop.audio.add(idle("com.google.chrome", 22));
  desktop.window_list.set({
      make_window("Microsoft Teams", "Sprint review", 1280, 800, 1, 21),
      make_window("Google Chrome", "Sprint review - Google Meet", 1280, 800, 2, 22),
  });
  expect_detection(detect_meeting(desktop), 0, "");
  // An idle app is dropped after its input state, before its pid is read.
  EXPECT_EQ(desktop.audio.reads(teams), (PropertyReads{1, 1, 0}));
  EXPECT_EQ(desktop.audio.reads(chrome), (PropertyReads{1, 1, 0}));
  // With no candidate left, neither window list may be queried, even though both windows would
  // qualify.
  EXPECT_EQ(desktop.window_list.on_screen_reads + desktop.window_list.all_reads, 0);
}

TEST(DetectMeeting, APrejoinTeamsIsSkippedAndALaterZoomIsReported) {
  FakeDesktop desktop;
  desktop.audio.add(capturing("com.microsoft.teams2", 31));
  desktop.audio.add(capturing("us.zoom.xos", 32));
  desktop.window_list.set({
      make_window("Microsoft Teams", "Chat", 600, 400, 1, 31),
      make_window("Microsoft Teams", "Joining meeting", 1280, 800, 2, 31),
      make_window("zoom.us", "Zoom Meeting", 1280, 800, 3, 32),
  });
  // The largest Teams window, 1280 x 800, carries the pre-join title and decides over the smaller
  // "Chat". Teams is skipped, and the pass goes on to Zoom instead of ending.
  expect_detection(detect_meeting(desktop), 32, "Zoom");

  // A pre-join screen that is not the largest window does not veto.
  desktop.window_list.set({
      make_window("Microsoft Teams", "Joining meeting", 600, 400, 1, 31),
      make_window("Microsoft Teams", "Standup", 1280, 800, 2, 31),
  });
  // Teams precedes Zoom in the process list, so it wins although Zoom is still capturing.
  expect_detection(detect_meeting(desktop), 31, "Microsoft Teams");
}

TEST(DetectMeeting, EveryPrejoinAppIsSkipped) {
  FakeDesktop desktop;
  desktop.audio.add(capturing("com.cisco.webexmeetingsapp", 41));
  desktop.audio.add(capturing("us.zoom.xos", 42));
  desktop.window_list.set({
      make_window("Webex", "Choose ONE meeting option", 800, 600, 1, 41),
      make_window("zoom.us", "Zoom Meeting - Waiting Room", 800, 600, 2, 42),
  });
  expect_detection(detect_meeting(desktop), 0, "");
}

TEST(DetectMeeting, BrowserFirstTitledWindowDecidesAndReportsTheAudioProcessPid) {
  struct Case {
    std::vector<std::string> titles;  // of the browser's windows, in list order
    bool meet;
  };
  // Empty titles are passed over and the first remaining one is final. In the first row that is
  // the Google Meet title; in the third it is "Inbox", so the match behind it does not count.
  const Case cases[] = {
      {{"", "Weekly sync - Google Meet", "Inbox"}, true},
      {{"https://meet.google.com/abc-defg-hij"}, true},
      {{"Inbox", "Weekly sync - Google Meet"}, false},
      {{"weekly sync - google meet"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.audio.add(capturing("com.google.chrome", 700));
    // The windows belong to a helper process that also captures input.
    desktop.audio.add(capturing("com.google.Chrome.helper", 701));
    std::vector<RawWindow> windows;
    std::int32_t number = 1;
    for (const auto& title : c.titles) {
      windows.push_back(make_window("Google Chrome", title, 1280, 800, number++, 701));
    }
    desktop.window_list.set(windows);
    const Detection d = detect_meeting(desktop);
    if (c.meet) {
      expect_detection(d, 700, "Google Meet");
      EXPECT_EQ(d.window_owner, "Google Chrome") << "its windows are the browser's";
    } else {
      expect_detection(d, 0, "");
    }
  }
}

TEST(DetectMeeting, ASkippedBrowserLetsALaterAppWin) {
  FakeDesktop desktop;
  desktop.audio.add(capturing("com.microsoft.edgemac.beta", 51));
  desktop.audio.add(capturing("com.apple.Safari", 52));
  desktop.audio.add(capturing("com.apple.FaceTime", 53));
  // Edge fails on its title "Docs". Safari's title would match, but the window belongs to pid
  // 9999, which is not capturing. That leaves FaceTime, the third process.
  desktop.window_list.set({
      make_window("Microsoft Edge Beta", "Docs", 1280, 800, 1, 51),
      make_window("Safari", "Google Meet", 1280, 800, 2, 9999),  // not capturing
      make_window("FaceTime", "FaceTime", 1280, 800, 3, 53),
  });
  expect_detection(detect_meeting(desktop), 53, "FaceTime");
}

TEST(DetectMeeting, ACandidateWhosePidReadsZeroEndsThePass) {
  FakeDesktop desktop;
  desktop.audio.add(capturing("com.tinyspeck.slackmacgap", 0));
  const auto zoom = desktop.audio.add(capturing("us.zoom.xos", 62));
  // The result holds an app name with pid 0. The pass returns it at once and does not look for a
  // better candidate, which the zero read counts for Zoom confirm.
  expect_detection(detect_meeting(desktop), 0, "Slack");
  EXPECT_EQ(desktop.audio.reads(zoom), (PropertyReads{0, 0, 0}));
}

TEST(DetectMeeting, ThePidKeepsItsThirtyTwoBits) {
  FakeDesktop desktop;
  desktop.audio.add(capturing("com.hnc.Discord", -2));
  // The signed pid is reinterpreted as unsigned: -2 becomes 2^32 - 2, which is 0xFFFFFFFE.
  expect_detection(detect_meeting(desktop), 0xFFFFFFFEu, "Discord");
}

TEST(PidsRunningInput, ListsCapturingProcessesInOrderWhateverTheirBundle) {
  FakeDesktop desktop;
  const auto a = desktop.audio.add(capturing("com.apple.dictation", 81));
  const auto b = desktop.audio.add(idle("us.zoom.xos", 82));
  const auto c = desktop.audio.add({std::nullopt, 7, 0});  // any non-zero value is true
  const auto d = desktop.audio.add(capturing("com.google.chrome", 80));
  // The pids stay in process order, unsorted, and a pid of 0 is kept. Idle pid 82 is left out.
  EXPECT_EQ(pids_running_input(desktop), (std::vector<std::int32_t>{81, 0, 80}));
  // The first count is 0 for all four processes, because this query does not look at bundle ids.
  // The pid is read just for those that capture input.
  EXPECT_EQ(desktop.audio.reads(a), (PropertyReads{0, 1, 1}));
  EXPECT_EQ(desktop.audio.reads(b), (PropertyReads{0, 1, 0}));
  EXPECT_EQ(desktop.audio.reads(c), (PropertyReads{0, 1, 1}));
  EXPECT_EQ(desktop.audio.reads(d), (PropertyReads{0, 1, 1}));

  FakeDesktop empty;
  EXPECT_TRUE(pids_running_input(empty).empty());
}

}  // namespace
}  // namespace dirudo
