// The meeting window watcher: finds the meeting window, publishes its title
// once, then ends the meeting as soon as the window is gone.
#pragma once

#include <memory>
#include <string>

#include "support/stop_channel.hpp"

namespace dirudo {

class MeetingMonitor;

// Starts the watcher thread; releasing the returned handle ends it.
support::StopHandle start_window_watcher(std::string owner, std::string app,
                                         std::shared_ptr<MeetingMonitor> monitor);

}  // namespace dirudo
