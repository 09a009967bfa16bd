// Whole meetings on the real desktop, through the Listener on the linux
// backend: one sound server and one X desktop (window manager, session bus
// with the accessibility bus) serve the whole program, since the backend
// connects to each once per process and libatspi once per process:
//   dirudo_linux_end_to_end_tests --sound-server=pulseaudio|pipewire [gtest options]
// A server or desktop that cannot be started fails the program with the
// reason.
#include "end_to_end.hpp"

namespace dirudo::testing {

std::map<std::string, std::string> app_environment() {
  auto environment = desktop().client_environment();
  for (const auto& [name, value] : sound_server().client_environment()) environment[name] = value;
  return environment;
}

}  // namespace dirudo::testing

int main(int argc, char** argv) {
  return dirudo::testing::run_desktop_program(argc, argv, {});
}
