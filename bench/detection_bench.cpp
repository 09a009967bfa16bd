// One detection pass over a busy desktop: 200 audio process objects and 300
// windows. A Teams on its pre-join screen and a Chrome showing Google Meet
// both capture input, so the meeting-window query and the browser query (with
// its second walk of the process list) both run before the answer.
//
// BM_DetectionPassLogicOnly tells the pass's own work from the platform reads:
// it replays, alone, the very reads one pass makes and subtracts their time,
// and it counts the allocations the logic makes on top of the reads'.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "detection/detector.hpp"
#include "helpers/fake_desktop.hpp"

// Every allocation of the benchmark program is counted, so that a benchmark
// can tell how many its subject made.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}  // namespace

// The replacements pair malloc with free, which GCC cannot see through.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using dirudo::platform::Field;
using dirudo::platform::RawWindow;
using dirudo::testing::FakeDesktop;
using dirudo::testing::make_window;

constexpr std::int32_t kTeamsPid = 9100;
constexpr std::int32_t kChromePid = 9200;
constexpr std::int32_t kChromeHelperPid = 9201;

void fill_processes(FakeDesktop& desktop) {
  const char* const system_bundles[] = {
      "com.apple.coreaudiod",   "com.apple.Music",        "com.apple.Siri",
      "com.apple.dictation",    "com.spotify.client",     "com.apple.systemsoundserver",
      "com.apple.WebKit.GPU",   "com.apple.CoreSpeech",   "com.apple.avconferenced",
      "com.apple.Notes",
  };
  for (int i = 0; i < 200; ++i) {
    const std::int32_t pid = 1000 + i;
    switch (i) {
      case 20: desktop.audio.add({"com.tinyspeck.slackmacgap", 0, pid}); break;
      case 45: desktop.audio.add({"com.hnc.Discord", 0, pid}); break;
      case 90: desktop.audio.add({"com.microsoft.teams2", 1, kTeamsPid}); break;
      case 120: desktop.audio.add({"com.google.Chrome.helper", 1, kChromeHelperPid}); break;
      case 170: desktop.audio.add({"com.google.chrome", 1, kChromePid}); break;
      case 185: desktop.audio.add({"us.zoom.xos", 1, 9300}); break;
      default:
        // Some system processes capture input too (dictation, voice control).
        desktop.audio.add({system_bundles[i % 10], i % 17 == 0 ? 1u : 0u, pid});
    }
  }
}

void fill_windows(FakeDesktop& desktop) {
  const char* const owners[] = {"Finder", "Mail", "Xcode", "Terminal", "Notes",
                                "Slack",  "Calendar", "Preview", "Music", "Discord"};
  std::vector<RawWindow> windows;
  for (int i = 0; i < 300; ++i) {
    const std::int32_t number = 100 + i;
    RawWindow w;
    if (i == 150) {
      w = make_window("Microsoft Teams", "Joining meeting", 1280, 800, number, kTeamsPid);
    } else if (i % 60 == 7) {
      w = make_window("Microsoft Teams", "Chat | Microsoft Teams", 900, 600, number, kTeamsPid);
    } else if (i == 240) {
      w = make_window("Google Chrome", "Weekly sync - Google Meet", 1440, 900, number,
                      kChromeHelperPid);
    } else if (i % 25 == 3) {
      // Chrome windows of a process that does not capture input.
      w = make_window("Google Chrome", "Inbox (3) - Gmail", 1200, 800, number, 1003);
    } else {
      w = make_window(owners[i % 10], "Document " + std::to_string(i), 400 + i, 300 + i,
                      number, 1000 + i % 200);
    }
    if (i % 13 == 0) w.layer = Field<std::int32_t>::ok(25);  // menu bar, dock, status items
    if (i % 11 == 0) w.name = Field<std::string>::missing();
    windows.push_back(std::move(w));
  }
  desktop.window_list.set(std::move(windows));
}

