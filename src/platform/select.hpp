// Which backend runs is chosen once per process: the build's default,
// overridden by DIRUDO_PLATFORM (and DIRUDO_SCENARIO for the sim desktop).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/platform.hpp"

namespace dirudo::platform {

inline constexpr const char* kPlatformVariable = "DIRUDO_PLATFORM";
inline constexpr const char* kScenarioVariable = "DIRUDO_SCENARIO";

// A backend or the message that says why it cannot be had.
using PlatformResult = std::variant<std::shared_ptr<Platform>, std::string>;

// `backend` empty means the build's default; `scenario_path` empty means no
// scenario (only the sim desktop plays one).
PlatformResult make_platform(const std::string& backend, const std::string& scenario_path);

// The backend the environment asks for (a scenario alone implies the sim
// desktop), made afresh.
PlatformResult platform_from_environment();

// The backend chosen from the environment, made on first use and shared by
// every Listener of the process. A choice that cannot be made (unknown
// backend, refused scenario) is a fatal failure carrying its message.
std::shared_ptr<Platform> process_platform();

const char* default_backend_name();

// The backends this build has, for messages: "sim" or "sim, linux".
const char* available_backends();

}  // namespace dirudo::platform
