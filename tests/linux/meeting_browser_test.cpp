// The browser fixture's call against the real sound server and a real X
// desktop: the window is titled as a Google Meet call, the backend's audio
// side sees the browser as Chrome capturing the microphone, and closing the
// window ends the browser and its streams.
#include "meeting_browser.hpp"

#include <gtest/gtest.h>

#include "detection/classify.hpp"
#include "platform/linux/audio/audio_processes.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {
namespace {

TEST(MeetingBrowser, TheCallIsAGoogleMeetWindowOfABrowserCapturingUntilItsWindowCloses) {
  XDesktop desktop;
  MeetingBrowser browser(desktop, sound_server());
  OwnAudioProcesses audio;

  browser.wait_for_window();
  const std::string title = browser.window_title();
  EXPECT_TRUE(detection::is_google_meet_title(title)) << title;
  EXPECT_FALSE(detection::is_prejoin_title(title)) << title;

  // The capture runs in Chromium's audio service; the backend reports the
  // browser, which owns the window.
  std::optional<SeenProcess> seen;
  EXPECT_TRUE(eventually([&] {
    seen = find_process(*audio.processes, browser.browser_pid());
    return seen && seen->bundle_id == "com.google.chrome" && seen->running_input == 1;
  })) << "browser pid " << browser.browser_pid() << ", seen "
      << describe(read_processes(*audio.processes));

  browser.close_window();
  EXPECT_TRUE(browser.wait_for_exit(std::chrono::seconds(20)));
  EXPECT_TRUE(eventually([&] {
    return !find_process(*audio.processes, browser.browser_pid()).has_value();
  })) << describe(read_processes(*audio.processes));
}

TEST(MeetingBrowser, APageThatLeavesTheCallStopsCapturingAndDropsTheMeetTitle) {
  XDesktop desktop;
  MeetingPageOptions options;
  options.leave_after = std::chrono::seconds(3);
  MeetingBrowser browser(desktop, sound_server(), options);
  OwnAudioProcesses audio;

  browser.wait_for_window();
  EXPECT_TRUE(eventually([&] {
    const auto seen = find_process(*audio.processes, browser.browser_pid());
    return seen && seen->running_input == 1;
  })) << describe(read_processes(*audio.processes));
  // The window stays; the microphone and the Meet title go.
  EXPECT_TRUE(eventually([&] {
    const auto seen = find_process(*audio.processes, browser.browser_pid());
    return (!seen || seen->running_input == 0) &&
           !detection::is_google_meet_title(browser.window_title());
  })) << browser.window_title() << "; " << describe(read_processes(*audio.processes));
  EXPECT_TRUE(browser.window_title().find("You left the call") != std::string::npos)
      << browser.window_title();
}

}  // namespace
}  // namespace dirudo::testing
