// The per-meeting speaker monitor thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "support/stop_channel.hpp"

namespace dirudo {

class MeetingMonitor;

// Starts the speaker monitor of one meeting; releasing the handle ends it.
support::StopHandle start_speaker_monitor(std::string app, std::uint32_t pid, std::string event_app,
                                          std::shared_ptr<MeetingMonitor> monitor);

}  // namespace dirudo
