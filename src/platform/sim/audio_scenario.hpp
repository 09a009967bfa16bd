// What the scripted desktop plays and how its audio services fail, as read
// from a scenario's "audio" object. See docs/scenario.md.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::sim {

// A sine on the timeline: from `from` until `until` (system seconds after the
// desktop was made), its phase 0 at `from`.
struct SimTone {
  double frequency = 440;
  double amplitude = 0.5;  // of full scale
  double from = 0;
  double until = std::numeric_limits<double>::infinity();
};

// A WAV file's 16-bit samples, interleaved, played once from `from` on.
struct SimWavClip {
  std::shared_ptr<const std::vector<std::int16_t>> samples;
  std::uint32_t channels = 1;
  std::uint32_t sample_rate = 0;
  double from = 0;
};

// Everything a source plays, summed; silence when empty.
struct SimSource {
  std::vector<SimTone> tones;
  std::optional<SimWavClip> wav;
};

enum class SimSampleType { Float32, Int16 };

// Each step of starting the system-audio capture can be made to fail.
struct SimTapFailures {
  std::int32_t create_tap_status = 0;
  bool no_tap_uid = false;
  bool no_tap_format = false;
  std::int32_t create_device_status = 0;
  // The device reads alive from this read on (1: at once); nothing: never.
  std::optional<std::uint32_t> alive_from_read = 1;
  bool alive_unreadable = false;  // every alive read fails
  bool no_converter = false;
  std::int32_t create_io_proc_status = 0;
  std::int32_t start_status = 0;
};

struct SimSystemOutput {
  // As the tap's format reports it; 0 reads as the platform default, and
  // the desktop then plays at 48000 Hz.
  double sample_rate = 48000;
  std::uint32_t channels = 2;
  SimSampleType sample_type = SimSampleType::Float32;
  double buffer_ms = 10;  // one IO cycle
  SimSource source;
  SimTapFailures fail;
};

enum class SimMicStartFailure { None, Description, NilDescription, NoErrorObject };

struct SimMicFailures {
  MicOpenFailure open = MicOpenFailure::None;
  bool no_input_format = false;
  bool no_block_support = false;
  SimMicStartFailure start = SimMicStartFailure::None;
  std::string start_description;  // bytes, with SimMicStartFailure::Description
};

struct SimMicrophoneInput {
  double sample_rate = 48000;  // as the input format reports it
  std::uint32_t channels = 1;
  SimSource source;
  SimMicFailures fail;
};

struct ScenarioAudio {
  std::string os_version = "15.1";  // bytes; the first 64 fill the version buffer
  SimSystemOutput system_output;
  SimMicrophoneInput microphone;
};

}  // namespace dirudo::platform::sim
