// Rectangles read together. A speaker pass reads the rectangle of every
// participant entry, one after another; each read alone is a trip to the
// worker and a round trip to the app, and here every wake-up of a thread
// costs about what the read itself does. So the first rectangle a pass
// misses brings those of the entries asked for with it lately, sent to the
// app all at once and answered together, in one trip to the worker.
#pragma once

#include <atspi/atspi.h>

#include <chrono>
#include <optional>
#include <vector>

namespace dirudo::platform::linux_backend {

// GetExtents of every object, all sent before any answer is awaited; each
// answer or nothing, in order. Each call gives up after `timeout`. Only on
// the thread that owns libatspi's connection.
std::vector<std::optional<AtspiRect>> read_extents_together(
    const std::vector<AtspiAccessible*>& objects, bool window_relative,
    std::chrono::milliseconds timeout);

}  // namespace dirudo::platform::linux_backend
