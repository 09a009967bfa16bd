// Whole meetings played by sim scenarios, through the Listener.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/recorder.hpp"
#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"
#include "platform/select.hpp"

namespace dirudo {
namespace {

// An event and the system time at which it arrived.
struct Timed {
  Event event;
  double at;
};

class ScenarioRun {
 public:
  // `name` is a file of the test scenarios, or an absolute path.
  explicit ScenarioRun(const std::string& name) {
    auto made = platform::make_platform(
        "sim", name.starts_with("/") ? name : std::string(DIRUDO_TEST_SCENARIOS) + "/" + name);
    platform_ = std::get<std::shared_ptr<platform::Platform>>(made);
    listener_ = Listener::create(platform_);
    listener_->on([state = state_, platform = platform_](const Event& e) {
      const double at = std::chrono::duration<double>(platform->clock().now()).count();
      std::lock_guard lock(state->mutex);
      state->events.push_back({e, at});
    });
  }
  ~ScenarioRun() { listener_->stop(); }

  Listener& listener() { return *listener_; }

  std::vector<Timed> events() {
    std::lock_guard lock(state_->mutex);
    return state_->events;
  }
  // Waits until an event of `kind` arrived; returns the events so far.
  std::vector<Timed> until(EventKind kind) {
    EXPECT_TRUE(testing::eventually([&] {
      for (const auto& t : events()) {
        if (t.event.kind == kind) return true;
      }
      return false;
    })) << "no " << name(kind);
    return events();
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<Timed> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::shared_ptr<platform::Platform> platform_;
  std::shared_ptr<Listener> listener_;
};

std::vector<EventKind> kinds(const std::vector<Timed>& events) {
  std::vector<EventKind> out;
  for (const auto& t : events) out.push_back(t.event.kind);
  return out;
}

const Timed& first(const std::vector<Timed>& events, EventKind kind) {
  for (const auto& t : events) {
    if (t.event.kind == kind) return t;
  }
  static const Timed none{};
  ADD_FAILURE() << "no " << name(kind);
  return none;
}

TEST(MeetingScenarios, ZoomCallDetectedTitledAndEndedAfterTheMicrophoneStops) {
  ScenarioRun run("zoom_meeting.json");
  ASSERT_EQ(run.listener().start(), std::nullopt);
  const auto events = run.until(EventKind::MeetingEnded);
  EXPECT_EQ(kinds(events),
            (std::vector<EventKind>{EventKind::PermissionStatus, EventKind::PermissionStatus,
                                    EventKind::PermissionsGranted, EventKind::MeetingDetected,
                                    EventKind::MeetingUpdated, EventKind::MeetingEnded}));
  const auto& detected = first(events, EventKind::MeetingDetected);
  EXPECT_EQ(detected.event, Event::meeting_detected("Zoom", 4242));
  EXPECT_GE(detected.at, 1 + 2) << "confirmed after the 2 s start delay";
  const auto& updated = first(events, EventKind::MeetingUpdated);
  EXPECT_EQ(updated.event, Event::meeting_updated("Zoom", "Zoom Meeting"));
  // Lower bounds only: a time stamp is taken when the event reaches the
  // handler, which may be a little after the step that produced it.
  EXPECT_GE(updated.at, 1 + 2 + 3) << "the watcher's first look is 3 s after confirmation";
  const auto& ended = first(events, EventKind::MeetingEnded);
  EXPECT_EQ(ended.event, Event::meeting_ended("Zoom"));
  EXPECT_GE(ended.at, 30 + 20) << "20 s after the microphone stopped";
}

TEST(MeetingScenarios, ClosingTheWindowEndsTheMeetingAtOnce) {
  ScenarioRun run("zoom_window_closes.json");
  ASSERT_EQ(run.listener().start(), std::nullopt);
  const auto events = run.until(EventKind::MeetingEnded);
  EXPECT_EQ(first(events, EventKind::MeetingUpdated).event,
            Event::meeting_updated("Zoom", "(active window)"))
      << "a title that is not UTF-8 is no title";
  // Zoom still captures the microphone, so only the closed window can end it.
  EXPECT_GE(first(events, EventKind::MeetingEnded).at, 12);
  // The detection keeps reporting the same process: no new meeting follows.
  run.listener().stop();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Timed& t) { return t.event.kind == EventKind::MeetingDetected; }),
            1);
}

TEST(MeetingScenarios, GoogleMeetInABrowserIsNamedAfterTheServiceWithTheAudioProcessPid) {
  ScenarioRun run("google_meet_in_browser.json");
  ASSERT_EQ(run.listener().start(), std::nullopt);
  const auto events = run.until(EventKind::MeetingEnded);
  EXPECT_EQ(first(events, EventKind::MeetingDetected).event, Event::meeting_detected("Google Meet", 512));
  EXPECT_EQ(first(events, EventKind::MeetingUpdated).event,
            Event::meeting_updated("Google Meet", "Weekly sync - Google Meet"));
  EXPECT_EQ(first(events, EventKind::MeetingEnded).event, Event::meeting_ended("Google Meet"));
}

