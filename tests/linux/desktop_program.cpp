/*
 * Parses the command line, then lets a GoogleTest environment start the sound server and, when X
 * options were given, the X server before the first test, and end them after the last. The choices
 * pass through globals, because SetUp() runs only inside RUN_ALL_TESTS. sound_server() and
 * desktop() hand out references that hold until TearDown(), and throw outside that time.
 */
#include "desktop_program.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace dirudo::testing {

namespace {

SoundServerKind g_kind = SoundServerKind::PulseAudio;
std::optional<XDesktopOptions> g_x_options;
std::unique_ptr<SoundServer> g_server;
std::unique_ptr<XDesktop> g_desktop;

class DesktopEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      g_server = std::make_unique<SoundServer>(g_kind);
    } catch (const std::exception& e) {
      // FAIL also returns from SetUp(), so no X server is started after this; GoogleTest then
      // skips the tests but still calls TearDown().
      FAIL() << "cannot start " << sound_server_name(g_kind) << ": " << e.what();
    }
    // Before the backend's first connection to either.
    g_server->export_to_this_process();
    if (!g_x_options) return;
    try {
      g_desktop = std::make_unique<XDesktop>(*g_x_options);
    } catch (const std::exception& e) {
      FAIL() << "cannot start the X server: " << e.what();
    }
    g_desktop->export_to_this_process();
  }
  void TearDown() override {
    // Ends them in the reverse order of their start; resetting one that never started does
    // nothing.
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
  if (!g_desktop) throw std::runtime_error("no X server");
  return *g_desktop;
}

namespace {

int run_program(int argc, char** argv, std::optional<XDesktopOptions> x_options) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own options from argv, so what remains must be the
  // sound server's.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--sound-server=pulseaudio") {
      g_kind = SoundServerKind::PulseAudio;
    } else if (arg == "--sound-server=pipewire") {
      g_kind = SoundServerKind::PipeWire;
    } else {
      std::cerr << "unknown option " << arg << " (--sound-server=pulseaudio|pipewire)\n";
      return 2;
    }
  }
  g_x_options = x_options;
  ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);
  return RUN_ALL_TESTS();
}

}  // namespace

int run_desktop_program(int argc, char** argv, XDesktopOptions x_options) {
  return run_program(argc, argv, x_options);
}

int run_sound_program(int argc, char** argv) { return run_program(argc, argv, std::nullopt); }

}  // namespace dirudo::testing
