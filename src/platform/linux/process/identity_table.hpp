// The one table that maps what Linux tells about a process onto the names the
// detection rules know it by: the bundle identifier, the owner name its
// windows are listed under, and the X11 class names and Wayland app ids of
// its windows.
// docs/linux.md gives the evidence for each row.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dirudo::platform::linux_backend {

// What is known of one process; an empty field is unknown.
struct ProcessFacts {
  std::string flatpak_app_id;  // pipewire.access.portal.app_id or .flatpak-info
  std::string application_id;  // the stream's application.id
  std::string binary;          // the stream's application.process.binary
  std::string executable;      // the basename of /proc/PID/exe
  std::string first_argument;  // the basename of the first argument
};

struct AppIdentity {
  std::string_view bundle_id;     // as the detection tables spell it
  std::string_view window_owner;  // the owner name of its windows
  std::span<const std::string_view> x11_classes;  // WM_CLASS instance and class names
};

// The app a process belongs to, or nothing for a process the table does not
// know. The facts are asked in order of how hard they are to fake: the
// Flatpak app ID, application.id, the claimed binary, the executable, the
// first argument. "Chromium" as application.name says nothing: every
// Electron app calls itself that.
std::optional<AppIdentity> identify_app(const ProcessFacts& facts);

// The app whose windows carry this WM_CLASS instance or class name (exactly,
// letter case included), or nothing.
std::optional<AppIdentity> identify_x11_class(std::string_view name);

// The app whose Wayland windows carry this app id, or nothing: its Flatpak
// ID, a name its X11 windows are classed by (an app id is usually its
// desktop file's name, which is the lowercase class), or a browser's web-app
// id ("chrome-meet.google.com__-Default").
std::optional<AppIdentity> identify_wayland_app_id(std::string_view app_id);

}  // namespace dirudo::platform::linux_backend
