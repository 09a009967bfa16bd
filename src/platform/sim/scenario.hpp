// A scripted desktop, as read from a scenario file. See docs/scenario.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace dirudo::platform::sim {

enum class MicrophoneRequestAnswer { Granted, Denied, Unavailable };

struct ScenarioPermissions {
  bool screen_recording = true;
  // The microphone service's raw answer; nothing when it cannot be reached.
  std::optional<std::uint64_t> microphone = 3;  // authorised
  MicrophoneRequestAnswer microphone_request = MicrophoneRequestAnswer::Granted;
};

struct Scenario {
  double time_scale = 1.0;
  ScenarioPermissions permissions;
};

// A scenario or the one message that says why it was refused.
using ScenarioResult = std::variant<Scenario, std::string>;

// `source` names the scenario in messages (usually its file name).
ScenarioResult parse_scenario(const std::string& json_text, const std::string& source);
ScenarioResult load_scenario(const std::string& path);

}  // namespace dirudo::platform::sim
