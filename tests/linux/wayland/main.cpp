// The headless Wayland desktops against the real compositors, on a sound
// server the program starts itself (desktop_program.hpp); each test starts
// the desktop it needs:
//   dirudo_wayland_desktop_tests --sound-server=pulseaudio|pipewire [gtest options]
#include "desktop_program.hpp"

int main(int argc, char** argv) { return dirudo::testing::run_sound_program(argc, argv); }
