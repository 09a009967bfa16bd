// The tests of the real desktop's sound side. One sound server (and a bare X
// server) serves the whole program (the backend keeps one connection to
// each per process):
//   dirudo_linux_tests --sound-server=pulseaudio|pipewire [gtest options]
// A server that cannot be started fails the program with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "test_desktop.hpp"
#include "x_desktop.hpp"

namespace dirudo::testing {

namespace {

SoundServerKind g_kind = SoundServerKind::PulseAudio;
std::unique_ptr<SoundServer> g_server;
std::unique_ptr<XDesktop> g_display;

class SoundServerEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_server = std::make_unique<SoundServer>(g_kind);
    } catch (const std::exception& e) {
      FAIL() << "cannot start " << sound_server_name(g_kind) << ": " << e.what();
    }
    // Before the backend's first connection, which is made once per process.
    g_server->export_to_this_process();
    // Recording asks for Screen Recording, which on Linux is an X server
    // that gives window images: a bare one serves.
    try {
      g_display = std::make_unique<XDesktop>(
          XDesktopOptions{.window_manager = false, .session_bus = false});
    } catch (const std::exception& e) {
      FAIL() << "cannot start an X server: " << e.what();
    }
    g_display->export_to_this_process();
  }
  void TearDown() override {
    g_display.reset();
    g_server.reset();
  }
};

}  // namespace

SoundServer& sound_server() {
  if (!g_server) throw std::runtime_error("no sound server");
  return *g_server;
}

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
  ::testing::InitGoogleTest(&argc, argv);
  using dirudo::testing::SoundServerKind;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sound-server=pulseaudio") {
      dirudo::testing::g_kind = SoundServerKind::PulseAudio;
    } else if (arg == "--sound-server=pipewire") {
      dirudo::testing::g_kind = SoundServerKind::PipeWire;
    } else {
      std::cerr << "unknown option " << arg << " (--sound-server=pulseaudio|pipewire)\n";
      return 2;
    }
  }
  ::testing::AddGlobalTestEnvironment(new dirudo::testing::SoundServerEnvironment);
  return RUN_ALL_TESTS();
}
