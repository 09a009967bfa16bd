// A stand-in for an app's window, for the X11 tests:
//   dirudo_test_window [--title BYTES] [--wm-name-only] [--class INSTANCE,CLASS]
//                      [--net-wm-pid self|N] [--type normal|dock|menu|none] [--override]
//                      [--geometry WxH+X+Y] [--unmapped] [--commands FIFO]
// It fills the window with kBackground and two rectangles of known colours,
// prints "ready <window id>" once the window is viewable and drawn, then
// follows commands, one a line, from FIFO, answering each with "done":
//   title BYTES | map | unmap | raise | iconify | fill RRGGBB X Y W H | exit
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Creates one X11 window from its command-line options, sets its properties before mapping it,
// then loops between drawing on Expose and carrying out commands read from a FIFO. The connection,
// window and graphics context are globals that the helpers share, so main fills them in before it
// calls any helper that uses them. The parsed options stay in force afterwards: a retitle follows
// wm_name_only, and a redraw uses the starting size. "done" is printed only after a round trip to
// the server.
struct Options {
  std::string title = "test window";
  bool wm_name_only = false;
  std::string wm_class;  // "instance,class"
  // Empty sets no _NET_WM_PID; "self" gives this process's ID, and other text is read as a decimal
  // number.
  std::string net_wm_pid;
  std::string type = "normal";
  bool override_redirect = false;
  int width = 120, height = 80, x = 0, y = 0;
  bool unmapped = false;
  std::string commands;
};

// The colours the tests look for, as 0xRRGGBB.
constexpr std::uint32_t kBackground = 0xc81e28;
constexpr std::uint32_t kFirst = 0x14b43c;   // 20x10 at (10,10)
constexpr std::uint32_t kSecond = 0x0a14e6;  // 10x30 at (40,20)

xcb_connection_t* c = nullptr;
xcb_screen_t* screen = nullptr;
xcb_window_t window = 0;
xcb_gcontext_t gc = 0;

// Blocks for a reply on each call. The atom is created if it does not exist yet, so NONE comes
// back only when the request failed. The reply belongs to the caller and is freed here.
xcb_atom_t atom(const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

// The bytes go out unconverted, in WM_NAME always and in _NET_WM_NAME unless wm_name_only leaves a
// reader just the older property.
void set_title(const std::string& title, bool wm_name_only) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(title.size()), title.data());
  if (!wm_name_only) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"),
                        8, static_cast<std::uint32_t>(title.size()), title.data());
  }
}

// The colour number is used directly as the pixel value, without a colormap lookup, so it means
// RRGGBB only on a visual with that layout. The requests are merely queued; the caller flushes.
void fill(std::uint32_t colour, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h) {
  xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
  const xcb_rectangle_t r{x, y, w, h};
  xcb_poly_fill_rectangle(c, window, gc, 1, &r);
}

// The background goes first, or it would cover the rectangles. It also wipes whatever a "fill"
// command drew, so an Expose brings back the starting picture.
void draw(const Options& o) {
  fill(kBackground, 0, 0, static_cast<std::uint16_t>(o.width), static_cast<std::uint16_t>(o.height));
  fill(kFirst, 10, 10, 20, 10);
  fill(kSecond, 40, 20, 10, 30);
}

// The server handles one client's requests in order, so a reply to this small query shows that the
// earlier ones were processed. Waiting for it also flushes the queue.
void round_trip() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the following argument and moves i past it; an option at the very end gets an empty
    // string.
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--title") o.title = next();
    else if (arg == "--wm-name-only") o.wm_name_only = true;
    else if (arg == "--class") o.wm_class = next();
    else if (arg == "--net-wm-pid") o.net_wm_pid = next();
    else if (arg == "--type") o.type = next();
    else if (arg == "--override") o.override_redirect = true;
    else if (arg == "--unmapped") o.unmapped = true;
    else if (arg == "--commands") o.commands = next();
    else if (arg == "--geometry") {
      // %d reads the sign too: "120x80+5-7" gives x=5, y=-7. Fields not reached keep their
      // defaults, so "300x200" leaves the position at 0,0.
      std::sscanf(next().c_str(), "%dx%d%d%d", &o.width, &o.height, &o.x, &o.y);
    }
  }
  return o;
}

