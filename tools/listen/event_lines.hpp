// How dirudo-listen prints one event: a readable line, or one JSON object
// whose keys are those of the Python rendering plus "time".
#pragma once

#include <chrono>
#include <string>

#include "core/event.hpp"

namespace dirudo::listen {

using WallTime = std::chrono::system_clock::time_point;

// Local time of day, kind, then the kind's fields; RecordingReady spans
// four lines. No trailing newline.
std::string readable_line(const Event& event, WallTime at);

// One line of JSON, no trailing newline. "time" is UTC in ISO 8601 with
// milliseconds. Bytes that are not UTF-8 (a path may hold them) become
// U+FFFD rather than dropping the field.
std::string json_line(const Event& event, WallTime at);

}  // namespace dirudo::listen
