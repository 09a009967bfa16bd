// What the end-to-end tests share: the program's sound server and X desktop
// (main.cpp), and the environment an app on them needs.
#pragma once

#include <map>
#include <string>

#include "desktop_program.hpp"

namespace dirudo::testing {

// DISPLAY, the session bus and the sound server's client variables.
std::map<std::string, std::string> app_environment();

}  // namespace dirudo::testing
