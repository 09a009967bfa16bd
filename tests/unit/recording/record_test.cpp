// Listener::record over the sim desktop: the failures of either start as
// one Error each, nothing left running after them, and a later record that
// starts.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "helpers/audio_desktop.hpp"
#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"

namespace dirudo {
namespace {

using platform::MicOpenFailure;
using platform::sim::Scenario;
using platform::sim::SimAudioCounts;
using platform::sim::SimMicStartFailure;
using testing::AudioDesktop;
using testing::EventLog;
using testing::eventually;

// The app and pid are fixed, so the Detected and Ended events a test forwards describe one and the
// same meeting, and "Zoom" is the name that recording_started must carry.
MonitorEvent meeting(MonitorEventKind kind) {
  MonitorEvent e;
  e.kind = kind;
  e.app = "Zoom";
  e.pid = 4242;
  return e;
}

// A listener that has already been told of a meeting, with an empty log, so that a test can begin
// directly with record().
struct Recorder {
  std::shared_ptr<AudioDesktop> desktop;
  std::shared_ptr<Listener> listener;
  EventLog log;
  testing::TempDir dir;

  // The scenario is taken by value, so changing its time scale leaves the caller's copy alone.
  explicit Recorder(Scenario scenario) {
    scenario.time_scale = 0.02;
    desktop = std::make_shared<AudioDesktop>(scenario);
    listener = Listener::create(desktop);
    listener->set_output_dir(dir.path());
    listener->on(log.handler());
    listener->forward(meeting(MonitorEventKind::Detected));
    // Drops whatever the Detected event logged; the tests compare the complete log and expect only
    // what record() adds.
    log.clear();
  }
  // Lets a second of system time pass, and at least one more IO cycle of
  // the system audio: on a loaded machine the audio threads may not have
  // run within that second, and a recording with no audio at all writes
  // nothing.
  void play_a_second() {
    auto& clock = desktop->clock();
    const auto until = clock.now() + std::chrono::seconds(1);
    // Read before the wait starts, so that a cycle which ran earlier cannot satisfy the condition.
    const long cycles = desktop->logging().io_cycles();
    EXPECT_TRUE(eventually(
        [&] { return clock.now() >= until && desktop->logging().io_cycles() > cycles; }));
  }
  // Polls, since the event may arrive after the call that caused it has returned. The position in
  // the log does not matter: an event of this kind logged earlier counts too.
  bool saw(EventKind kind) const {
    return eventually([&] {
      for (const auto k : log.kinds()) {
        if (k == kind) return true;
      }
      return false;
    });
  }
};

// The script edits the scenario before the desktop is built from it, while the sample rate is set
// on the listener afterwards. The text is the complete message of the expected error.
struct FailureCase {
  const char* what;
  std::function<void(Scenario&)> script;
  std::uint32_t sample_rate;
  std::string text;
  bool tap_ran;  // the tap started and was stopped again
};

TEST(Record, EachStartFailureIsOneErrorLeavesNothingRunningAndALaterRecordStarts) {
  // Turns a change to the microphone's failure settings into a script over the whole scenario. The
  // generic parameter spares each case from naming the type of those settings.
  const auto mic = [](auto change) {
    return [change](Scenario& s) { change(s.audio.microphone.fail); };
  };
  const std::string start_failed = "recording failed: AVAudioEngine start failed: ";
  const FailureCase cases[] = {
      {"old system", [](Scenario& s) { s.audio.os_version = "13.6.7"; }, 16000,
       "macOS 14.2+ required for system audio tap (running 13.6)", false},
      {"device never starts",
       [](Scenario& s) { s.audio.system_output.fail.start_status = -1; }, 16000,
       "recording failed: AudioDeviceStart: -1 — check Screen Recording permission in System "
       "Settings", false},
      {"no message send", mic([](auto& f) { f.open = MicOpenFailure::MessageSendMissing; }), 16000,
       "recording failed: objc_msgSend not found", true},
      {"no engine class", mic([](auto& f) { f.open = MicOpenFailure::EngineClassMissing; }), 16000,
       "recording failed: AVAudioEngine class not found — AVFoundation not loaded", true},
      {"engine init", mic([](auto& f) { f.open = MicOpenFailure::EngineInitFailed; }), 16000,
       "recording failed: AVAudioEngine alloc/init failed", true},
      {"no input node", mic([](auto& f) { f.open = MicOpenFailure::InputNodeMissing; }), 16000,
       "recording failed: AVAudioEngine.inputNode is nil", true},
      {"no input format", mic([](auto& f) { f.no_input_format = true; }), 16000,
       "recording failed: could not get input format from AVAudioEngine", true},
      {"no blocks", mic([](auto& f) { f.no_block_support = true; }), 16000,
       "recording failed: _NSConcreteStackBlock not found", true},
      {"start with a description", mic([](auto& f) {
         f.start = SimMicStartFailure::Description;
         // The curly apostrophe takes several bytes in UTF-8 and must come through unchanged.
         f.start_description = "The operation couldn’t be completed. (-10868)";
       }), 16000, start_failed + "The operation couldn’t be completed. (-10868)", true},
      {"description not UTF-8", mic([](auto& f) {
         f.start = SimMicStartFailure::Description;
         // The byte C3 opens a two-byte sequence, but "(" cannot continue it. Only the stray byte
         // is replaced by U+FFFD, which is EF BF BD in UTF-8, and the "(" stays.
         f.start_description = "bad \xC3(";
       }), 16000, start_failed + "bad \xEF\xBF\xBD(", true},
      {"nil description", mic([](auto& f) { f.start = SimMicStartFailure::NilDescription; }), 16000,
       start_failed + "?", true},
      {"no error object", mic([](auto& f) { f.start = SimMicStartFailure::NoErrorObject; }), 16000,
       start_failed + "unknown error", true},
      {"recording rate 0", [](Scenario&) {}, 0,
       "recording failed: a 200 ms microphone chunk holds no samples at 0 Hz", false},
      {"recording rate 4 Hz", [](Scenario&) {}, 4,
       "recording failed: a 200 ms microphone chunk holds no samples at 4 Hz", false},
  };
  for (const auto& c : cases) {
    Scenario scenario;
    c.script(scenario);
    Recorder r(scenario);
    // At 4 Hz, 200 ms span 0.8 of a sample, which leaves no whole one. Such a rate is refused
    // before any device runs, hence tap_ran is false for both rate cases.
    r.listener->set_sample_rate(c.sample_rate);
    r.listener->record();
    // Comparing the whole log also catches a recording_started ahead of the error, or a second
    // error.
    EXPECT_EQ(r.log.events(), (std::vector<Event>{Event::error(c.text)})) << c.what;
    EXPECT_FALSE(ListenerTestAccess::slot(*r.listener).active) << c.what;
    EXPECT_TRUE(eventually([&] { return r.desktop->counters().live() == SimAudioCounts{}; }))
        << c.what;
    // Unlike live(), created() still counts what has since been stopped, so a tap that ran briefly
    // before the microphone failed shows up as 1.
    EXPECT_EQ(r.desktop->counters().created().running_devices, c.tap_ran ? 1 : 0) << c.what;

    // Healed, the same Listener records.
    r.desktop->sim_audio().set_failures({});
    // Lifts the "old system" case above the required 14.2; clearing the failures would not change
    // the version.
    r.desktop->sim_audio().set_os_version("15.1");
    r.desktop->sim_microphone().set_failures({});
    // Needed for the cases that set 0 or 4 Hz, which would otherwise be refused again.
    r.listener->set_sample_rate(16000);
    r.log.clear();
    r.listener->record();
    EXPECT_EQ(r.log.events(), (std::vector<Event>{Event::recording_started("Zoom")})) << c.what;
    r.play_a_second();
    r.listener->forward(meeting(MonitorEventKind::Ended));
    EXPECT_TRUE(r.saw(EventKind::RecordingReady)) << c.what;
  }
}

// The second call must neither report an error nor announce another recording, and the first one
// must still finish with its files.
TEST(Record, ASecondRecordWhileOneRunsChangesNothing) {
  Recorder r{Scenario{}};
  r.listener->record();
  r.listener->record();
  EXPECT_EQ(r.log.events(), (std::vector<Event>{Event::recording_started("Zoom")}));
  // These totals include anything already released, so a second tap or engine that was made and
  // dropped at once would read as 2.
  EXPECT_EQ(r.desktop->counters().created().taps, 1);
  EXPECT_EQ(r.desktop->counters().created().engines, 1);
  r.play_a_second();
  // Ends the recording without an Ended event from the monitor; the files are still due.
  r.listener->stop();
  EXPECT_TRUE(r.saw(EventKind::RecordingReady));
  EXPECT_TRUE(eventually([&] { return r.desktop->counters().live() == SimAudioCounts{}; }));
}

}  // namespace
}  // namespace dirudo
