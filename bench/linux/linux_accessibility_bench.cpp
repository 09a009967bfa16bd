// One participant scan over AT-SPI, on an X desktop the benchmark starts
// itself: of the GTK participants app (4 tiles, 10 elements) and of a
// Chromium page with 24 ARIA menu-item tiles in a grid. Every read is a
// D-Bus round trip into the app, handed over to the AT-SPI worker thread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "child_process.hpp"
#include "fixture_files.hpp"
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
  std::size_t found = 0;
  for (auto _ : state) {
    found = dirudo::speakers::scan_participants(bench_platform(), pid).size();
    benchmark::DoNotOptimize(found);
  }
  if (found != expected) state.SkipWithError("a scan found another number of participants");
  state.counters["participants"] = static_cast<double>(found);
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
  const std::string directory = dirudo::testing::make_directory("bench-chromium");
  std::string page = "<!doctype html><html><body style='margin:0'>";
  for (int i = 0; i < 24; ++i) {
    page += "<div role='menuitem' aria-label='Person " + std::to_string(i) +
            ", muted' style='position:absolute;width:150px;height:90px;left:" +
            std::to_string(10 + (i % 6) * 160) + "px;top:" + std::to_string(10 + (i / 6) * 100) +
            "px'><span>" + std::to_string(i) + "</span></div>";
  }
  page += "</body></html>";
  dirudo::testing::write_file(directory + "/page.html", page);
  auto environment = desktop.client_environment();
  environment["ACCESSIBILITY_ENABLED"] = "1";
  ChildProcess browser = ChildProcess::start(
      {"chromium", "--no-sandbox", "--user-data-dir=" + directory + "/profile", "--no-first-run",
       "--force-renderer-accessibility", "--window-size=1100,600",
       "file://" + directory + "/page.html"},
      environment, directory + "/chromium.log");
  if (wait_for_participants(browser.pid(), 24)) {
    scan(state, browser.pid(), 24);
  } else {
    state.SkipWithError("Chromium's tiles never became readable");
  }
  browser.stop();
  dirudo::testing::end_adopted_processes();
  dirudo::testing::remove_directory(directory);
}
BENCHMARK(BM_AtspiScanChromiumPage)->Unit(benchmark::kMillisecond);

}  // namespace
