// One provider of the desktop's top-level windows. A desktop may have
// several at once (an X server for X11 and XWayland clients, a Wayland
// compositor's own list for native clients); DesktopWindows merges them into
// the seam's one window list. Each provider says what it can give: a field it
// cannot give stays missing in the seam's terms, never invented.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

enum class WindowSourceKind : std::uint8_t {
  X11,          // the X server: X11 clients, XWayland's among them
  SwayIpc,      // sway's IPC socket
  WlrToplevel,  // zwlr_foreign_toplevel_manager_v1 of a wlroots compositor
  KwinScript,   // a KWin script reporting over D-Bus
  AtspiFrames,  // the top-level frames of the accessibility bus
};

// "x11", "sway-ipc", "wlr-toplevel", "kwin-script", "atspi".
const char* window_source_name(WindowSourceKind kind);

// What a user does where a compositor gives no window images: the X server
// gives an XWayland client's.
inline constexpr const char* kRunUnderXWaylandFix =
    "run the meeting app under XWayland to have its speakers judged";

// What a source can give of its windows.
struct WindowSourceAbilities {
  bool pid = false;           // the owner's process ID
  bool bounds = false;        // the rectangle on screen
  bool close_events = false;  // a closed window leaves the list at once (else: when next read)
  bool pixels = false;        // window images
};

struct SourceWindow {
  // The source's own name for the window, stable while it exists and not
  // reused soon (an XID, sway's container id, a counter per KWin window).
  std::uint64_t key = 0;
  bool on_screen = false;
  // What the app calls itself: X11's WM_CLASS ("instance\0class\0"), a
  // Wayland app id; owner names are looked up from it and the PID.
  Field<std::string> app_class;
  // Filled as the seam lists it, except `number`, which DesktopWindows
  // gives, and `owner_name`, which it looks up when the source left it
  // missing.
  RawWindow raw;
};

// Where a window's images put an app's surface, for positions a Wayland
// toolkit gives only within its own surface.
struct FramePlacement {
  // The corner in the coordinates of the window's bounds and images...
  AxPoint corner;
  // ...of the surface itself (a window stream shows the whole surface,
  // client-side shadows included), else of the frame's visible part (a
  // region of the screen starts where the compositor put the frame).
  bool of_surface = false;
};

// What another source knows of the window with a given title (the
// accessibility bus's frame of that title): its process and its size.
// Missing where it knows none, unreadable where two windows disagree.
struct TitledWindowFacts {
  Field<std::int32_t> pid;
  Field<double> width, height;
};

class WindowSource {
 public:
  virtual ~WindowSource() = default;
  virtual WindowSourceKind kind() const = 0;
  virtual WindowSourceAbilities abilities() const = 0;
  // The windows, front to back where the source knows the stacking order;
  // nothing when the source has no list now (not connected, gone).
  virtual std::optional<std::vector<SourceWindow>> list_windows() = 0;
  // One window's image; nothing when the source gives none.
  virtual std::unique_ptr<WindowImage> capture(std::uint64_t key) {
    (void)key;
    return nullptr;
  }
  // Whether window images can be had now.
  virtual bool images_possible() { return false; }
  // Where the window of process `pid` whose accessible frame is named
  // `frame_name` is in the coordinates of its bounds and images; nothing
  // where the source does not place windows so (a Wayland toolkit knows
  // only where things are in its own surface).
  virtual std::optional<FramePlacement> place_frame(std::int32_t pid,
                                                    std::string_view frame_name) {
    (void)pid;
    (void)frame_name;
    return std::nullopt;
  }
  // Why this source's windows have no images, with what the user can do
  // ("...asking was not allowed (dirudo-listen --ask-to-share ...)"); empty
  // where they come, or will once the desktop has asked.
  virtual std::string images_unavailable_reason() { return {}; }
  // The user's consent to being asked for window images by the desktop
  // (a chooser), for the sources whose images need it.
  virtual void allow_asking_for_images() {}
  // Whether place_frame can answer at all.
  virtual bool places_frames() const { return false; }
  // Why there is no list ("no X display: DISPLAY is not set"); empty while
  // there is one. Said once on standard error.
  virtual std::string unavailable_reason() = 0;
};

}  // namespace dirudo::platform::linux_backend
