/*
 * Collects what the X server, the Wayland socket and the session's environment say about the
 * desktop, then words it as report lines. `probe_display` reads the Wayland side first, so a
 * missing or refused X display can end the probe early without losing it. `display_facts` and its
 * two family tables do no I/O and depend only on the filled `DisplayState`. The family name ties
 * the halves together: the probe stores it as text and the tables compare against that text.
 */
#include "check/display.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "platform/linux/wayland/kde_window_streams.hpp"
#include "platform/linux/windows/window_sources.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace dirudo::listen::check {

namespace lb = platform::linux_backend;

namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Owns a reply that XCB allocated with malloc and frees it on every way out of the function, a
// null one included. It must not be copied, or the reply would be freed twice.
template <class Reply>
struct Freed {
  Reply* reply = nullptr;
  ~Freed() { std::free(reply); }
};

// Passing 1 for only-if-exists keeps the query from creating the atom on the server. A name nobody
// has interned comes back as XCB_ATOM_NONE and gives nothing, like a failed wait or an error.
std::optional<xcb_atom_t> atom(xcb_connection_t* c, const char* name, std::chrono::milliseconds limit) {
  const auto cookie = xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(name)), name);
  Freed<xcb_intern_atom_reply_t> reply;
  xcb_generic_error_t* error = nullptr;
  // The reply's address goes straight into the holder, whose destructor then frees it.
  if (!lb::wait_for_reply(c, cookie.sequence, limit, reinterpret_cast<void**>(&reply.reply), &error)) {
    return std::nullopt;
  }
  // An X error is handed over to the caller as well; freeing null does nothing.
  std::free(error);
  if (reply.reply == nullptr || reply.reply->atom == XCB_ATOM_NONE) return std::nullopt;
  return reply.reply->atom;
}

// A property's bytes, or nothing.
std::optional<std::string> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                    xcb_atom_t type, std::chrono::milliseconds limit) {
  // The length counts 32-bit units, so at most 4096 bytes are read and a longer value is cut. The
  // first 0 leaves the property in place on the window.
  const auto cookie = xcb_get_property(c, 0, window, name, type, 0, 1024);
  Freed<xcb_get_property_reply_t> reply;
  xcb_generic_error_t* error = nullptr;
  if (!lb::wait_for_reply(c, cookie.sequence, limit, reinterpret_cast<void**>(&reply.reply), &error)) {
    return std::nullopt;
  }
  std::free(error);
  // Type None means that the window has no such property. A property of another type than asked
  // for comes back with its real type and no bytes, which gives an empty string and not nothing.
  if (reply.reply == nullptr || reply.reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.reply));
  return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(reply.reply)));
}

// Follows the EWMH check: a root property names a window of the window manager, and that window
// carries its name. Up to five round trips are made, each given the full `limit`, so the whole can
// take several times that.
void read_window_manager(xcb_connection_t* c, xcb_window_t root, DisplayState& state,
                         std::chrono::milliseconds limit) {
  const auto check = atom(c, "_NET_SUPPORTING_WM_CHECK", limit);
  if (!check) return;
  const auto value = property(c, root, *check, XCB_ATOM_WINDOW, limit);
  // An empty or short value would make the copy below read past its end.
  if (!value || value->size() < sizeof(xcb_window_t)) return;
  xcb_window_t wm_window = 0;
  std::memcpy(&wm_window, value->data(), sizeof wm_window);
  // Set before the name is looked up, so that a window manager without a readable name is still
  // reported, as "(unnamed)".
  state.window_manager = true;
  const auto name = atom(c, "_NET_WM_NAME", limit);
  const auto utf8 = atom(c, "UTF8_STRING", limit);
  if (name && utf8) {
    if (auto text = property(c, wm_window, *name, *utf8, limit)) state.window_manager_name = *text;
  }
}

