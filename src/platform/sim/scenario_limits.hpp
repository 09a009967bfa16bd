// The bounds of what a scenario may ask for. They lie beyond anything a real
// desktop shows, and keep a mistyped number from making the sim allocate
// gigabytes or overflow a duration. Listed in docs/scenario.md.
#pragma once

#include <cstdint>

namespace dirudo::platform::sim::limits {

// Real seconds per system second. Outside this range the clock's nanosecond
// counts overflow within a few days of running.
inline constexpr double kMinTimeScale = 0.001;
inline constexpr double kMaxTimeScale = 1000;

// Any time on the timeline (`at`, `from`, `until`), in system seconds: about
// 11.5 days.
inline constexpr double kMaxSeconds = 1e6;

// JSON nested deeper than this is refused while parsing; accessibility trees
// of kMaxTreeDepth levels fit well within it.
inline constexpr int kMaxNesting = 512;
inline constexpr int kMaxTreeDepth = 200;

// Audio formats: the highest rate and most channels an audio interface offers.
inline constexpr double kMaxSampleRate = 384000;
inline constexpr std::uint32_t kMaxChannels = 16;
inline constexpr double kMinBufferMs = 1;
inline constexpr double kMaxBufferMs = 1000;
inline constexpr double kMaxToneFrequency = kMaxSampleRate;

// A WAV source is read whole into memory: 1 GiB is about 90 minutes of 48 kHz
// 16-bit stereo.
inline constexpr std::uint64_t kMaxWavBytes = std::uint64_t{1} << 30;

// A window image's side in pixels, beyond an 8K display (7680 x 4320).
inline constexpr std::uint32_t kMaxImageSide = 8192;
inline constexpr double kMaxImageScale = 16;

}  // namespace dirudo::platform::sim::limits
