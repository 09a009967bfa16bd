// The recording's hot paths: the microphone block on each device buffer, and
// finishing a one-hour recording (mixing and writing the three files).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "recording/mic_conversion.hpp"
#include "recording/mix.hpp"
#include "recording/pcm.hpp"
#include "recording/wav_writer.hpp"

namespace {

namespace fs = std::filesystem;

// One 4096-frame stereo buffer per iteration, the engine's tap size; the
// queue is drained as the collector would.
void BM_MicBlock(benchmark::State& state) {
  const auto device_rate = static_cast<std::uint32_t>(state.range(0));
  constexpr std::uint32_t kFrames = 4096;
  std::vector<float> left(kFrames), right(kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) {
    left[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
    right[i] = static_cast<float>(i % 77) / 77.0f;
  }
  const float* channels[] = {left.data(), right.data()};
  auto [tx, rx] = dirudo::support::make_channel<dirudo::PcmChunk>(dirudo::kChunkQueueCapacity);
  dirudo::MicChunker chunker(16000, 200, device_rate, 2);
  std::size_t samples_out = 0;
  for (auto _ : state) {
    chunker.on_buffer(channels, kFrames, tx);
    while (auto chunk = rx.try_recv()) samples_out += chunk->size();
  }
  benchmark::DoNotOptimize(samples_out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_MicBlock)->ArgName("device_rate")->Arg(48000)->Arg(16000);

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;  // KiB on Linux
}

// What the writer does once both tracks are in: mix the two one-hour tracks
// at 16000 Hz, then write others, self and mixed.
void BM_FinishOneHourRecording(benchmark::State& state) {
  constexpr std::uint32_t kRate = 16000;
  constexpr std::size_t kSamples = std::size_t{kRate} * 3600;
  std::vector<std::int16_t> others(kSamples), self(kSamples - 12345);
  for (std::size_t i = 0; i < others.size(); ++i) others[i] = static_cast<std::int16_t>(i * 31);
  for (std::size_t i = 0; i < self.size(); ++i) self[i] = static_cast<std::int16_t>(i * 17);

  std::string pattern = (fs::temp_directory_path() / "dirudo-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const fs::path dir = pattern;
  const long rss_before = peak_rss_kib();
  bool ok = true;
  for (auto _ : state) {
    const std::vector<std::int16_t> mixed = dirudo::mix_tracks(others, self);
    ok &= !dirudo::write_wav(dir / "1-meeting-others.wav", others, kRate);
    ok &= !dirudo::write_wav(dir / "1-meeting-self.wav", self, kRate);
    ok &= !dirudo::write_wav(dir / "1-meeting.wav", mixed, kRate);
    state.PauseTiming();
    for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  if (!ok) state.SkipWithError("a write failed");
  // The process's high-water mark: the two tracks plus the mixed one.
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["rss_rise_MiB"] = static_cast<double>(peak_rss_kib() - rss_before) / 1024.0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(2 * (others.size() + self.size() + kSamples)));
}
BENCHMARK(BM_FinishOneHourRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The two halves of the finish on their own.
void BM_MixTracksOneHour(benchmark::State& state) {
  const std::vector<std::int16_t> others(std::size_t{16000} * 3600, 1000);
  const std::vector<std::int16_t> self(std::size_t{16000} * 3600, -3000);
  for (auto _ : state) benchmark::DoNotOptimize(dirudo::mix_tracks(others, self));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * others.size()));
}
BENCHMARK(BM_MixTracksOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WriteWavOneHour(benchmark::State& state) {
  const std::vector<std::int16_t> track(std::size_t{16000} * 3600, 1234);
  std::string pattern = (fs::temp_directory_path() / "dirudo-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const fs::path dir = pattern;
  bool ok = true;
  for (auto _ : state) {
    ok &= !dirudo::write_wav(dir / "track.wav", track, 16000);
    state.PauseTiming();
    fs::remove(dir / "track.wav");
    state.ResumeTiming();
  }
  fs::remove_all(dir);
  if (!ok) state.SkipWithError("a write failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * track.size()));
}
BENCHMARK(BM_WriteWavOneHour)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
