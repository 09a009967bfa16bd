// The tests of the real desktop's sound side. One sound server serves the
// whole program (the backend keeps one connection per process):
//   dirudo_linux_tests --sound-server=pulseaudio|pipewire [gtest options]
// A server that cannot be started fails the program with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include "test_desktop.hpp"

namespace dirudo::testing {

namespace {

SoundServerKind g_kind = SoundServerKind::PulseAudio;
std::unique_ptr<SoundServer> g_server;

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
  }
  void TearDown() override { g_server.reset(); }
};

}  // namespace

SoundServer& sound_server() {
  if (!g_server) throw std::runtime_error("no sound server");
  return *g_server;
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
