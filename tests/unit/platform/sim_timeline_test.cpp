#include "platform/sim/timeline.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace dirudo::platform::sim {
namespace {

TEST(SimTimeline, PlaysTheStepInForceAndCarriesUnnamedPartsOver) {
  support::Clock clock(0.001);  // one system second per real millisecond
  SimWindow on_screen, off_screen;
  on_screen.fields.number = Field<std::int32_t>::ok(1);
  off_screen.fields.number = Field<std::int32_t>::ok(2);
  off_screen.on_screen = false;
  SimAudioProcess zoom{100, "us.zoom.xos", 1, 4242};

  TimelineStep first{0, std::vector<SimAudioProcess>{zoom}, std::vector<SimWindow>{on_screen, off_screen}, std::nullopt};
  TimelineStep second{50, std::nullopt, std::optional<std::vector<SimWindow>>(), std::nullopt};
  TimelineStep third{100, std::vector<SimAudioProcess>{}, std::nullopt, std::nullopt};
  const Timeline timeline({first, second, third}, clock);
  TimelineAudioProcesses processes(timeline);
  TimelineWindows windows(timeline);

  EXPECT_EQ(processes.read_process_object_list(), std::vector<AudioObjectId>{100});
  EXPECT_EQ(processes.read_bundle_id(100), "us.zoom.xos");
  EXPECT_EQ(processes.read_pid(100), 4242);
  EXPECT_EQ(processes.read_bundle_id(999), std::nullopt) << "unknown object: the read fails";
  EXPECT_EQ(windows.copy_window_list(WindowListOption::All)->size(), 2u);
  EXPECT_EQ(windows.copy_window_list(WindowListOption::OnScreenOnly)->size(), 1u);

  clock.sleep_for(std::chrono::seconds(60));
  EXPECT_EQ(windows.copy_window_list(WindowListOption::All), std::nullopt) << "unreadable from 50 s";
  EXPECT_EQ(processes.read_pid(100), 4242) << "carried over";

  clock.sleep_for(std::chrono::seconds(50));
  EXPECT_TRUE(processes.read_process_object_list().empty());
  EXPECT_EQ(processes.read_is_running_input(100), 0u);
}

}  // namespace
}  // namespace dirudo::platform::sim
