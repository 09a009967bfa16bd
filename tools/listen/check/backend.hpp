// Which desktop backend a run would use and why: the build's default, or
// DIRUDO_PLATFORM / DIRUDO_SCENARIO.
#pragma once

#include <string>

#include "check/report.hpp"

namespace dirudo::listen::check {

// `platform` and `scenario` are the variables' values (empty when unset).
// Only the real desktop backend handles a meeting on this desktop.
Fact backend_fact(const std::string& platform, const std::string& scenario);

// The same, from this process's environment.
Fact backend_fact_from_environment();

}  // namespace dirudo::listen::check
