// A scripted desktop, as read from a scenario file. See docs/scenario.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/scene_types.hpp"
#include "platform/sim/audio_scenario.hpp"

namespace dirudo::platform::sim {

using platform::RawWindow;

enum class MicrophoneRequestAnswer { Granted, Denied, Unavailable };

struct ScenarioPermissions {
  bool screen_recording = true;
  // The microphone service's raw answer; nothing when it cannot be reached.
  std::optional<std::uint64_t> microphone = 3;  // authorised
  MicrophoneRequestAnswer microphone_request = MicrophoneRequestAnswer::Granted;
};

struct SimAudioProcess {
  std::uint32_t object_id = 0;
  std::optional<std::string> bundle_id;  // nothing: the read fails
  std::uint32_t running_input = 0;
  std::int32_t pid = 0;
};

struct SimWindow {
  RawWindow fields;
  bool on_screen = true;
  std::optional<SimImage> image;  // nothing: captures of it fail
};

// From `at` (system seconds after the desktop was made) on, the named parts
// of the desktop look like this; parts a step does not name carry over.
// A list that is nothing cannot be read.
struct TimelineStep {
  double at = 0;
  std::optional<std::optional<std::vector<SimAudioProcess>>> audio_processes;
  std::optional<std::optional<std::vector<SimWindow>>> windows;
  std::optional<std::vector<SimAxTree>> accessibility;
};

struct Scenario {
  double time_scale = 1.0;
  ScenarioPermissions permissions;
  std::vector<TimelineStep> timeline;  // in time order
  ScenarioAudio audio;
};

// A scenario or the one message that says why it was refused.
using ScenarioResult = std::variant<Scenario, std::string>;

// `source` names the scenario in messages (usually its file name).
ScenarioResult parse_scenario(const std::string& json_text, const std::string& source);
ScenarioResult load_scenario(const std::string& path);

}  // namespace dirudo::platform::sim
