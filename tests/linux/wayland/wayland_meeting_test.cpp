// A Google Meet call in a native Wayland Chromium, seen by the whole
// Listener on the linux backend on each Wayland desktop family: detected
// with the browser's PID, titled after its window, ended by the window
// watcher when the window closes (not by the audio path's 20 s), and both
// tracks recorded. On mutter with Xwayland, an X11 Chromium and a native one
// are each listed once.
//
// The backend reads the session's environment, and libatspi connects to one
// accessibility bus, once per process: each run of this program takes one
// desktop (--gtest_filter picks it; CMake runs one per compositor).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_helpers.hpp"
#include "child_process.hpp"
#include "scoped_env.hpp"
#include "share_chooser.hpp"
#include "core/recorder.hpp"
#include "desktop_program.hpp"
#include "end_to_end/speaker_ring.hpp"
#include "fixture_files.hpp"
#include "helpers/event_log.hpp"
#include "recording_listener.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/wayland/kde_window_streams.hpp"
#include "platform/linux/windows/desktop_windows.hpp"
#include "platform/linux/windows/window_sources.hpp"
#include "platform/sim/audio_reader.hpp"
#include "test_desktop.hpp"
#include "wayland_desktop.hpp"
#include "wayland_meeting_browser.hpp"

namespace dirudo::testing {
namespace {

using std::chrono::seconds;
namespace lb = platform::linux_backend;

constexpr int kPageTone = 1000;
constexpr double kMicrophoneTone = 440;
// Generous: a compositor and Chromium starting on a loaded two-core
// machine, under a sanitizer.
constexpr seconds kLimit{90};
// The window watcher looks every 3 s; the audio path would end the meeting
// only 20 s after the page's microphone closed. An end within this long of
// the window's close came from the watcher.
constexpr seconds kWatcherEnd{15};

ToneReading dominant_tone(const std::filesystem::path& path) {
  const auto wav = platform::sim::read_wav_file(path);
  EXPECT_EQ(wav.problem, "") << path;
  return strongest_tone(wav.samples, wav.sample_rate, {kMicrophoneTone, double(kPageTone), 880});
}

// Each recording's writer tells its end on a thread of its own: a log
// lives until every recording started has. Whether they all did in time.
bool recordings_told_their_end(const EventLog& log) {
  return log.wait_until(
      [](const std::vector<Event>& events) {
        const auto count = [&](auto... kinds) {
          return std::count_if(events.begin(), events.end(),
                               [&](const Event& e) { return ((e.kind == kinds) || ...); });
        };
        return count(EventKind::RecordingReady, EventKind::Error) >=
               count(EventKind::RecordingStarted);
      },
      kLimit);
}

struct Family {
  const char* name;
  CompositorKind compositor;
  // sway without its IPC socket stands for the other wlroots compositors:
  // their foreign-toplevel list, with processes and sizes from the frames.
  bool hide_sway_ipc = false;
};

// A Google Meet call playing kPageTone in a native Chromium on a Wayland
// desktop, the microphone playing kMicrophoneTone, and a recording
// Listener; `start` opens the page and waits for the call detected and
// titled. Ended in the reverse order: the listener, the browser, the
// desktop.
class ListenedCall {
 public:
  explicit ListenedCall(CompositorKind compositor, bool hide_sway_ipc = false,
                        WaylandDesktopOptions desktop = {})
      : desktop_(compositor, desktop) {
    desktop_.export_to_this_process();
    if (hide_sway_ipc) unsetenv("SWAYSOCK");
    microphone_.emplace();
  }

  // A plain GTK window opened before the call, so that the compositor
  // places the call's window beside it, away from the layout's origin.
  // Under ASSERT_NO_FATAL_FAILURE.
  void open_window_beside() {
    const std::string log = desktop_.directory() + "/beside.log";
    beside_.emplace(ChildProcess::start(
        desktop_.client_command({"/usr/bin/python3", DIRUDO_SOLID_WINDOW, "Beside", "#3060c0"}),
        desktop_.client_environment(), log));
    ASSERT_TRUE(beside_->wait_for_line("ready", kLimit))
        << "the GTK window did not show (python3-gi and gir1.2-gtk-3.0 installed?)";
  }

  // Under ASSERT_NO_FATAL_FAILURE. With `ask_to_share` the listener lets
  // the desktop ask which window to share.
  void start(WaylandBrowserOptions options, bool ask_to_share = false) {
    options.page.tone_hz = kPageTone;
    browser_.emplace(desktop_, sound_server(), options);
    browser_->wait_for_window(kLimit);
    ASSERT_NO_FATAL_FAILURE(listen(ask_to_share));
  }