void BM_DetectMeetingBusyDesktop(benchmark::State& state) {
  FakeDesktop desktop;
  fill_processes(desktop);
  fill_windows(desktop);
  if (dirudo::detect_meeting(desktop).app != "Google Meet") {
    state.SkipWithError("the desktop does not show the expected meeting");
    return;
  }
  for (auto _ : state) {
    dirudo::Detection d = dirudo::detect_meeting(desktop);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DetectMeetingBusyDesktop);

namespace platform = dirudo::platform;

// One platform read as the pass made it.
struct ProcessListRead {};
struct BundleIdRead { platform::AudioObjectId id; };
struct RunningInputRead { platform::AudioObjectId id; };
struct PidRead { platform::AudioObjectId id; };
struct WindowListRead { platform::WindowListOption option; };
using Read = std::variant<ProcessListRead, BundleIdRead, RunningInputRead, PidRead, WindowListRead>;

// Passes every read on to the desktop and notes it down.
class RecordingDesktop final : public platform::Platform,
                               platform::AudioProcesses,
                               platform::Windows {
 public:
  explicit RecordingDesktop(FakeDesktop& desktop) : desktop_(desktop) {}
  std::vector<Read> reads;

  const char* backend_name() const override { return "recording"; }
  platform::AudioProcesses& audio_processes() override { return *this; }
  platform::Windows& windows() override { return *this; }
  platform::Accessibility& accessibility() override { return desktop_.accessibility(); }
  platform::Permissions& permissions() override { return desktop_.permissions(); }
  platform::SystemAudio& system_audio() override { return desktop_.system_audio(); }
  platform::Microphone& microphone() override { return desktop_.microphone(); }
  platform::Time& time() override { return desktop_.time(); }

  std::vector<platform::AudioObjectId> read_process_object_list() override {
    reads.emplace_back(ProcessListRead{});
    return desktop_.audio.read_process_object_list();
  }
  std::optional<std::string> read_bundle_id(platform::AudioObjectId id) override {
    reads.emplace_back(BundleIdRead{id});
    return desktop_.audio.read_bundle_id(id);
  }
  std::uint32_t read_is_running_input(platform::AudioObjectId id) override {
    reads.emplace_back(RunningInputRead{id});
    return desktop_.audio.read_is_running_input(id);
  }
  std::int32_t read_pid(platform::AudioObjectId id) override {
    reads.emplace_back(PidRead{id});
    return desktop_.audio.read_pid(id);
  }
  std::optional<std::vector<platform::RawWindow>> copy_window_list(
      platform::WindowListOption option) override {
    reads.emplace_back(WindowListRead{option});
    return desktop_.window_list.copy_window_list(option);
  }
  std::unique_ptr<platform::WindowImage> capture_window_image(std::int32_t number) override {
    return desktop_.window_list.capture_window_image(number);
  }

 private:
  FakeDesktop& desktop_;
};

// Makes the reads again, through the same interfaces, and drops the answers.
void replay(platform::Platform& desktop, const std::vector<Read>& reads) {
  platform::AudioProcesses& audio = desktop.audio_processes();
  platform::Windows& windows = desktop.windows();
  for (const Read& read : reads) {
    if (std::holds_alternative<ProcessListRead>(read)) {
      auto answer = audio.read_process_object_list();
      benchmark::DoNotOptimize(answer);
    } else if (const auto* r = std::get_if<BundleIdRead>(&read)) {
      auto answer = audio.read_bundle_id(r->id);
      benchmark::DoNotOptimize(answer);
    } else if (const auto* r = std::get_if<RunningInputRead>(&read)) {
      benchmark::DoNotOptimize(audio.read_is_running_input(r->id));
    } else if (const auto* r = std::get_if<PidRead>(&read)) {
      benchmark::DoNotOptimize(audio.read_pid(r->id));
    } else if (const auto* r = std::get_if<WindowListRead>(&read)) {
      auto answer = windows.copy_window_list(r->option);
      benchmark::DoNotOptimize(answer);
    }
  }
}

struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<ThreadCpuClock, duration>;
  static time_point now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  }
};

// The pass and its reads alone, in turns; the counters are per pass:
// pass_us, reads_us, logic_us (their difference) and logic_allocs (the
// allocations of the pass beyond those of its reads).
// Timed in CPU time of the thread: the other work on a busy machine does not
// count.
void BM_DetectionPassLogicOnly(benchmark::State& state) {
  using Clock = ThreadCpuClock;
  FakeDesktop desktop;
  fill_processes(desktop);
  fill_windows(desktop);
  RecordingDesktop recorder(desktop);
  if (dirudo::detect_meeting(recorder).app != "Google Meet") {
    state.SkipWithError("the desktop does not show the expected meeting");
    return;
  }
  const std::vector<Read> reads = recorder.reads;
  Clock::duration pass_time{}, reads_time{};
  std::uint64_t pass_allocs = 0, reads_allocs = 0;
  for (auto _ : state) {
    std::uint64_t before = g_allocations.load(std::memory_order_relaxed);
    Clock::time_point start = Clock::now();
    dirudo::Detection d = dirudo::detect_meeting(desktop);
    benchmark::DoNotOptimize(d);
    d = {};
    pass_time += Clock::now() - start;
    pass_allocs += g_allocations.load(std::memory_order_relaxed) - before;

    before = g_allocations.load(std::memory_order_relaxed);
    start = Clock::now();
    replay(desktop, reads);
    reads_time += Clock::now() - start;
    reads_allocs += g_allocations.load(std::memory_order_relaxed) - before;
  }
  const auto per_pass_us = [&](Clock::duration t) {
    return std::chrono::duration<double, std::micro>(t).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["pass_us"] = per_pass_us(pass_time);
  state.counters["reads_us"] = per_pass_us(reads_time);
  state.counters["logic_us"] = per_pass_us(pass_time - reads_time);
  state.counters["logic_allocs"] = (static_cast<double>(pass_allocs) -
                                    static_cast<double>(reads_allocs)) /
                                   static_cast<double>(state.iterations());
}
BENCHMARK(BM_DetectionPassLogicOnly);

}  // namespace
