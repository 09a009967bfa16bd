// The scripted desktop: plays a scenario on a scaled clock. Without a
// scenario it is an empty desktop with Screen Recording granted and the
// microphone authorised.
#pragma once

#include <memory>

#include "platform/platform.hpp"
#include "platform/sim/scenario.hpp"

namespace dirudo::platform::sim {

std::shared_ptr<Platform> make_sim_platform(Scenario scenario = {});

}  // namespace dirudo::platform::sim
