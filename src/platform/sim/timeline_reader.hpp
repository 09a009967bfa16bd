// Reading the timeline of a scenario: audio processes and windows.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/json_fields.hpp"
#include "platform/sim/scenario.hpp"

namespace dirudo::platform::sim {

// `path` is the field path of the timeline array ("timeline").
std::vector<TimelineStep> read_timeline(const nlohmann::json& timeline, const std::string& path);

}  // namespace dirudo::platform::sim
