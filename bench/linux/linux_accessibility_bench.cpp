// One participant scan over AT-SPI, on an X desktop the benchmark starts
// itself: of the GTK participants app (4 tiles, 10 elements) and of the
// demo's call page in Chromium with 3 tiles. Every read is a
// D-Bus round trip into the app, handed over to the AT-SPI worker thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "fixture_files.hpp"
#include "meeting_browser.hpp"
#include "platform/linux/accessibility/accessibility_service.hpp"
#include "platform/linux/linux_platform.hpp"
#include "speakers/participants.hpp"
#include "x_desktop.hpp"

namespace {

using dirudo::testing::ChildProcess;
using dirudo::testing::XDesktop;

// One desktop for the whole program, exported before libatspi first
// connects (once per process).
XDesktop& bench_desktop() {
  static const std::unique_ptr<XDesktop> desktop = [] {
    auto d = std::make_unique<XDesktop>();
    d->export_to_this_process();
    return d;
  }();
  return *desktop;
}

dirudo::platform::Platform& bench_platform() {
  static const auto platform = dirudo::platform::linux_backend::make_linux_platform();
  return *platform;
}

// Waits (at most 40 s) until a scan of `pid` finds `count` participants.
bool wait_for_participants(pid_t pid, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  std::size_t found = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    found = dirudo::speakers::scan_participants(bench_platform(), pid).size();
    if (found == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::fprintf(stderr, "waited for %zu participants of %d, found %zu\n", count, int(pid), found);
  return false;
}

void scan(benchmark::State& state, pid_t pid, std::size_t expected) {
  auto& accessibility =
      dynamic_cast<dirudo::platform::linux_backend::LinuxAccessibility&>(bench_platform().accessibility());
  const auto before = accessibility.call_counts();
  std::size_t found = 0;
  for (auto _ : state) {
    found = dirudo::speakers::scan_participants(bench_platform(), pid).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != expected) state.SkipWithError("a scan found another number of participants");
  state.counters["participants"] = static_cast<double>(found);
  // Each call is a D-Bus round trip into the app: what a scan costs.
  state.counters["calls_per_scan"] = benchmark::Counter(
      static_cast<double>(accessibility.call_counts().made - before.made),
      benchmark::Counter::kAvgIterations);
}

void BM_AtspiScanGtkApp(benchmark::State& state) {
  XDesktop& desktop = bench_desktop();
  ChildProcess app = ChildProcess::start({"/usr/bin/python3", DIRUDO_PARTICIPANTS_APP},
                                         desktop.client_environment());
  if (!app.wait_for_line("ready", std::chrono::seconds(30)) ||
      !wait_for_participants(app.pid(), 3)) {
    state.SkipWithError("the GTK participants app did not become readable");
    return;
  }
  scan(state, app.pid(), 3);
}
BENCHMARK(BM_AtspiScanGtkApp)->Unit(benchmark::kMillisecond);

void BM_AtspiScanChromiumPage(benchmark::State& state) {
  XDesktop& desktop = bench_desktop();
  const auto tiles = static_cast<std::size_t>(state.range(0));
  // The demo's call page (the one the end-to-end tests use), opened the way
  // the demo opens it, with this many tiles.
  dirudo::testing::MeetingPageOptions options;
  options.participants.clear();
  for (std::size_t i = 0; i < tiles; ++i) options.participants.push_back("Person " + std::to_string(i));
  try {
    dirudo::testing::SoundServer sound(dirudo::testing::SoundServerKind::PulseAudio);
    dirudo::testing::MeetingBrowser browser(desktop, sound, options);
    browser.wait_for_window();
    if (wait_for_participants(browser.browser_pid(), tiles)) {
      scan(state, browser.browser_pid(), tiles);
    } else {
      state.SkipWithError("Chromium's tiles never became readable");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
  // The accessibility bus stays (the sound server's end keeps it too): a
  // browser started after it ended would start a new bus, which this
  // process's libatspi, connected once, never sees.
  dirudo::testing::end_adopted_processes_but_accessibility_bus();
}
// One browser a run, and a fixed count so that the function runs once.
BENCHMARK(BM_AtspiScanChromiumPage)->Arg(3)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
