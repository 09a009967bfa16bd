// The detector: one pass over the audio processes that answers whether a
// meeting is going on, in which app and in which process.
#pragma once

#include <cstdint>
#include <vector>

#include "detection/monitor_event.hpp"
#include "platform/platform.hpp"

namespace dirudo {

// The first process, in the platform's order, of a whitelisted app that
// captures audio input and passes the window rules. pid 0 and no app when
// there is none; a candidate whose pid reads 0 ends the pass with its app.
Detection detect_meeting(platform::Platform& platform);

// The process IDs of the processes that capture audio input, in the
// platform's order (a pid that reads 0 is kept).
std::vector<std::int32_t> pids_running_input(platform::Platform& platform);
// The same, written into `pids` (reusing its storage).
void pids_running_input(platform::Platform& platform, std::vector<std::int32_t>& pids);

}  // namespace dirudo
