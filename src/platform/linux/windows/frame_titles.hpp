// Matching a window's title with the accessible name of its frame, which may
// add to it: Chromium's adds the tab's audio state ("Weekly sync - Google
// Meet - Audio playing - Chromium" for the window "Weekly sync - Google Meet
// - Chromium").
#pragma once

#include <string_view>

namespace dirudo::platform::linux_backend {

// Whether `frame` holds the " - "-separated parts of `title` in their order.
bool frame_holds_title_parts(std::string_view frame, std::string_view title);

}  // namespace dirudo::platform::linux_backend
