// A stand-in for Zoom's meeting window, for the end-to-end tests. Built as
// an executable named `zoom`, as the Linux package installs it, so that the
// backend identifies it by its binary the way it identifies Zoom. It shows
// an X window titled "Zoom Meeting" whose WM_CLASS is Zoom's, holds the
// microphone open (a recording stream on the default source) until it is
// ended (SIGTERM). Closing its window (WM_DELETE_WINDOW) destroys the window
// and keeps the microphone, as Zoom may keep capturing after its meeting
// window went: only the window then tells that the meeting ended. Prints
// "ready <window id>" once the window is viewable and the recording runs,
// and "closed" once the window is destroyed.
//
//   zoom [--title TEXT]
//
// One thread: the X connection's descriptor is watched by the libpulse
// mainloop.
#include <pulse/mainloop.h>
#include <pulse/mainloop-signal.h>
#include <pulse/stream.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drop_recorded.hpp"

namespace {

using dirudo::testing::drop_recorded;

struct App {
  pa_mainloop* mainloop = nullptr;
  pa_mainloop_api* api = nullptr;
  xcb_connection_t* x = nullptr;
  xcb_window_t window = 0;
  xcb_atom_t wm_protocols = 0;
  xcb_atom_t wm_delete_window = 0;
  bool exposed = false;
  bool recording = false;
  bool announced = false;
};

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return a;
}

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8,
                      static_cast<std::uint32_t>(text.size()), text.data());
}

void announce_when_ready(App& app) {
  if (app.announced || !app.exposed || !app.recording) return;
  app.announced = true;
  std::printf("ready %u\n", app.window);
  std::fflush(stdout);
}

void open_window(App& app, const std::string& title) {
  xcb_connection_t* c = app.x;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  app.window = xcb_generate_id(c);
  // Large enough to count as a meeting window (the rules ignore small ones).
  const std::uint32_t values[] = {0x1e1e1e, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, app.window, screen->root, 0, 0, 800, 600, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  set_text(c, app.window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
  set_text(c, app.window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), title);
  // Zoom's client sets instance and class "zoom".
  const char wm_class[] = "zoom\0zoom";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, app.window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      sizeof wm_class, wm_class);
  const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, app.window, atom(c, "_NET_WM_PID"),
                      XCB_ATOM_CARDINAL, 32, 1, &pid);
  app.wm_protocols = atom(c, "WM_PROTOCOLS");
  app.wm_delete_window = atom(c, "WM_DELETE_WINDOW");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, app.window, app.wm_protocols, XCB_ATOM_ATOM, 32, 1,
                      &app.wm_delete_window);
  xcb_map_window(c, app.window);
  xcb_flush(c);
}

// Everything the X server sent; a lost server ends the program.
void x_readable(pa_mainloop_api* api, pa_io_event*, int, pa_io_event_flags_t, void* userdata) {
  auto& app = *static_cast<App*>(userdata);
  while (xcb_generic_event_t* e = xcb_poll_for_event(app.x)) {
    const auto type = e->response_type & 0x7f;
    if (type == XCB_EXPOSE) {
      app.exposed = true;
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
      if (m->type == app.wm_protocols && m->data.data32[0] == app.wm_delete_window) {
        xcb_destroy_window(app.x, app.window);
        xcb_flush(app.x);
      }
    } else if (type == XCB_DESTROY_NOTIFY) {
      std::printf("closed\n");
      std::fflush(stdout);
    }
    std::free(e);
  }
  if (xcb_connection_has_error(app.x)) api->quit(api, 0);
  announce_when_ready(app);
}

void stream_state(pa_stream* s, void* userdata) {
  auto& app = *static_cast<App*>(userdata);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      app.recording = true;
      announce_when_ready(app);
      break;
    case PA_STREAM_FAILED:
      std::fprintf(stderr, "zoom stand-in: the microphone stream failed\n");
      app.api->quit(app.api, 1);
      break;
    default:
      break;
  }
}

void context_state(pa_context* c, void* userdata) {
  auto& app = *static_cast<App*>(userdata);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
      pa_stream* s = pa_stream_new(c, "Zoom microphone", &spec, nullptr);
      pa_stream_set_state_callback(s, stream_state, &app);
      pa_stream_set_read_callback(s, drop_recorded, nullptr);
      pa_stream_connect_record(s, nullptr, nullptr, PA_STREAM_NOFLAGS);
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      app.api->quit(app.api, 1);
      break;
    default:
      break;
  }
}

void quit_on_signal(pa_mainloop_api* api, pa_signal_event*, int, void*) { api->quit(api, 0); }

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Zoom Meeting";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") == 0 && i + 1 < argc) title = argv[++i];
  }
  App app;
  app.x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(app.x)) {
    std::fprintf(stderr, "zoom stand-in: cannot open the display\n");
    return 1;
  }
  app.mainloop = pa_mainloop_new();
  app.api = pa_mainloop_get_api(app.mainloop);
  pa_signal_init(app.api);
  pa_signal_new(SIGTERM, quit_on_signal, nullptr);
  pa_signal_new(SIGINT, quit_on_signal, nullptr);
  open_window(app, title);
  app.api->io_new(app.api, xcb_get_file_descriptor(app.x), PA_IO_EVENT_INPUT, x_readable, &app);

  pa_context* c = pa_context_new(app.api, "ZOOM VoiceEngine");
  pa_context_set_state_callback(c, context_state, &app);
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "zoom stand-in: no sound server\n");
    return 1;
  }
  // Events that arrived while the window was made are already queued.
  x_readable(app.api, nullptr, -1, PA_IO_EVENT_INPUT, &app);
  int result = 0;
  pa_mainloop_run(app.mainloop, &result);
  pa_context_disconnect(c);
  pa_context_unref(c);
  pa_signal_done();
  pa_mainloop_free(app.mainloop);
  xcb_disconnect(app.x);
  return result;
}
