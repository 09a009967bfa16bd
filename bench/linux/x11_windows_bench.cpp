// The linux backend's windows against an X desktop the benchmark starts
// itself (Xvfb, no window manager): one read of the window list from the
// mirror with 50 windows, and one image of a 1920x1080 window (run it with
// BM_SpeakersMemcpyFrame, the plain copy of a frame of that size): drawn:1
// after the window drew (the server writes a new image), drawn:0 of a
// window that has not drawn since (its last image again).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11/window_list.hpp"
#include "x_desktop.hpp"

namespace {

using dirudo::platform::WindowListOption;
using dirudo::platform::linux_backend::LinuxWindows;
using dirudo::testing::XDesktop;
using dirudo::testing::XDesktopOptions;

XDesktop& desktop() {
  static XDesktop d(XDesktopOptions{.window_manager = false, .session_bus = false});
  return d;
}

// Opens `count` mapped windows of `width`x`height` on its own connection,
// each with a title and a class, and keeps them while it lives.
struct Windows {
  Windows(int count, std::uint16_t width, std::uint16_t height) {
    c = xcb_connect(desktop().display().c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    for (int i = 0; i < count; ++i) {
      const xcb_window_t w = xcb_generate_id(c);
      const std::uint32_t background = 0x336699u + static_cast<std::uint32_t>(i);
      xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(i * 7),
                        static_cast<std::int16_t>(i * 5), width, height, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                        &background);
      const std::string title = "Window " + std::to_string(i) + " \xe2\x80\x94 bench";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                          static_cast<std::uint32_t>(title.size()), title.data());
      const char wm_class[] = "bench\0Bench";
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                          sizeof wm_class, wm_class);
      xcb_map_window(c, w);
      ids.push_back(w);
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  ~Windows() { xcb_disconnect(c); }

  // Fills a corner of window `i` with a colour of its own and waits until
  // the server has.
  void draw(std::size_t i) {
    if (gc == 0) {
      gc = xcb_generate_id(c);
      xcb_create_gc(c, gc, ids[i], 0, nullptr);
    }
    const std::uint32_t colour = ++colours;
    xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t corner{0, 0, 8, 8};
    xcb_poly_fill_rectangle(c, ids[i], gc, 1, &corner);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }

  xcb_connection_t* c;
  std::vector<xcb_window_t> ids;
  xcb_gcontext_t gc = 0;
  std::uint32_t colours = 0;
};

void BM_X11WindowListFromMirror(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Windows windows(count, 200, 150);
  LinuxWindows linux_windows(desktop().display());
  for (int i = 0; i < 500; ++i) {
    const auto list = linux_windows.copy_window_list(WindowListOption::All);
    if (list && static_cast<int>(list->size()) >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto _ : state) {
    auto list = linux_windows.copy_window_list(WindowListOption::OnScreenOnly);
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_X11WindowListFromMirror)->Arg(50)->Unit(benchmark::kMicrosecond);

void BM_X11CaptureWindow1920x1080(benchmark::State& state) {
  // Two windows taken in turn: a capture of the window just captured would
  // get that capture's pixels again.
  Windows windows(2, 1920, 1080);
  LinuxWindows linux_windows(desktop().display());
  std::vector<std::uint8_t> rgba(1920u * 1080u * 4u);
  const bool drawn = state.range(0) != 0;
  std::size_t next = 0;
  for (auto _ : state) {
    if (drawn) {
      state.PauseTiming();
      windows.draw(next);
      state.ResumeTiming();
    }
    const auto number = static_cast<std::int32_t>(windows.ids[next]);
    next ^= 1;
    auto image = linux_windows.capture_window_image(number);
    if (!image || !image->draw_rgba(rgba)) {
      state.SkipWithError("no image");
      break;
    }
    benchmark::DoNotOptimize(rgba.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(rgba.size()));
}
BENCHMARK(BM_X11CaptureWindow1920x1080)->ArgName("drawn")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
