// sway's layout tree (the JSON of its IPC GET_TREE reply) read as a window
// list: one entry per view, native Wayland and XWayland alike, keyed by
// sway's container id.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

// The views of the tree, front to back within each workspace: a fullscreen
// view, then floating ones (the last raised first), then tiled ones.
// Nothing when the reply is not a tree.
//
// Each view gives: the title ("name"); the app id of a native client, or
// the class (else the instance) of an XWayland one, which the Wayland app
// id rules also know; the client's PID; the client area without sway's
// title bar and borders, in layout coordinates; on screen when sway calls
// it visible and it is not in the scratchpad; layer 0.
std::optional<std::vector<SourceWindow>> sway_tree_windows(std::string_view reply);

}  // namespace dirudo::platform::linux_backend
