#include "platform/linux/windows/window_sources.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/linux/portal/portal_window_images.hpp"
#include "platform/linux/wayland/atspi_frames.hpp"
#include "platform/linux/wayland/kwin_script.hpp"
#include "platform/linux/wayland/sway_ipc.hpp"
#include "platform/linux/wayland/wlr_toplevels.hpp"
#include "platform/linux/x11/window_list.hpp"

namespace dirudo::platform::linux_backend {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
bool names_desktop(std::string_view list, std::string_view desktop) {
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    if (list.substr(0, end) == desktop) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

SessionEnvironment SessionEnvironment::of_this_process() {
  return {variable("WAYLAND_DISPLAY"), variable("DISPLAY"), variable("SWAYSOCK"),
          variable("XDG_CURRENT_DESKTOP")};
}

WaylandFamily wayland_family(const SessionEnvironment& session) {
  if (session.wayland_display.empty()) return WaylandFamily::None;
  if (!session.swaysock.empty()) return WaylandFamily::Sway;
  if (names_desktop(session.current_desktop, "KDE")) return WaylandFamily::Kde;
  if (names_desktop(session.current_desktop, "GNOME")) return WaylandFamily::Gnome;
  return WaylandFamily::Wlroots;
}

const char* wayland_family_name(WaylandFamily family) {
  switch (family) {
    case WaylandFamily::None: return "x11";
    case WaylandFamily::Sway: return "sway";
    case WaylandFamily::Kde: return "kde";
    case WaylandFamily::Gnome: return "gnome";
    case WaylandFamily::Wlroots: return "wayland";
  }
  return "wayland";
}

std::vector<WindowSourceKind> window_source_kinds(const SessionEnvironment& session) {
  std::vector<WindowSourceKind> kinds;
  const WaylandFamily family = wayland_family(session);
  // On an X session the X server alone, which also says why when it cannot
  // be reached; on a Wayland session only where XWayland runs.
  if (family == WaylandFamily::None || !session.display.empty()) {
    kinds.push_back(WindowSourceKind::X11);
  }
  switch (family) {
    case WaylandFamily::None: break;
    case WaylandFamily::Sway: kinds.push_back(WindowSourceKind::SwayIpc); break;
    case WaylandFamily::Kde: kinds.push_back(WindowSourceKind::KwinScript); break;
    case WaylandFamily::Gnome: kinds.push_back(WindowSourceKind::AtspiFrames); break;
    case WaylandFamily::Wlroots:
      // A compositor without a foreign-toplevel list still has the
      // accessibility bus's frames.
      kinds.push_back(wlr_toplevels_offered(session.wayland_display) ? WindowSourceKind::WlrToplevel
                                                                     : WindowSourceKind::AtspiFrames);
      break;
  }
  return kinds;
}

std::vector<std::unique_ptr<WindowSource>> make_window_sources(const SessionEnvironment& session) {
  std::vector<std::unique_ptr<WindowSource>> sources;
  for (const WindowSourceKind kind : window_source_kinds(session)) {
    switch (kind) {
      case WindowSourceKind::X11:
        sources.push_back(std::make_unique<LinuxWindows>(session.display));
        break;
      case WindowSourceKind::SwayIpc:
        sources.push_back(std::make_unique<SwayIpcWindows>(session.swaysock));
        break;
      case WindowSourceKind::KwinScript:
        // Its window images: KWin's streams where the desktop entry grants
        // them, else the portal where the user allows asking.
        sources.push_back(std::make_unique<KwinScriptWindows>(std::string(), std::string(), true));
        break;
      case WindowSourceKind::AtspiFrames:
        // The frames are the desktop's list: its images come from the
        // portal, where the user allows asking.
        sources.push_back(std::make_unique<AtspiFrames>(AtspiFramesLimits{},
                                                        std::make_unique<PortalWindowImages>()));
        break;
      case WindowSourceKind::WlrToplevel: {
        // The protocol gives no process and no size: the frame of that
        // title on the accessibility bus does.
        auto frames = std::make_shared<AtspiFrames>();
        sources.push_back(std::make_unique<WlrToplevelWindows>(
            [frames](const std::string& title) { return frames->frame_titled(title); },
            session.wayland_display));
        break;
      }
    }
  }
  return sources;
}

}  // namespace dirudo::platform::linux_backend
