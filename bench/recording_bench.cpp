// The recording's hot paths: the microphone block on each device buffer, and
// finishing a one-hour recording (mixing and writing the three files).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/sim_listener.hpp"
#include "platform/common/soxr_converter.hpp"
#include "recording/mic_conversion.hpp"
#include "recording/mix.hpp"
#include "recording/pcm.hpp"
#include "recording/recording_writer.hpp"
#include "recording/tap_logic.hpp"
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

// One IO cycle of the output's track as the Linux backend delivers it: 200 ms
// of mono float at 48 kHz, converted to 16 kHz and queued.
void BM_OutputCycle(benchmark::State& state) {
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint32_t kFrames = kRate / 5;
  std::vector<float> samples(kFrames);
  for (std::uint32_t i = 0; i < kFrames; ++i) samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  dirudo::platform::StreamFormat format;
  format.sample_rate = kRate;
  format.format_id = dirudo::platform::kFormatLinearPcm;
  format.format_flags = dirudo::platform::kFormatFlagIsFloat | dirudo::platform::kFormatFlagIsPacked;
  format.bytes_per_packet = format.bytes_per_frame = sizeof(float);
  format.frames_per_packet = format.channels_per_frame = 1;
  format.bits_per_channel = 32;
  dirudo::platform::StreamFormat to = format;
  to.sample_rate = 16000;
  to.format_flags = dirudo::platform::kFormatFlagIsSignedInteger | dirudo::platform::kFormatFlagIsPacked;
  to.bytes_per_packet = to.bytes_per_frame = 2;
  to.bits_per_channel = 16;
  auto [tx, rx] = dirudo::support::make_channel<dirudo::PcmChunk>(dirudo::kChunkQueueCapacity);
  auto context = dirudo::make_tap_context(std::move(tx), nullptr,
                                          dirudo::platform::make_soxr_converter(format, to), format, 16000);
  const dirudo::platform::AudioBuffer buffer{samples.data(),
                                             static_cast<std::uint32_t>(kFrames * sizeof(float)), 1};
  std::size_t samples_out = 0;
  for (auto _ : state) {
    dirudo::tap_io_cycle(*context, std::span(&buffer, 1));
    while (auto chunk = rx.try_recv()) samples_out += chunk->size();
  }
  benchmark::DoNotOptimize(samples_out);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kFrames);
}
BENCHMARK(BM_OutputCycle);

// Where the finish writes: RAM-backed when the machine has it, so that the
// figures show the writer's own cost rather than a disk's.
fs::path bench_root() {
  const fs::path shm = "/dev/shm";
  std::error_code ec;
  return fs::is_directory(shm, ec) ? shm : fs::temp_directory_path();
}

