// A stopped Listener is gone: start/stop cycles against a desktop that shows
// a meeting the whole time leave no thread running and deliver nothing after
// stop returned.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/recorder.hpp"
#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"
#include "platform/select.hpp"

namespace dirudo {
namespace {

std::shared_ptr<platform::Platform> meeting_desktop() {
  // 2 s of start delay take 100 ms here: far longer than one start/stop
  // cycle, so no confirmation can legitimately be under way at a stop.
  auto made = platform::make_platform(
      "sim", std::string(DIRUDO_TEST_SCENARIOS) + "/zoom_meeting_throughout.json");
  return std::get<std::shared_ptr<platform::Platform>>(made);
}

std::size_t live_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Counts the events a handler receives once stop has returned.
struct LateEvents {
  std::atomic<bool> stopped{false};
  std::atomic<int> late{0};
};

TEST(ListenerStop, CyclesLeaveNoThreadAndNoLateEvent) {
  auto desktop = meeting_desktop();
  // A sanitizer's runtime starts a helper thread of its own at the first
  // thread made; let it be there before the count is taken.
  std::thread([] {}).join();
  const std::size_t baseline = live_threads();
  auto late = std::make_shared<LateEvents>();
  int cycles = 0;
  for (; cycles < 200; ++cycles) {
    auto counter = std::make_shared<LateEvents>();
    auto listener = Listener::create(desktop);
    listener->on([counter, late](const Event&) {
      if (counter->stopped.load()) late->late.fetch_add(1);
    });
    ASSERT_EQ(listener->start(), std::nullopt);
    listener->stop();
    counter->stopped.store(true);
  }
  // Every thread ends within its own wake-up period; a monitor left running
  // would keep a poll thread, and a late confirmation two more threads.
  EXPECT_TRUE(testing::eventually([&] { return live_threads() <= baseline; }))
      << live_threads() << " threads alive, " << baseline << " before " << cycles << " cycles";
  // Long enough for any start delay begun during the cycles to run out.
  desktop->clock().sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(late->late.load(), 0);
}

TEST(ListenerStop, AStartFromAPermissionHandlerYieldsOneMeeting) {
  auto listener = Listener::create(meeting_desktop());
  // Shared with the handler, which the monitor's threads may still hold.
  auto log = std::make_shared<testing::EventLog>();
  auto nested = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<Listener> weak = listener;
  listener->on([log, nested, weak](const Event& e) {
    if (e.kind == EventKind::PermissionsGranted && nested->fetch_add(1) == 0) {
      if (auto self = weak.lock()) {
        EXPECT_EQ(self->start(), std::nullopt);
      }
    }
    log->add(e);
  });
  EXPECT_TRUE(listener->start()) << "the outer start finds the nested one running";
  const auto detections = [&] {
    int n = 0;
    for (auto kind : log->kinds()) n += kind == EventKind::MeetingDetected;
    return n;
  };
  ASSERT_TRUE(testing::eventually([&] { return detections() > 0; }));
  // Time for a second confirmation from a leftover monitor to arrive.
  listener->platform().clock().sleep_for(std::chrono::seconds(5));
  listener->stop();
  EXPECT_EQ(detections(), 1);
}

}  // namespace
}  // namespace dirudo
