// The linux backend's capture rules that need no sound server: how a
// sandbox's description reads, what the microphone answer is in each
// situation, and how the server's sample formats read through the seam.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/linux/audio/output_capture.hpp"
#include "platform/linux/permissions.hpp"
#include "platform/linux/audio/sandbox.hpp"
#include "recording/system_audio_capture.hpp"
#include "recording/tap_logic.hpp"

namespace dirudo::platform::linux_backend {
namespace {

TEST(Sandbox, ReadsTheAudioSocketFromTheSandboxDescription) {
  const struct {
    const char* what;
    const char* keyfile;
    SandboxAudio audio;
  } cases[] = {
      {"socket granted", "[Application]\nname=org.example.Meet\n\n[Context]\nshared=network;ipc;\n"
                         "sockets=x11;wayland;pulseaudio;\n", SandboxAudio::SocketGranted},
      {"last without ;", "[Context]\nsockets=x11;pulseaudio\n", SandboxAudio::SocketGranted},
      {"spaces", "[Context]\n sockets = x11 ; pulseaudio ;\n", SandboxAudio::SocketGranted},
      {"no audio socket", "[Context]\nsockets=x11;wayland;\n", SandboxAudio::NoSocket},
      {"no sockets at all", "[Application]\nname=org.example.Meet\n[Context]\nshared=network;\n",
       SandboxAudio::NoSocket},
      {"in another group", "[Session Bus Policy]\nsockets=pulseaudio;\n[Context]\nsockets=x11;\n",
       SandboxAudio::NoSocket},
      {"a longer name", "[Context]\nsockets=pulseaudio-extra;\n", SandboxAudio::NoSocket},
      {"commented out", "[Context]\n#sockets=pulseaudio;\n", SandboxAudio::NoSocket},
      {"empty file", "", SandboxAudio::NoSocket},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sandbox_audio_from_info(c.keyfile), c.audio) << c.what;
  }
}

TEST(Sandbox, NoDescriptionIsNoSandbox) {
  const auto dir = std::filesystem::temp_directory_path() / "dirudo-sandbox-test";
  std::filesystem::create_directories(dir);
  EXPECT_EQ(read_sandbox_audio((dir / "absent").string()), SandboxAudio::None);
  std::ofstream(dir / "info") << "[Context]\nsockets=pulseaudio;\n";
  EXPECT_EQ(read_sandbox_audio((dir / "info").string()), SandboxAudio::SocketGranted);
  std::filesystem::remove_all(dir);
}

TEST(LinuxPermissions, MicrophoneAnswerInEachSituation) {
  const struct {
    SandboxAudio sandbox;
    bool reachable;
    bool pipewire;
    std::uint64_t answer;
  } cases[] = {
      {SandboxAudio::None, true, false, 3},          // a plain desktop: nothing to ask
      {SandboxAudio::None, true, true, 3},
      {SandboxAudio::None, false, false, 0},         // nobody to ask yet
      {SandboxAudio::SocketGranted, true, false, 3},
      {SandboxAudio::SocketGranted, true, true, 0},  // the portal asks on first use
      {SandboxAudio::SocketGranted, false, true, 0},
      {SandboxAudio::NoSocket, true, false, 1},      // the sandbox withholds the server
      {SandboxAudio::NoSocket, false, true, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(microphone_answer(c.sandbox, c.reachable, c.pipewire), c.answer)
        << static_cast<int>(c.sandbox) << " " << c.reachable << " " << c.pipewire;
  }
}

TEST(OutputFormat, TheServersFormatsReadAsTheSeamDescribesThem) {
  const struct {
    pa_sample_spec spec;
    const char* description;
    std::uint32_t bytes_per_frame;
    bool convertible;  // to 16-bit mono at 16 kHz
  } cases[] = {
      {{PA_SAMPLE_FLOAT32NE, 48000, 1}, "48000 Hz, 1 channel, 32-bit float", 4, true},
      {{PA_SAMPLE_FLOAT32NE, 44100, 2}, "44100 Hz, 2 channels, 32-bit float", 8, true},
      {{PA_SAMPLE_S16NE, 16000, 1}, "16000 Hz, 1 channel, 16-bit signed integer", 2, true},
      {{PA_SAMPLE_S24NE, 48000, 2}, "48000 Hz, 2 channels, 24-bit unsigned integer", 6, false},
      {{PA_SAMPLE_U8, 8000, 1}, "8000 Hz, 1 channel, 8-bit unsigned integer", 1, false},
  };
  OutputCapture capture(nullptr);
  for (const auto& c : cases) {
    const StreamFormat f = stream_format_of(c.spec);
    EXPECT_EQ(describe_stream_format(f), c.description);
    EXPECT_EQ(f.bytes_per_frame, c.bytes_per_frame) << c.description;
    EXPECT_EQ(capture.create_converter(f, tap_target_format(16000)) != nullptr, c.convertible)
        << c.description;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
