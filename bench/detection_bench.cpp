// One detection pass over a busy desktop: 200 audio process objects and 300
// windows. A Teams on its pre-join screen and a Chrome showing Google Meet
// both capture input, so the meeting-window query and the browser query (with
// its second walk of the process list) both run before the answer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "detection/detector.hpp"
#include "helpers/fake_desktop.hpp"

namespace {

using dirudo::platform::Field;
using dirudo::platform::RawWindow;
using dirudo::testing::FakeDesktop;
using dirudo::testing::make_window;

constexpr std::int32_t kTeamsPid = 9100;
constexpr std::int32_t kChromePid = 9200;
constexpr std::int32_t kChromeHelperPid = 9201;

void fill_processes(FakeDesktop& desktop) {
  const char* const system_bundles[] = {
      "com.apple.coreaudiod",   "com.apple.Music",        "com.apple.Siri",
      "com.apple.dictation",    "com.spotify.client",     "com.apple.systemsoundserver",
      "com.apple.WebKit.GPU",   "com.apple.CoreSpeech",   "com.apple.avconferenced",
      "com.apple.Notes",
  };
  for (int i = 0; i < 200; ++i) {
    const std::int32_t pid = 1000 + i;
    switch (i) {
      case 20: desktop.audio.add({"com.tinyspeck.slackmacgap", 0, pid}); break;
      case 45: desktop.audio.add({"com.hnc.Discord", 0, pid}); break;
      case 90: desktop.audio.add({"com.microsoft.teams2", 1, kTeamsPid}); break;
      case 120: desktop.audio.add({"com.google.Chrome.helper", 1, kChromeHelperPid}); break;
      case 170: desktop.audio.add({"com.google.chrome", 1, kChromePid}); break;
      case 185: desktop.audio.add({"us.zoom.xos", 1, 9300}); break;
      default:
        // Some system processes capture input too (dictation, voice control).
        desktop.audio.add({system_bundles[i % 10], i % 17 == 0 ? 1u : 0u, pid});
    }
  }
}

void fill_windows(FakeDesktop& desktop) {
  const char* const owners[] = {"Finder", "Mail", "Xcode", "Terminal", "Notes",
                                "Slack",  "Calendar", "Preview", "Music", "Discord"};
  std::vector<RawWindow> windows;
  for (int i = 0; i < 300; ++i) {
    const std::int32_t number = 100 + i;
    RawWindow w;
    if (i == 150) {
      w = make_window("Microsoft Teams", "Joining meeting", 1280, 800, number, kTeamsPid);
    } else if (i % 60 == 7) {
      w = make_window("Microsoft Teams", "Chat | Microsoft Teams", 900, 600, number, kTeamsPid);
    } else if (i == 240) {
      w = make_window("Google Chrome", "Weekly sync - Google Meet", 1440, 900, number,
                      kChromeHelperPid);
    } else if (i % 25 == 3) {
      // Chrome windows of a process that does not capture input.
      w = make_window("Google Chrome", "Inbox (3) - Gmail", 1200, 800, number, 1003);
    } else {
      w = make_window(owners[i % 10], "Document " + std::to_string(i), 400 + i, 300 + i,
                      number, 1000 + i % 200);
    }
    if (i % 13 == 0) w.layer = Field<std::int32_t>::ok(25);  // menu bar, dock, status items
    if (i % 11 == 0) w.name = Field<std::string>::missing();
    windows.push_back(std::move(w));
  }
  desktop.window_list.set(std::move(windows));
}

void BM_DetectMeetingBusyDesktop(benchmark::State& state) {
  FakeDesktop desktop;
  fill_processes(desktop);
  fill_windows(desktop);
  if (dirudo::detect_meeting(desktop).app != "Google Meet") {
    state.SkipWithError("the desktop does not show the expected meeting");
    return;
  }
  for (auto _ : state) {
    dirudo::Detection d = dirudo::detect_meeting(desktop);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectMeetingBusyDesktop);

}  // namespace
