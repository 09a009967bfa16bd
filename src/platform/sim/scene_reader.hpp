// Reading the speaker-detection parts of a scenario: accessibility trees
// and window images.
#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim/scene_types.hpp"

namespace dirudo::platform::sim {

std::vector<SimAxTree> read_accessibility(const nlohmann::json& value, const std::string& path);
SimImage read_image(const nlohmann::json& value, const std::string& path);

}  // namespace dirudo::platform::sim
