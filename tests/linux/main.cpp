// The tests of the real desktop's sound side, on a sound server and a bare X
// server of their own (desktop_program.hpp):
//   dirudo_linux_tests --sound-server=pulseaudio|pipewire [gtest options]
#include <stdexcept>

#include "desktop_program.hpp"
#include "test_desktop.hpp"

namespace dirudo::testing {

ChildProcess start_app(const std::vector<std::string>& arguments, const std::string& properties,
                       const std::string& program) {
  std::vector<std::string> argv{program.empty() ? stream_program() : program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto environment = sound_server().client_environment();
  environment["PULSE_PROP"] = properties;
  ChildProcess app =
      ChildProcess::start(argv, environment, sound_server().directory() + "/apps.log");
  if (!app.wait_for_line("ready", std::chrono::seconds(20))) {
    throw std::runtime_error("the stream stand-in did not get its streams ready (see " +
                             sound_server().directory() + "/apps.log)");
  }
  return app;
}

OwnAudioProcesses::OwnAudioProcesses() {
  platform::linux_backend::PulseConnection::Options options;
  options.server = sound_server().address();
  connection = std::make_shared<platform::linux_backend::PulseConnection>(options);
  mirror = std::make_shared<platform::linux_backend::AudioMirror>(connection);
  processes = std::make_unique<platform::linux_backend::LinuxAudioProcesses>(mirror);
}

}  // namespace dirudo::testing

int main(int argc, char** argv) {
  // Recording asks for Screen Recording, which on Linux is an X server that
  // gives window images: a bare one serves.
  return dirudo::testing::run_desktop_program(
      argc, argv, {.window_manager = false, .session_bus = false});
}
