// Listeners on a fast sim desktop, for tests.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "core/recorder.hpp"
#include "platform/sim/sim_platform.hpp"

namespace dirudo::testing {

// 1 ms of real time per system second: the 300 ms poll sleep takes 0.3 ms.
inline constexpr double kFastScale = 0.001;

inline std::shared_ptr<Listener> make_listener(platform::sim::Scenario scenario = {}) {
  scenario.time_scale = kFastScale;
  return Listener::create(platform::sim::make_sim_platform(scenario));
}

inline platform::sim::Scenario permissions_scenario(bool screen, std::optional<std::uint64_t> mic,
                                                    platform::sim::MicrophoneRequestAnswer request =
                                                        platform::sim::MicrophoneRequestAnswer::Granted) {
  platform::sim::Scenario s;
  s.permissions.screen_recording = screen;
  s.permissions.microphone = mic;
  s.permissions.microphone_request = request;
  return s;
}

// Waits for a condition that background threads make true; gives up after
// a generous real-time bound so that a broken build fails instead of hanging.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds bound = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace dirudo::testing
