// One detection pass of the linux backend against a real PulseAudio server
// (started by the benchmark itself) with 10 and 100 streams on it: 10 apps,
// each with a tenth of the streams. Most are apps the identity table does
// not know; a Slack only plays; the Zoom stand-in, which captures the
// microphone, came last, so the pass walks every process before its answer.
// Side by side with BM_DetectMeetingBusyDesktop (the same pass over a
// scripted desktop of 200 processes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "detection/detector.hpp"
#include "platform/linux/audio/audio_mirror.hpp"
#include "platform/linux/linux_platform.hpp"
#include "test_desktop.hpp"

namespace {

using dirudo::testing::ChildProcess;
using dirudo::testing::SoundServer;
using dirudo::testing::SoundServerKind;
using namespace dirudo::platform::linux_backend;

constexpr int kApps = 10;

void BM_LinuxDetectionPass(benchmark::State& state) {
  static SoundServer server(SoundServerKind::PulseAudio);
  const int streams_per_app = static_cast<int>(state.range(0)) / kApps;
  const std::string streams = "--streams=" + std::to_string(streams_per_app);
  std::vector<ChildProcess> apps;
  auto environment = server.client_environment();
  for (int i = 0; i < kApps; ++i) {
    std::vector<std::string> argv{dirudo::testing::stream_program(), streams};
    if (i == kApps - 1) {
      environment["PULSE_PROP"] = "application.process.binary=zoom";
      argv.push_back("--record");
    } else if (i == 4) {
      environment["PULSE_PROP"] = "application.process.binary=slack";
      argv.push_back("--play");
    } else {
      environment["PULSE_PROP"] = "application.process.binary=recorder" + std::to_string(i);
      argv.push_back(i % 2 == 0 ? "--record" : "--play");
    }
    apps.push_back(ChildProcess::start(argv, environment));
    if (!apps.back().wait_for_line("ready", std::chrono::seconds(30))) {
      state.SkipWithError("an app's streams did not get ready");
      return;
    }
  }

  PulseConnection::Options options;
  options.server = server.address();
  auto connection = std::make_shared<PulseConnection>(options);
  auto mirror = std::make_shared<AudioMirror>(connection);
  auto platform = make_linux_platform(mirror);
  mirror->start();
  const bool found = dirudo::testing::eventually([&] {
    const auto snapshot = mirror->snapshot();
    return snapshot->recordings.size() + snapshot->playbacks.size() >=
               static_cast<std::size_t>(state.range(0)) &&
           dirudo::detect_meeting(*platform).pid == static_cast<std::uint32_t>(apps.back().pid());
  });
  if (!found) {
    std::fprintf(stderr, "seen: %s\n",
                 dirudo::testing::describe(dirudo::testing::read_processes(platform->audio_processes())).c_str());
    state.SkipWithError("the server does not show the expected meeting");
    return;
  }
  for (auto _ : state) {
    dirudo::Detection d = dirudo::detect_meeting(*platform);
    benchmark::DoNotOptimize(d);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["streams"] = static_cast<double>(mirror->snapshot()->recordings.size() +
                                                  mirror->snapshot()->playbacks.size());
}
BENCHMARK(BM_LinuxDetectionPass)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
