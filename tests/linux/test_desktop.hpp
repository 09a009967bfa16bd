// What the tests of the real desktop share: the sound server this test
// program started (once, before any test), apps played by the stream
// stand-in, and waiting for what the server reports.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "platform/linux/audio/audio_mirror.hpp"
#include "platform/linux/audio/audio_processes.hpp"
#include "platform/linux/audio/pulse_connection.hpp"
#include "platform/platform.hpp"
#include "desktop_program.hpp"
#include "sound_server.hpp"

namespace dirudo::testing {


// Starts the stream stand-in (dirudo_test_stream, or `program`) with
// `arguments`, claiming `properties` (PULSE_PROP syntax), and waits until its
// streams are ready. Throws when they do not become ready.
ChildProcess start_app(const std::vector<std::string>& arguments, const std::string& properties,
                       const std::string& program = {});

std::string stream_program();

// Polls `condition` until it holds or `limit` passes (a limit for a test
// that would otherwise hang, not a measure of speed).
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// A connection, mirror and process list of a test's own, on the test
// program's server (main.cpp; not in the benchmarks).
struct OwnAudioProcesses {
  OwnAudioProcesses();
  std::shared_ptr<platform::linux_backend::PulseConnection> connection;
  std::shared_ptr<platform::linux_backend::AudioMirror> mirror;
  std::unique_ptr<platform::linux_backend::LinuxAudioProcesses> processes;
};

// One process object as the seam reads it.
struct SeenProcess {
  platform::AudioObjectId id = 0;
  std::optional<std::string> bundle_id;
  std::uint32_t running_input = 0;
  std::int32_t pid = 0;
};
std::vector<SeenProcess> read_processes(platform::AudioProcesses& processes);
std::optional<SeenProcess> find_process(platform::AudioProcesses& processes, std::int32_t pid);
std::string describe(const std::vector<SeenProcess>& seen);

}  // namespace dirudo::testing
