// Starting and stopping the capture of everything the machine plays: a
// process tap wrapped in a private aggregate device, its IO proc feeding the
// chunk queue through tap_io_cycle.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"
#include "recording/capture_stream.hpp"

namespace dirudo {

inline constexpr const char* kTapName = "dirudo-tap";
inline constexpr const char* kAggregateDeviceName = "ZudidovEradezazOzu";
inline constexpr const char* kAggregateDeviceUidPrefix = "com.dirudo.agg.";
inline constexpr int kAliveTries = 20;

// Runs the whole start sequence; a failure tears down whatever it created,
// in the stop order, before it returns. May take about 2 s (the alive wait).
CaptureStart start_system_audio_tap(platform::Platform& platform, std::uint32_t sample_rate);

// "48000 Hz, 2 channels, 32-bit float", for messages.
std::string describe_stream_format(const platform::StreamFormat& format);

}  // namespace dirudo