// The program that serves a Wayland socket: its owner as the kernel tells
// (SO_PEERCRED), found without speaking the protocol.
void read_compositor(DisplayState& state) {
  std::string path = state.wayland_display;
  // A relative name is joined to the runtime directory, as Wayland clients do: "wayland-0" under
  // /run/user/1000 becomes /run/user/1000/wayland-0. An absolute path is used as it is.
  if (!path.starts_with("/")) {
    const std::string runtime = environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return;
    path = runtime + "/" + path;
  }
  sockaddr_un address{};
  // The path and its closing NUL must both fit; on Linux the field has 108 bytes, so 107
  // characters at most.
  if (path.size() >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Non-blocking, so a compositor that no longer accepts connections cannot hold up the probe:
  // connect then fails at once and the socket counts as unreachable.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    state.wayland_reachable = true;
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel gives process ID 0 for a peer outside this PID namespace, and there is then no
    // name to read.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0) {
      // The kernel cuts this name to 15 characters. If the file cannot be read, `compositor` stays
      // empty and the report leaves it out.
      std::ifstream comm("/proc/" + std::to_string(peer.pid) + "/comm");
      std::getline(comm, state.compositor);
    }
  }
  close(fd);
}

}  // namespace

// Fills the Wayland fields first and the X fields last, because both X failures return early. An
// empty `x_error` in the result means that the X display was opened and `size` is set.
DisplayState probe_display(std::chrono::milliseconds limit) {
  DisplayState state;
  state.display = environment("DISPLAY");
  state.wayland_display = environment("WAYLAND_DISPLAY");
  if (!state.wayland_display.empty()) read_compositor(state);
  const auto session = lb::SessionEnvironment::of_this_process();
  state.session_family = lb::wayland_family_name(lb::wayland_family(session));
  for (const auto kind : lb::window_source_kinds(session)) {
    state.window_sources.emplace_back(lb::window_source_name(kind));
  }
  // Other families are not asked, so `kde_window_streams` means something only for KDE.
  if (lb::wayland_family(session) == lb::WaylandFamily::Kde) {
    state.kde_window_streams = lb::kde_screencast_offered(state.wayland_display, limit);
  }
  if (state.display.empty()) {
    state.x_error = lb::missing_display_reason();
    return state;
  }
  lb::XConnection x = lb::open_x_connection(state.display.c_str());
  if (!x.connection) {
    state.x_error = x.reason;
    return state;
  }
  // For example "1920x1080", the size of the whole X screen, which can span several monitors.
  state.size = std::to_string(x.screen->width_in_pixels) + "x" + std::to_string(x.screen->height_in_pixels);
  read_window_manager(x.connection.get(), x.screen->root, state, limit);
  return state;
}

namespace {

// What the Wayland session's own window list gives, by family.
struct WaylandSources {
  // Used by `display_facts` only when the socket answers; otherwise Missing takes its place.
  Verdict verdict;
  // Both texts point at string literals, so the struct owns nothing and can be copied freely.
  const char* text;
  const char* fix;
};

// The names compared here must be spelled as `wayland_family_name` gives them; any other name gets
// the general answer at the end.
WaylandSources wayland_sources(const std::string& family) {
  if (family == "sway") return {Verdict::Ok, "native windows from sway's IPC", ""};
  if (family == "kde") {
    return {Verdict::Ok, "native windows from a KWin script loaded over D-Bus", ""};
  }
  if (family == "gnome") {
    return {Verdict::Note,
            "GNOME gives no window list: native windows are read from the accessibility bus's "
            "frames (titles and processes, no positions); an app that is not on that bus is not seen",
            "keep the accessibility bus on for the meeting apps (see the accessibility line)"};
  }
  return {Verdict::Note,
          "native windows from the compositor's foreign-toplevel list, where it offers one "
          "(titles; processes through the accessibility bus)",
          "a compositor without zwlr_foreign_toplevel_manager_v1 shows no native window: run the "
          "meeting app under XWayland"};
}

// Where the speakers' window images come from on the family's native
// windows, and what the user does where they do not come on their own.
WaylandSources wayland_images(const std::string& family, bool kde_window_streams) {
  if (family == "sway") {
    return {Verdict::Ok,
            "sway copies the meeting window's region of the screen (wlr-screencopy, nobody is "
            "asked; a window covering the meeting shows in its image)",
            ""};
  }
  if (family == "gnome") {
    return {Verdict::Note,
            "GNOME gives a window's picture through the ScreenCast portal, which asks which "
            "window to share; dirudo never makes it ask unless allowed, and then no speaker is "
            "judged",
            "run dirudo-listen --ask-to-share (a library host calls request_permissions()) and "
            "share the meeting window when GNOME asks"};
  }
  if (family == "kde") {
    // The probe's answer decides between direct streams, which need nothing from the user, and the
    // portal, which has to ask.
    if (kde_window_streams) {
      return {Verdict::Ok, "KWin streams the meeting window to this program (its desktop entry grants "
                           "zkde_screencast_unstable_v1)",
              ""};
    }
    return {Verdict::Note,
            "KWin streams a window only to a program whose desktop entry grants it, and this "
            "one's does not: the ScreenCast portal asks the user instead, and only when allowed",
            "install a desktop entry with Exec= this program's path and "
            "X-KDE-Wayland-Interfaces=zkde_screencast_unstable_v1 (docs/linux.md), or run "
            "dirudo-listen --ask-to-share; or run the meeting app under XWayland"};
  }
  return {Verdict::Note,
          "window images where the compositor offers zwlr_screencopy_manager_v1 (wlroots), "
          "else none and no speaker is judged",
          "run the meeting app under XWayland to have its speakers judged"};
}

}  // namespace

