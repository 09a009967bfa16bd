// The per-meeting speaker monitor: every 100 ms it judges who is speaking
// and publishes each change of that set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "support/stop_channel.hpp"

namespace dirudo {

class MeetingMonitor;

// Starts the speaker monitor of one meeting, whose windows are listed under
// `window_owner`; releasing the handle ends it.
support::StopHandle start_speaker_monitor(std::string window_owner, std::uint32_t pid,
                                          std::string event_app,
                                          std::shared_ptr<MeetingMonitor> monitor);

namespace speakers {

// One pass: the names of the participants of process `pid` whose centre
// lies in the analysed window of those listed under `window_owner` and who
// are judged to be speaking, in participant order (repeats possible). Every
// failure gives an empty list.
std::vector<std::string> detect_speakers(platform::Platform& platform,
                                         std::string_view window_owner, std::uint32_t pid);

}  // namespace speakers
}  // namespace dirudo
