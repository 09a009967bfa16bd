// The KWin script that reports the desktop's windows to dirudo over D-Bus:
// every window once when it runs, then each window added, changed (title,
// geometry, minimised) and removed. KWin offers no window list to ordinary
// clients; a script loaded through its Scripting interface runs inside KWin
// and may call any bus name, so it calls back the loading connection.
#pragma once

#include <string>
#include <string_view>

namespace dirudo::platform::linux_backend {

// The interface and method the script calls: Window(kind, json), kind one
// of "present", "added", "changed", "removed", and "listed" once after the
// windows present when it ran.
inline constexpr std::string_view kKwinReportInterface = "org.dirudo.KwinWindows";
inline constexpr std::string_view kKwinReportMethod = "Window";

// The script's text, calling `service` (a unique bus name such as ":1.42")
// at `path`. Runs on Plasma 5 (clientList) and Plasma 6 (windowList).
std::string kwin_window_script(std::string_view service, std::string_view path);

}  // namespace dirudo::platform::linux_backend
