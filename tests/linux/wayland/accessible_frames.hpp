// The top-level frames on a Wayland desktop's accessibility bus, with the
// process that owns each: the one window list every compositor has (GNOME's
// has no other). Read by a helper process (accessible_frames.py), since
// libatspi connects once per process and the test's own connection belongs
// to the library under test.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "wayland_desktop.hpp"

namespace dirudo::testing {

struct AccessibleFrame {
  pid_t pid = 0;
  std::string title;
};

// The frames now. Throws std::runtime_error when the helper fails or does
// not answer within `limit`.
std::vector<AccessibleFrame> accessible_frames(
    const WaylandDesktop& desktop, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace dirudo::testing
