// The main of a test program that needs a sound server and an X server: one
// of each serves the whole program, since the backend connects to each once
// per process. The sound server is chosen on the command line:
//   PROGRAM --sound-server=pulseaudio|pipewire [gtest options]
// Either failing to start fails the program with the reason.
#pragma once

#include "sound_server.hpp"
#include "x_desktop.hpp"

namespace dirudo::testing {

// Runs the program's tests on a sound server and an X server made with
// `x_options`; the exit status of the run, or 2 for a bad option.
int run_desktop_program(int argc, char** argv, XDesktopOptions x_options);
// The same on the sound server alone, for tests that start the desktops they
// need themselves (the Wayland ones); desktop() then throws.
int run_sound_program(int argc, char** argv);

// The program's sound server and X server (while the tests run).
SoundServer& sound_server();
XDesktop& desktop();

}  // namespace dirudo::testing