TEST(MeetingScenarios, ARingAroundATileMakesItsParticipantTheSpeaker) {
  ScenarioRun run("teams_speakers.json");
  ASSERT_EQ(run.listener().start(), std::nullopt);
  const auto events = run.until(EventKind::MeetingEnded);
  std::vector<std::vector<std::string>> sets;
  for (const auto& t : events) {
    if (t.event.kind == EventKind::SpeakerChanged) {
      EXPECT_EQ(t.event.app, "Microsoft Teams");
      sets.push_back(t.event.speakers);
    }
  }
  // The ring's arrival is motion, which marks everyone in the window for one
  // pass; then only the ringed tile speaks; then nobody.
  const std::vector<std::vector<std::string>> expected = {{"Ann", "Bob"}, {"Bob"}, {}};
  EXPECT_EQ(sets, expected);
  EXPECT_EQ(events.back().event, Event::meeting_ended("Microsoft Teams"));
}

TEST(MeetingScenarios, StartStopStartReportsAMeetingStillInProgressAgain) {
  ScenarioRun run("zoom_window_closes.json");
  ASSERT_EQ(run.listener().start(), std::nullopt);
  run.until(EventKind::MeetingDetected);
  run.listener().stop();
  ASSERT_EQ(run.listener().start(), std::nullopt);
  EXPECT_TRUE(testing::eventually([&] {
    const auto events = run.events();
    return std::count_if(events.begin(), events.end(), [](const Timed& t) {
             return t.event.kind == EventKind::MeetingDetected;
           }) == 2;
  }));
}

// A Google Meet call in a browser, made from the Teams call with speakers:
// the same windows, tiles and ring, owned by `browser` (process 512, the one
// capturing audio). With `chrome_beside`, Google Chrome has a larger,
// unrelated window open in front of it until step 40.
std::string browser_meeting_scenario(const std::string& bundle_id, const std::string& owner,
                                     bool chrome_beside) {
  std::ifstream in(std::string(DIRUDO_TEST_SCENARIOS) + "/teams_speakers.json");
  nlohmann::json scenario = nlohmann::json::parse(in);
  scenario["timeline"][0]["audio_processes"] = {
      {{"bundle_id", bundle_id}, {"running_input", true}, {"pid", 512}}};
  scenario["timeline"][0]["accessibility"][0]["pid"] = 512;
  scenario["timeline"][0]["accessibility"][0]["root"]["children"][0]["title"] =
      "Weekly sync - Google Meet";
  const nlohmann::json chrome = {
      {"layer", 0},           {"owner_name", "Google Chrome"}, {"owner_pid", 600}, {"number", 41},
      {"name", "Inbox - Mail"}, {"bounds", {{"x", 0}, {"y", 0}, {"width", 1920}, {"height", 1000}}}};
  for (auto& step : scenario["timeline"]) {
    for (auto& window : step["windows"]) {
      window["owner_name"] = owner;
      window["owner_pid"] = 512;
      window["name"] = "Weekly sync - Google Meet";
    }
    if (chrome_beside && step["at"].get<double>() < 40) step["windows"].insert(step["windows"].begin(), chrome);
  }
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("browser_meeting_" + owner + (chrome_beside ? "_beside" : "") + ".json");
  std::ofstream(path) << scenario.dump();
  return path.string();
}

struct BrowserCase {
  const char* label;
  const char* bundle_id;
  const char* owner;  // what the desktop lists the browser's windows under
  bool chrome_beside;

  friend void PrintTo(const BrowserCase& c, std::ostream* os) { *os << c.label; }
};

class BrowserMeeting : public ::testing::TestWithParam<BrowserCase> {};

// The meeting's windows are the browser's that shows it, whichever browser
// that is: its title, its speakers, and its closing ending the meeting at
// once (not 20 s after the microphone goes, as when no window is followed).
TEST_P(BrowserMeeting, IsTitledSpokenInAndEndedByTheWindowOfTheBrowserShowingIt) {
  const BrowserCase& c = GetParam();
  ScenarioRun run(browser_meeting_scenario(c.bundle_id, c.owner, c.chrome_beside));
  ASSERT_EQ(run.listener().start(), std::nullopt);
  const auto events = run.until(EventKind::MeetingEnded);
  EXPECT_EQ(first(events, EventKind::MeetingDetected).event, Event::meeting_detected("Google Meet", 512));
  EXPECT_EQ(first(events, EventKind::MeetingUpdated).event,
            Event::meeting_updated("Google Meet", "Weekly sync - Google Meet"));
  std::vector<std::vector<std::string>> sets;
  for (const auto& t : events) {
    if (t.event.kind == EventKind::SpeakerChanged) sets.push_back(t.event.speakers);
  }
  const std::vector<std::vector<std::string>> expected = {{"Ann", "Bob"}, {"Bob"}, {}};
  EXPECT_EQ(sets, expected);
  const auto& ended = first(events, EventKind::MeetingEnded);
  EXPECT_EQ(ended.event, Event::meeting_ended("Google Meet"));
  EXPECT_GE(ended.at, 55) << "ended before its window closed";
  EXPECT_LT(ended.at, 55 + 20) << "not ended by its window's closing";
}

INSTANTIATE_TEST_SUITE_P(
    Browsers, BrowserMeeting,
    ::testing::Values(BrowserCase{"Chrome", "com.google.chrome", "Google Chrome", false},
                      BrowserCase{"Firefox", "org.mozilla.firefox", "Firefox", false},
                      BrowserCase{"Edge", "com.microsoft.edgemac", "Microsoft Edge", false},
                      BrowserCase{"FirefoxBesideChrome", "org.mozilla.firefox", "Firefox", true}),
    [](const ::testing::TestParamInfo<BrowserCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace dirudo