// Waits for the window's first Expose, and draws.
void wait_exposed(const Options& o) {
  // Drawing into a window that is not yet viewable would be lost, hence the wait. The mask drops
  // the bit that marks events sent by other clients. A broken connection yields null and ends the
  // loop as well.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool exposed = (e->response_type & 0x7f) == XCB_EXPOSE;
    std::free(e);
    if (exposed) break;
  }
  draw(o);
  round_trip();
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::cerr << "dirudo_test_window: cannot open the display\n";
    return 1;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  window = xcb_generate_id(c);
  // The values must stand in the order of their mask bits, lowest first: back pixel,
  // override-redirect, event mask.
  const std::uint32_t values[] = {kBackground, o.override_redirect ? 1u : 0u,
                                  XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(o.x),
                    static_cast<std::int16_t>(o.y), static_cast<std::uint16_t>(o.width),
                    static_cast<std::uint16_t>(o.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, window, 0, nullptr);
  set_title(o.title, o.wm_name_only);
  if (!o.wm_class.empty()) {
    std::string value = o.wm_class;
    // WM_CLASS holds two strings, each ended by a null: "foo,Bar" is sent as the 8 bytes
    // foo\0Bar\0.
    const auto comma = value.find(',');
    if (comma != std::string::npos) value[comma] = '\0';
    value.push_back('\0');
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
  }
  if (!o.net_wm_pid.empty()) {
    const std::uint32_t pid = o.net_wm_pid == "self" ? static_cast<std::uint32_t>(getpid())
                                                     : static_cast<std::uint32_t>(std::stoul(o.net_wm_pid));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
  }
  // "none" leaves the property off; any name other than dock or menu becomes NORMAL.
  if (o.type != "none") {
    const std::string type_name =
        "_NET_WM_WINDOW_TYPE_" +
        std::string(o.type == "dock" ? "DOCK" : o.type == "menu" ? "POPUP_MENU" : "NORMAL");
    const xcb_atom_t type = atom(type_name.c_str());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_WINDOW_TYPE"),
                        XCB_ATOM_ATOM, 32, 1, &type);
  }
  // Placed where asked, also under a window manager.
  const std::uint32_t hints[18] = {1u | 4u, 0, 0, 0, 0};  // USPosition | PPosition
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                      18, hints);
  // An unmapped window gets no Expose, so waiting for one would hang; a round trip is enough to
  // know that the window exists.
  if (!o.unmapped) {
    xcb_map_window(c, window);
    xcb_flush(c);
    wait_exposed(o);
  } else {
    round_trip();
  }
  std::cout << "ready " << window << std::endl;

  // Read and write, so that the FIFO never reads as ended between writers.
  const int in = o.commands.empty() ? -1 : open(o.commands.c_str(), O_RDWR | O_CLOEXEC);
  std::string pending;
  pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {in, POLLIN, 0}};
  for (;;) {
    // Events may already sit in xcb's own queue, where poll on the socket cannot see them, so the
    // queue is emptied before sleeping.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      if ((e->response_type & 0x7f) == XCB_EXPOSE) draw(o);
      std::free(e);
    }
    xcb_flush(c);
    if (xcb_connection_has_error(c)) return 0;
    // The FIFO is polled only if one was opened. An interrupted poll, or a wake-up for X events
    // alone, goes round again.
    if (poll(fds, in >= 0 ? 2 : 1, -1) < 0) continue;
    if (in < 0 || !(fds[1].revents & POLLIN)) continue;
    char buffer[4096];
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) continue;
    pending.append(buffer, static_cast<std::size_t>(n));
    // One read may hold several lines or part of one: "map\nrai" runs map and keeps "rai" until
    // the rest arrives.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Ends without answering "done".
      if (line == "exit") {
        xcb_disconnect(c);
        return 0;
      }
      if (line.rfind("title ", 0) == 0) {
        set_title(line.substr(6), o.wm_name_only);
      } else if (line.rfind("fill ", 0) == 0) {
        unsigned colour = 0;
        int x = 0, y = 0, w = 0, h = 0;
        // Skips the five characters of "fill "; the colour is hexadecimal, the rest decimal.
        // Unless all five fields parse, nothing is drawn.
        if (std::sscanf(line.c_str() + 5, "%x %d %d %d %d", &colour, &x, &y, &w, &h) == 5) {
          fill(colour, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
               static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        }
      } else if (line == "map") {
        xcb_map_window(c, window);
      } else if (line == "unmap") {
        xcb_unmap_window(c, window);
      } else if (line == "raise") {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
      } else if (line == "iconify") {
        // Iconifying is a request to the window manager, sent through the root window; without one
        // running, nothing acts on it.
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = window;
        m.type = atom("WM_CHANGE_STATE");
        m.data.data32[0] = 3;  // IconicState
        xcb_send_event(c, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&m));
      }
      // "done" means that the server has processed the requests, not that a window manager has
      // finished reacting to them.
      round_trip();
      std::cout << "done" << std::endl;
    }
  }
  xcb_disconnect(c);
  return 0;
}
