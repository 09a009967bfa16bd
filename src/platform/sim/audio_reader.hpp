// Reading a scenario's "audio" object, WAV files included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sim/audio_scenario.hpp"
#include "platform/sim/json_fields.hpp"

namespace dirudo::platform::sim {

// `reader` is the "audio" object; WAV paths are relative to `base_dir` (the
// scenario file's directory).
ScenarioAudio read_audio(ObjectReader& reader, const std::filesystem::path& base_dir);

// A 16-bit PCM WAV file: samples interleaved, or the reason it cannot be
// used (in `problem`).
struct WavFile {
  std::vector<std::int16_t> samples;
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::string problem;
};
WavFile read_wav_file(const std::filesystem::path& path);

}  // namespace dirudo::platform::sim
