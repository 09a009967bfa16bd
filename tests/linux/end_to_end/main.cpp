// Whole meetings on the real desktop, through the Listener on the linux
// backend: one sound server and one X desktop (window manager, session bus
// with the accessibility bus) serve the whole program, since the backend
// connects to each once per process and libatspi once per process:
//   dirudo_linux_end_to_end_tests --sound-server=pulseaudio|pipewire [gtest options]
// A server or desktop that cannot be started fails the program with the
// reason.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "end_to_end.hpp"

namespace dirudo::testing {

namespace {

SoundServerKind g_kind = SoundServerKind::PulseAudio;
std::unique_ptr<SoundServer> g_server;
std::unique_ptr<XDesktop> g_desktop;

class DesktopEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_server = std::make_unique<SoundServer>(g_kind);
    } catch (const std::exception& e) {
      FAIL() << "cannot start " << sound_server_name(g_kind) << ": " << e.what();
    }
    // Before the backend's first connection to either.
    g_server->export_to_this_process();
    try {
      g_desktop = std::make_unique<XDesktop>();
    } catch (const std::exception& e) {
      FAIL() << "cannot start the X desktop: " << e.what();
    }
    g_desktop->export_to_this_process();
  }
  void TearDown() override {
    g_desktop.reset();
    g_server.reset();
  }
};

}  // namespace

SoundServer& sound_server() {
  if (!g_server) throw std::runtime_error("no sound server");
  return *g_server;
}

XDesktop& desktop() {
  if (!g_desktop) throw std::runtime_error("no X desktop");
  return *g_desktop;
}

std::map<std::string, std::string> app_environment() {
  auto environment = desktop().client_environment();
  for (const auto& [name, value] : sound_server().client_environment()) environment[name] = value;
  return environment;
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
  ::testing::AddGlobalTestEnvironment(new dirudo::testing::DesktopEnvironment);
  return RUN_ALL_TESTS();
}
