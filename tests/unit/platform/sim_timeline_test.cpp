#include "platform/sim/timeline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "detection/detector.hpp"
#include "platform/sim/sim_platform.hpp"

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

namespace dirudo::platform::sim {
namespace {

TEST(SimTimeline, EveryReadOnAnUnfilledEntryFails) {
  support::Clock clock(1.0);
  const Timeline timeline({{0, std::vector<SimAudioProcess>{{0, "us.zoom.xos", 1, 4242}}, std::nullopt, std::nullopt}},
                          clock);
  TimelineAudioProcesses processes(timeline);
  EXPECT_EQ(processes.read_process_object_list(), std::vector<AudioObjectId>{0}) << "listed all the same";
  EXPECT_EQ(processes.read_bundle_id(0), std::nullopt);
  EXPECT_EQ(processes.read_is_running_input(0), 0u);
  EXPECT_EQ(processes.read_pid(0), 0);
}

TEST(SimTimeline, TheDetectorSkipsAnUnfilledEntryOfACapturingMeetingApp) {
  const struct {
    const char* object_id;
    std::uint32_t pid;
    const char* app;
  } cases[] = {
      {"0", 0, ""},
      {"7", 4242, "Zoom"},
  };
  for (const auto& c : cases) {
    const std::string json = std::string(R"({"timeline": [{"at": 0, "audio_processes": [{"object_id": )") +
                             c.object_id + R"(, "bundle_id": "us.zoom.xos", "running_input": true, "pid": 4242}]}]})";
    auto scenario = parse_scenario(json, "s.json");
    ASSERT_TRUE(std::holds_alternative<Scenario>(scenario)) << std::get<std::string>(scenario);
    auto platform = make_sim_platform(std::get<Scenario>(std::move(scenario)));
    const Detection found = detect_meeting(*platform);
    EXPECT_EQ(found.pid, c.pid) << "object " << c.object_id;
    EXPECT_EQ(found.app, c.app) << "object " << c.object_id;
    EXPECT_EQ(pids_running_input(*platform).size(), c.pid != 0 ? 1u : 0u) << "object " << c.object_id;
  }
}

}  // namespace
}  // namespace dirudo::platform::sim