  // A new listener for the call going on (the last one stopped first).
  // Under ASSERT_NO_FATAL_FAILURE.
  void listen(bool ask_to_share) {
    if (!runs_.empty()) {
      runs_.back().listener->stop();
      ASSERT_TRUE(recordings_told_their_end(log())) << log().describe();
    }
    // The last one's log stays: its threads may still tell what they were
    // doing when it stopped.
    runs_.emplace_back();
    if (ask_to_share) listener().request_permissions();
    ASSERT_EQ(listener().start(), std::nullopt);
    ASSERT_NO_FATAL_FAILURE(expect_meet_detected_and_titled(
        log(), browser_->browser_pid(), WaylandMeetingBrowser::page_title(), kLimit, detected_));
  }

  WaylandDesktop& desktop() { return desktop_; }
  WaylandMeetingBrowser& browser() { return *browser_; }
  EventLog& log() { return runs_.back().log; }
  Listener& listener() { return *runs_.back().listener; }
  platform::Platform& platform() { return *runs_.back().platform; }
  // Where the call's MeetingDetected stands in the log.
  std::size_t detected() const { return detected_; }

 private:
  WaylandDesktop desktop_;
  std::optional<ChildProcess> beside_;
  std::optional<MicFeed> microphone_;
  std::optional<WaylandMeetingBrowser> browser_;
  std::deque<RecordingListener> runs_;  // the last is listening
  std::size_t detected_ = 0;
};

class WaylandMeeting : public ::testing::TestWithParam<Family> {};

TEST_P(WaylandMeeting, GoogleMeetInNativeChromiumIsDetectedTitledRecordedAndEndedWithItsWindow) {
  ListenedCall call(GetParam().compositor, GetParam().hide_sway_ipc);
  WaylandBrowserOptions options;
  // The window closes while the browser lives on: only the window watcher
  // can end the meeting early.
  options.keep_running_without_windows = true;
  ASSERT_NO_FATAL_FAILURE(call.start(options));
  EventLog& log = call.log();
  const std::size_t detected = call.detected();
  WaylandMeetingBrowser& browser = call.browser();

  // A few seconds of both tracks.
  ASSERT_TRUE(log.wait_for(EventKind::RecordingStarted, kLimit, detected)) << log.describe();
  std::this_thread::sleep_for(seconds(3));

  const auto closed_at = std::chrono::steady_clock::now();
  browser.close_window();
  const auto ended = log.wait_for(EventKind::MeetingEnded, kLimit, detected);
  ASSERT_TRUE(ended) << log.describe();
  EXPECT_LT(std::chrono::steady_clock::now() - closed_at, kWatcherEnd)
      << "the meeting ended by the audio path, not with its window\n"
      << log.describe();
  EXPECT_TRUE(browser.running()) << "the browser was to outlive its window";
  const auto ready = log.wait_for(EventKind::RecordingReady, kLimit, detected);
  ASSERT_TRUE(ready) << log.describe();
  call.listener().stop();

  for (const Event& e : log.events()) EXPECT_NE(e.kind, EventKind::Error) << log.describe();
  const Event recording = log.events()[*ready];
  for (const auto& path : {recording.mixed_path, recording.others_path, recording.self_path}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
  EXPECT_EQ(dominant_tone(recording.others_path).frequency, kPageTone);
  EXPECT_EQ(dominant_tone(recording.self_path).frequency, kMicrophoneTone);
}

INSTANTIATE_TEST_SUITE_P(Desktops, WaylandMeeting,
                         ::testing::Values(Family{"Sway", CompositorKind::Sway},
                                           Family{"GnomeShell", CompositorKind::GnomeShell},
                                           Family{"Kwin", CompositorKind::Kwin},
                                           Family{"Wlroots", CompositorKind::Sway, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// On sway the speaker follows the page's ring, seen in the images the
// compositor copies of the meeting window's region. A Wayland client gives
// its tiles' positions in its own surface: the window opened first puts the
// call's window in the layout's right half, where only positions placed at
// sway's rectangle for the window find the tiles.
TEST(WaylandSpeakers, SpeakerChangedFollowsTheRingOnSway) {
  ListenedCall call(CompositorKind::Sway);
  ASSERT_NO_FATAL_FAILURE(call.open_window_beside());
  WaylandBrowserOptions options;
  // Long enough that a slow build (a sanitizer) still sees every turn
  // between the passes that a ring move marks as motion.
  options.page.speaker_turn = seconds(6);
  ASSERT_NO_FATAL_FAILURE(call.start(options));
  EventLog& log = call.log();
  const std::size_t detected = call.detected();
  // Three turns of the ring reported in its order.
  EXPECT_TRUE(log.wait_until(
      [](const std::vector<Event>& events) { return single_speakers(events).size() >= 3; }, kLimit))
      << log.describe();
  call.browser().close_window();
  EXPECT_TRUE(log.wait_for(EventKind::MeetingEnded, kLimit, detected)) << log.describe();
  call.listener().stop();
  EXPECT_TRUE(recordings_told_their_end(log)) << log.describe();
  const std::vector<std::string> speakers = single_speakers(log.events());
  EXPECT_GE(speakers.size(), 3u) << log.describe();
  EXPECT_TRUE(follows_ring(speakers, options.page.participants)) << log.describe();
}

// What a failed speaker test shows of the desktop: whether a chooser shows
// (the window never shared, or asked for anew) and why the platform judges
// no speaker of the call's process, if it knows.
struct SpeakerFailureContext {
  const WaylandDesktop& desktop;
  platform::Platform& platform;
  std::int32_t pid;
};

// Three turns of the ring, reported in its order. Under
// ASSERT_NO_FATAL_FAILURE.
void expect_speakers_follow_the_ring(const EventLog& log, std::size_t from,
                                     const std::vector<std::string>& participants,
                                     const SpeakerFailureContext* context = nullptr) {
  const auto since = [from](const std::vector<Event>& events) {
    return single_speakers(std::vector<Event>(events.begin() + static_cast<std::ptrdiff_t>(
                                                                   std::min(from, events.size())),
                                              events.end()));
  };
  const bool followed = log.wait_until(
      [&](const std::vector<Event>& events) { return since(events).size() >= 3; }, kLimit);
  if (!followed && context != nullptr) {
    ShareChooser look = ShareChooser::watch(context->desktop, seconds(5));
    look.wait_until_done(seconds(30));
    ADD_FAILURE() << "a chooser shows now: " << (look.chooser_appeared() ? "yes" : "no") << "\n"
                  << look.log() << "\nwhy no speaker is judged: \""
                  << context->platform.speakers_unjudged_reason(context->pid) << "\"";
  }
  ASSERT_TRUE(followed) << log.describe();
  EXPECT_TRUE(follows_ring(since(log.events()), participants)) << log.describe();
}

// On GNOME the images come from the ScreenCast portal: the user, asked
// because the listener was allowed to ask, shares the call's window in the
// desktop's chooser (a GTK 4 window, whose accessibility signals this
// process keeps from libatspi), and the speaker follows the ring in the
// window's stream, its tiles placed in the window's surface. A listener
// started again while that window is open gets the kept grant back without
// a chooser.
TEST(WaylandSpeakers, SpeakerChangedFollowsTheRingOnGnomeShell) {
  WaylandDesktopOptions with_portal;
  with_portal.screen_cast = true;
  ListenedCall call(CompositorKind::GnomeShell, false, with_portal);
  ScopedEnv state("XDG_STATE_HOME", (call.desktop().directory() + "/state").c_str());
  const std::string token_file = call.desktop().directory() + "/state/dirudo/screencast-restore-token";
  WaylandBrowserOptions options;
  options.page.speaker_turn = seconds(6);

  ShareChooser chooser = ShareChooser::start(call.desktop(), WaylandMeetingBrowser::page_title(),
                                             true);
  ASSERT_NO_FATAL_FAILURE(call.start(options, true));
  ASSERT_TRUE(chooser.wait_until_done(kLimit)) << chooser.log();
  const SpeakerFailureContext context{call.desktop(), call.platform(), call.browser().browser_pid()};
  ASSERT_NO_FATAL_FAILURE(expect_speakers_follow_the_ring(
      call.log(), call.detected(), options.page.participants, &context));
  EXPECT_TRUE(std::filesystem::is_regular_file(token_file)) << "the grant's token was not kept";

  // Again, with the window still open: the kept grant, no chooser.
  ShareChooser watch = ShareChooser::watch(call.desktop(), seconds(20));
  ASSERT_NO_FATAL_FAILURE(call.listen(true));
  ASSERT_NO_FATAL_FAILURE(
      expect_speakers_follow_the_ring(call.log(), call.detected(), options.page.participants));
  ASSERT_TRUE(watch.wait_until_done(kLimit)) << watch.log();
  EXPECT_FALSE(watch.chooser_appeared()) << watch.log();

  call.browser().close_window();
  EXPECT_TRUE(call.log().wait_for(EventKind::MeetingEnded, kLimit, call.detected()))
      << call.log().describe();
  call.listener().stop();
  for (const Event& e : call.log().events()) {
    EXPECT_NE(e.kind, EventKind::Error) << call.log().describe();
  }
}

// A listener not allowed to ask never makes GNOME's chooser show, and
// judges no speaker: the call is still detected, titled and recorded.
TEST(WaylandSpeakers, NoChooserShowsWithoutConsentOnGnomeShell) {
  WaylandDesktopOptions with_portal;
  with_portal.screen_cast = true;
  ListenedCall call(CompositorKind::GnomeShell, false, with_portal);
  ScopedEnv state("XDG_STATE_HOME", (call.desktop().directory() + "/state").c_str());
  WaylandBrowserOptions options;
  options.page.speaker_turn = seconds(6);
  ShareChooser quiet = ShareChooser::watch(call.desktop(), seconds(15));
  ASSERT_NO_FATAL_FAILURE(call.start(options, false));
  ASSERT_TRUE(quiet.wait_until_done(kLimit)) << quiet.log();
  EXPECT_FALSE(quiet.chooser_appeared()) << quiet.log();
  EXPECT_TRUE(single_speakers(call.log().events()).empty()) << call.log().describe();
  EXPECT_TRUE(call.log().wait_for(EventKind::RecordingStarted, kLimit, call.detected()))
      << call.log().describe();
  call.listener().stop();
  EXPECT_TRUE(recordings_told_their_end(call.log())) << call.log().describe();
}

// On KWin the images are the window's own stream (zkde_screencast), which
// KWin gives the programs a desktop entry grants it to: the test installs
// that grant for itself, as the package does for dirudo's programs. The
// speaker follows the ring; the window's closing ends its stream without
// an error.
TEST(WaylandSpeakers, SpeakerChangedFollowsTheRingOnKwin) {
  WaylandDesktopOptions granted;
  granted.screen_cast = true;
  granted.data_files["applications/dirudo-wayland-meeting-tests.desktop"] =
      "[Desktop Entry]\nType=Application\nName=dirudo's Wayland meeting tests\nExec=" +
      std::filesystem::read_symlink("/proc/self/exe").string() +
      "\nNoDisplay=true\nX-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1\n";
  ListenedCall call(CompositorKind::Kwin, false, granted);
  // KWin reads the grant from KService's database, which it builds when
  // the first restricted global is asked for: the first connections may
  // come before it.
  const auto offered = [] {
    const auto until = std::chrono::steady_clock::now() + seconds(20);
    while (!lb::kde_screencast_offered({}, seconds(2))) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  };
  ASSERT_TRUE(offered())
      << "KWin does not grant its window streams to this program: " << call.desktop().log_path();
  WaylandBrowserOptions options;
  options.page.speaker_turn = seconds(6);
  ASSERT_NO_FATAL_FAILURE(call.start(options));
  ASSERT_NO_FATAL_FAILURE(
      expect_speakers_follow_the_ring(call.log(), call.detected(), options.page.participants));
  call.browser().close_window();
  EXPECT_TRUE(call.log().wait_for(EventKind::MeetingEnded, kLimit, call.detected()))
      << call.log().describe();
  call.listener().stop();
  EXPECT_TRUE(recordings_told_their_end(call.log())) << call.log().describe();
  for (const Event& e : call.log().events()) {
    EXPECT_NE(e.kind, EventKind::Error) << call.log().describe();
  }
}

// On mutter with Xwayland the X server lists the X11 client and the
// accessibility bus lists both: each window is in the merged list once.
TEST(WaylandWindows, AnX11AndANativeChromiumOnMutterWithXwaylandAreEachListedOnce) {
  WaylandDesktop desktop(CompositorKind::MutterXwayland);
  desktop.export_to_this_process();
  WaylandBrowserOptions native;
  WaylandBrowserOptions x11;
  x11.platform = BrowserPlatform::X11;
  WaylandMeetingBrowser native_browser(desktop, sound_server(), native);
  WaylandMeetingBrowser x11_browser(desktop, sound_server(), x11);
  native_browser.wait_for_window(kLimit);
  x11_browser.wait_for_window(kLimit);

  const auto session = lb::SessionEnvironment::of_this_process();
  ASSERT_EQ(lb::wayland_family(session), lb::WaylandFamily::Gnome);
  lb::DesktopWindows windows(lb::make_window_sources(session));
  EXPECT_EQ(windows.source_names(), (std::vector<std::string>{"x11", "atspi"}));

  // Counts each browser's windows titled with the page, and where they came
  // from (an X11 window keeps its XID, below the others' numbers).
  struct Seen {
    int from_x11 = 0, from_wayland = 0;
  };
  const auto seen = [&](pid_t pid) {
    Seen s;
    const auto list = windows.copy_window_list(platform::WindowListOption::All);
    if (!list) return s;
    for (const auto& w : *list) {
      if (!w.owner_pid.is_ok() || w.owner_pid.value != pid || !w.name.is_ok()) continue;
      if (w.name.value.find(WaylandMeetingBrowser::page_title()) == std::string::npos) continue;
      (w.number.value < lb::DesktopWindows::kFirstNumber ? s.from_x11 : s.from_wayland) += 1;
    }
    return s;
  };
  // The accessibility bus's list is read again about once a second.
  Seen x11_seen, native_seen;
  ASSERT_TRUE(eventually([&] {
    x11_seen = seen(x11_browser.browser_pid());
    native_seen = seen(native_browser.browser_pid());
    return x11_seen.from_x11 + x11_seen.from_wayland > 0 &&
           native_seen.from_x11 + native_seen.from_wayland > 0;
  }, kLimit));
  // Let the lists settle, then look again.
  std::this_thread::sleep_for(seconds(3));
  x11_seen = seen(x11_browser.browser_pid());
  native_seen = seen(native_browser.browser_pid());
  EXPECT_EQ(x11_seen.from_x11, 1);
  EXPECT_EQ(x11_seen.from_wayland, 0);
  EXPECT_EQ(native_seen.from_x11, 0);
  EXPECT_EQ(native_seen.from_wayland, 1);
}

// A wlroots compositor without sway's IPC: the foreign-toplevel list gives
// the title, the accessibility bus's frame of that title the process, and
// the window leaves the list when it closes.
TEST(WaylandWindows, AWlrootsToplevelListGivesTheWindowWithItsProcessUntilItCloses) {
  WaylandDesktop desktop(CompositorKind::Sway);
  desktop.export_to_this_process();
  unsetenv("SWAYSOCK");
  WaylandMeetingBrowser browser(desktop, sound_server());
  browser.wait_for_window(kLimit);

  const auto session = lb::SessionEnvironment::of_this_process();
  ASSERT_EQ(lb::wayland_family(session), lb::WaylandFamily::Wlroots);
  lb::DesktopWindows windows(lb::make_window_sources(session));
  ASSERT_EQ(windows.source_names(), (std::vector<std::string>{"wlr-toplevel"}));

  const auto meeting_windows = [&] {
    std::vector<platform::RawWindow> found;
    const auto list = windows.copy_window_list(platform::WindowListOption::OnScreenOnly);
    if (!list) return found;
    for (const auto& w : *list) {
      if (w.name.is_ok() &&
          w.name.value.find(WaylandMeetingBrowser::page_title()) != std::string::npos) {
        found.push_back(w);
      }
    }
    return found;
  };
  std::vector<platform::RawWindow> found;
  // The frames behind the process are read again about once a second.
  ASSERT_TRUE(eventually([&] {
    found = meeting_windows();
    return found.size() == 1 && found[0].owner_pid.is_ok() && found[0].width.is_ok();
  }, kLimit)) << found.size() << " meeting windows";
  EXPECT_EQ(found[0].owner_pid.value, browser.browser_pid());
  EXPECT_GE(found[0].number.value, lb::DesktopWindows::kFirstNumber);
  EXPECT_EQ(found[0].owner_name.value, "Google Chrome");
  // The frame's size, not its position: enough for the meeting window's
  // size rule.
  EXPECT_GT(found[0].width.value * found[0].height.value, 640.0 * 480.0);
  EXPECT_EQ(found[0].x.status, platform::ReadStatus::Missing);

  browser.close_window();
  EXPECT_TRUE(eventually([&] { return meeting_windows().empty(); }, kLimit));
}

}  // namespace
}  // namespace dirudo::testing