std::optional<fs::path> make_temp_dir() {
  std::string pattern = (bench_root() / "dirudo-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

void remove_files_in(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove(entry.path());
}

// One field of /proc/self/status, in bytes (the kernel gives KiB).
std::size_t status_bytes(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stoull(line.substr(prefix.size())) * 1024;
  }
  return 0;
}

// Starts a fresh high-water mark of resident memory: freed heap goes back to
// the system first, so that the rise counts every page the work touches.
// Returns the resident bytes it starts from, or 0 where the kernel cannot
// reset the mark.
std::size_t start_memory_mark() {
  ::malloc_trim(0);
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.close();
  if (!clear) return 0;
  return status_bytes("VmRSS");
}

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// The process's CPU time, user and system: steadier than the wall clock on a
// busy machine, and the finish and the anchor each keep one thread busy.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

constexpr std::uint32_t kRate = 16000;
constexpr std::size_t kOthersSamples = std::size_t{kRate} * 3600;
constexpr std::size_t kSelfSamples = kOthersSamples - 12345;
constexpr std::size_t kChunkSamples = 3200;  // the microphone's 200 ms

// A chunk starting at sample `at` of a track, `length` samples, in a
// pattern that differs per track and clips when mixed.
dirudo::PcmChunk chunk_at(std::size_t at, std::size_t length, std::size_t step) {
  dirudo::PcmChunk chunk(length);
  for (std::size_t i = 0; i < length; ++i) chunk[i] = static_cast<std::int16_t>((at + i) * step);
  return chunk;
}

struct FinishRun {
  double finish_seconds = 0;
  double finish_cpu_seconds = 0;
  std::size_t peak_rise_bytes = 0;  // 0 when it could not be measured
  bool ready = false;
};

// One whole recording through the recording writer: both queues are fed a
// one-hour track each while the collectors gather them; the clock runs from
// the end of both captures until the writer has written the three files.
FinishRun record_one_hour(const fs::path& dir) {
  auto listener = dirudo::testing::make_listener();
  std::atomic<bool> ready = false;
  listener->on([&](const dirudo::Event& e) {
    if (e.kind == dirudo::EventKind::RecordingReady) ready = true;
  });
  const std::size_t rss_start = start_memory_mark();

  auto [others_tx, others_rx] = dirudo::support::make_channel<dirudo::PcmChunk>(
      dirudo::kChunkQueueCapacity);
  auto [self_tx, self_rx] =
      dirudo::support::make_channel<dirudo::PcmChunk>(dirudo::kChunkQueueCapacity);
  std::thread writer([job = dirudo::RecordingJob{std::move(others_rx), std::move(self_rx), "Zoom",
                                                 dirudo::reserve_recording_paths(dir, 1),
                                                 listener, kRate}]() mutable {
    dirudo::run_recording_writer(std::move(job));
  });
  for (std::size_t at = 0; at < kOthersSamples; at += kChunkSamples) {
    (void)others_tx.send(chunk_at(at, std::min(kChunkSamples, kOthersSamples - at), 31));
    if (at < kSelfSamples) {
      (void)self_tx.send(chunk_at(at, std::min(kChunkSamples, kSelfSamples - at), 17));
    }
  }
  const auto ended = Clock::now();
  const double cpu_at_end = cpu_seconds();
  others_tx.release();
  self_tx.release();
  writer.join();
  FinishRun run;
  run.finish_seconds = seconds_between(ended, Clock::now());
  run.finish_cpu_seconds = cpu_seconds() - cpu_at_end;
  run.ready = ready;
  if (rss_start != 0) run.peak_rise_bytes = status_bytes("VmHWM") - rss_start;
  return run;
}

// The anchor: the same number of bytes, as three files of the same sizes in
// the same directory, written with plain write() calls of 1 MiB from memory.
struct RawRun {
  double seconds = -1;
  double cpu_seconds = 0;
};

RawRun raw_write(const fs::path& dir, const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kCall = std::size_t{1} << 20;
  const std::size_t sizes[] = {dirudo::kWavHeaderBytes + 2 * kOthersSamples,
                               dirudo::kWavHeaderBytes + 2 * kSelfSamples,
                               dirudo::kWavHeaderBytes + 2 * kOthersSamples};
  const char* names[] = {"raw-others", "raw-self", "raw-mixed"};
  const auto start = Clock::now();
  const double cpu_start = cpu_seconds();
  for (int f = 0; f < 3; ++f) {
    const int fd = ::open((dir / names[f]).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return {};
    for (std::size_t done = 0; done < sizes[f];) {
      const ssize_t n = ::write(fd, bytes.data() + done, std::min(kCall, sizes[f] - done));
      if (n <= 0) {
        ::close(fd);
        return {};
      }
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  return {seconds_between(start, Clock::now()), cpu_seconds() - cpu_start};
}

// Finishing a one-hour recording at 16000 Hz (the collectors' hand-over,
// the mix and the three files), against the raw write of the same bytes in
// the same run; and the recording's peak memory against one track's bytes.
// Each figure is the median of three rounds.
void BM_FinishOneHourRecording(benchmark::State& state) {
  const auto dir = make_temp_dir();
  if (!dir) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const std::vector<std::uint8_t> raw_bytes(dirudo::kWavHeaderBytes + 2 * kOthersSamples, 0x5a);
  // The kernel copies from pages it has never copied from several times
  // slower on some VMs; one untimed write first, so that every round's
  // anchor copies from memory in the same state rather than the first
  // round's alone paying for it.
  bool ok = raw_write(*dir, raw_bytes).seconds > 0;
  remove_files_in(*dir);
  std::vector<double> finish, raw, finish_cpu, raw_cpu, peak;
  for (auto _ : state) {
    const FinishRun run = record_one_hour(*dir);
    ok &= run.ready;
    finish.push_back(run.finish_seconds);
    finish_cpu.push_back(run.finish_cpu_seconds);
    peak.push_back(static_cast<double>(run.peak_rise_bytes));
    remove_files_in(*dir);
    const RawRun anchor = raw_write(*dir, raw_bytes);
    ok &= anchor.seconds > 0;
    raw.push_back(anchor.seconds);
    raw_cpu.push_back(anchor.cpu_seconds);
    remove_files_in(*dir);
    state.SetIterationTime(run.finish_seconds);
  }
  fs::remove_all(*dir);
  if (!ok) {
    state.SkipWithError("a write failed");
    return;
  }
  constexpr double kTrackBytes = 2.0 * kOthersSamples;
  state.counters["finish_ms"] = median_of(finish) * 1e3;
  state.counters["raw_write_ms"] = median_of(raw) * 1e3;
  state.counters["finish_vs_raw"] = median_of(finish) / median_of(raw);
  state.counters["finish_cpu_vs_raw_cpu"] = median_of(finish_cpu) / median_of(raw_cpu);
  // The rise of resident memory over the whole recording, collecting included.
  state.counters["peak_vs_track"] = median_of(peak) / kTrackBytes;
}
BENCHMARK(BM_FinishOneHourRecording)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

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
  const auto made = make_temp_dir();
  if (!made) {
    state.SkipWithError("cannot create a temporary directory");
    return;
  }
  const fs::path dir = *made;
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
