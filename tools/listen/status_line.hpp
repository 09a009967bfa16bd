// The one-line recording status shown on a terminal while a recording runs.
#pragma once

#include <string>

#include "core/recording_meter.hpp"
#include "support/clock.hpp"

namespace dirudo::listen {

// "REC Zoom  01:05  others [#####.....]  -12 dB  self [..........] silent"
std::string status_line(const std::string& app, support::Duration elapsed,
                        RecordingMeter::Peak others_peak, RecordingMeter::Peak self_peak);

}  // namespace dirudo::listen
