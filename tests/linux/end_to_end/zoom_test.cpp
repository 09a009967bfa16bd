// A native Zoom meeting, seen by the whole Listener on the linux backend as
// the sim scenarios show it: a process named zoom holding the microphone
// open is detected as "Zoom" with its PID, its "Zoom Meeting" window gives
// the title, and closing that window ends the meeting at once, while the
// process still holds the microphone (so the end cannot come from the
// detection losing it).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>

#include "child_process.hpp"
#include "core/recorder.hpp"
#include "end_to_end.hpp"
#include "helpers/event_log.hpp"
#include "platform/linux/linux_platform.hpp"

namespace dirudo::testing {
namespace {

using std::chrono::seconds;

constexpr seconds kLimit{90};

// The stand-in, started and waited for until its window shows and its
// microphone stream runs.
struct ZoomApp {
  ChildProcess process;
  std::uint32_t window = 0;
};

ZoomApp start_zoom() {
  ZoomApp app;
  app.process = ChildProcess::start({DIRUDO_ZOOM_STAND_IN}, app_environment(),
                                    desktop().directory() + "/zoom.log");
  const std::optional<std::string> ready = app.process.read_line(kLimit);
  if (!ready || ready->rfind("ready ", 0) != 0) {
    throw std::runtime_error("the Zoom stand-in did not show its window with the microphone open (see " +
                             desktop().directory() + "/zoom.log)");
  }
  app.window = static_cast<std::uint32_t>(std::stoul(ready->substr(6)));
  return app;
}

TEST(EndToEnd, ZoomIsDetectedTitledAndEndedWhenItsWindowCloses) {
  ZoomApp zoom = start_zoom();

  EventLog log;
  auto listener = Listener::create(platform::linux_backend::make_linux_platform());
  listener->on(log.handler());
  ASSERT_EQ(listener->start(), std::nullopt);

  const auto detected = log.wait_for(EventKind::MeetingDetected, kLimit);
  ASSERT_TRUE(detected) << log.describe();
  EXPECT_EQ(log.events()[*detected].app, "Zoom");
  EXPECT_EQ(log.events()[*detected].pid, static_cast<std::uint32_t>(zoom.process.pid()));

  const auto updated = log.wait_for(EventKind::MeetingUpdated, kLimit, *detected);
  ASSERT_TRUE(updated) << log.describe();
  EXPECT_EQ(log.events()[*updated].app, "Zoom");
  EXPECT_EQ(log.events()[*updated].title, "Zoom Meeting");

  // As a user closes it: the window manager asks the app to close it.
  std::ostringstream id;
  id << "0x" << std::hex << zoom.window;
  desktop().run({"wmctrl", "-i", "-c", id.str()});
  ASSERT_TRUE(zoom.process.wait_for_line("closed", kLimit)) << "the stand-in kept its window";
  const auto ended = log.wait_for(EventKind::MeetingEnded, kLimit, *updated);
  ASSERT_TRUE(ended) << log.describe();
  EXPECT_EQ(log.events()[*ended].app, "Zoom");
  // The microphone was held all along: the window alone ended the meeting.
  EXPECT_TRUE(zoom.process.running()) << "the stand-in ended (see " << desktop().directory()
                                      << "/zoom.log)";
  zoom.process.stop();
  listener->stop();

  const std::vector<Event> events = log.events();
  for (const Event& e : events) EXPECT_NE(e.kind, EventKind::Error) << log.describe();
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == EventKind::MeetingDetected; }),
            1)
      << log.describe();
  // Not asked to record: nothing was.
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const Event& e) { return e.kind == EventKind::RecordingStarted; }),
            0)
      << log.describe();
}

}  // namespace
}  // namespace dirudo::testing