// Gives one line on a plain X session and three on a Wayland one: display, wayland and window
// images. The same X failure weighs differently: it is a note under Wayland, where native windows
// can still be seen, and Missing where X is all there is.
std::vector<Fact> display_facts(const DisplayState& state) {
  std::vector<Fact> facts;
  const bool wayland = !state.wayland_display.empty();
  if (!state.x_error.empty()) {
    // Within both branches an empty `display` separates "no X display named" from "named but not
    // opened", which need different fixes.
    if (wayland) {
      // On a Wayland session X11 is only for XWayland's clients.
      facts.push_back({"display", Verdict::Note,
                       state.x_error + ": apps running under XWayland are not seen",
                       state.display.empty()
                           ? "enable XWayland in the compositor (DISPLAY is set once it runs)"
                           : "set DISPLAY to XWayland's display this user may open (and XAUTHORITY "
                             "to its cookie)"});
    } else {
      facts.push_back({"display", Verdict::Missing,
                       state.x_error + ": no meeting window, title or speaker is seen",
                       state.display.empty()
                           ? "run dirudo-listen inside an X or Wayland session, or set DISPLAY to a "
                             "running X server (e.g. DISPLAY=:0)"
                           : "set DISPLAY to a running X server this user may open (and XAUTHORITY "
                             "to its cookie)"});
    }
  } else {
    // Builds, for example, "X11 on :0 (1920x1080) through XWayland, window manager 'KWin'".
    std::string text = "X11 on " + state.display + " (" + state.size + ")";
    if (wayland) text += " through XWayland";
    if (state.window_manager) {
      text += ", window manager " +
              (state.window_manager_name.empty() ? std::string("(unnamed)") : "'" + state.window_manager_name + "'");
      facts.push_back({"display", Verdict::Ok, text, {}});
    } else {
      facts.push_back({"display", Verdict::Note,
                       text + ", no window manager announces itself: windows are read from the "
                              "root's children, without frames or stacking order",
                       "start a window manager that follows EWMH (any desktop's; openbox on a bare X "
                       "server)"});
    }
  }
  if (wayland) {
    const WaylandSources sources = wayland_sources(state.session_family);
    // The parenthesis opened here is closed after the family name, giving for example "a Wayland
    // session (wayland-0, served by sway, sway): " and then the family's text and the window
    // sources.
    std::string text = "a Wayland session (" + state.wayland_display;
    if (!state.compositor.empty()) text += ", served by " + state.compositor;
    if (!state.wayland_reachable) text += ", whose socket does not answer";
    text += ", " + state.session_family + "): " + sources.text + "; window sources:";
    for (const std::string& source : state.window_sources) text += " " + source;
    // A silent socket overrides the family's verdict and fix, since the family comes from the
    // environment and says nothing about a running compositor.
    facts.push_back({"wayland", state.wayland_reachable ? sources.verdict : Verdict::Missing, text,
                     state.wayland_reachable ? sources.fix : "start the compositor, or unset WAYLAND_DISPLAY"});
    // Added even when the socket did not answer, as it describes the family's way of getting
    // images and not the connection.
    const WaylandSources images = wayland_images(state.session_family, state.kde_window_streams);
    facts.push_back({"window images", images.verdict, images.text, images.fix});
  }
  return facts;
}

}  // namespace dirudo::listen::check
