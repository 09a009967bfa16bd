// The pixel work of one speaker pass, next to a plain memcpy of a frame of
// the same size in the same run: frame_motion alone, and one whole
// judge_speakers pass (the image's rows, the motion check, nine participant
// tiles) on 1920x1080 and 2880x1800 frames.
//
// Three kinds of frame pairs, alternated from pass to pass:
//   static: the same picture again (nothing changed since the previous pass);
//   video:  one 640x360 camera tile shows a new picture (skin and colour
//           changes: motion, found within the first changed rows);
//   noise:  every pixel differs a little and none is vivid, so the whole
//           frame is counted without finding motion (the worst case).
// The pass runs on images that hand out their rows in place (draw:0, the
// X11 backend's usual case) and on images that draw only whole (draw:1, a
// memcpy of the frame first).
//
// Each motion and pass benchmark reports its time as ratios to anchors
// measured on the same frames just before it, in thread CPU time (the
// machine may be busy with other work): x_memcpy, one memcpy of the frame,
// and x_opencv, OpenCV's absdiff + threshold + countNonZero of the frame
// against the previous one, where the build found OpenCV.
#include <benchmark/benchmark.h>

#include <algorithm>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <vector>

#if DIRUDO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include "helpers/fake_desktop.hpp"
#include "speakers/frame_analysis.hpp"

namespace {

using dirudo::speakers::CaptureWindow;
using dirudo::speakers::Participant;
using dirudo::speakers::RgbaFrame;

enum Pattern : std::int64_t { kStatic = 0, kVideo = 1, kNoise = 2 };

void put(std::vector<std::uint8_t>& px, std::uint32_t width, std::uint32_t x, std::uint32_t y,
         std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::uint8_t* p = &px[(std::size_t{y} * width + x) * 4];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  p[3] = 255;
}

// A meeting window: dark background, a 3x3 grid of grey tiles, one of them
// with a vivid ring (the speaker), and a camera picture in the centre tile.
// `variant` changes what the pattern changes.
RgbaFrame meeting_frame(std::uint32_t width, std::uint32_t height, Pattern pattern, int variant) {
  RgbaFrame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint32_t tx = x * 3 / width, ty = y * 3 / height;
      const std::uint32_t lx = x % (width / 3), ly = y % (height / 3);
      const std::uint32_t tw = width / 3, th = height / 3;
      const auto band = [](std::uint32_t v, std::uint32_t size) {
        return (v >= 10 && v < 24) || (v + 24 >= size && v + 10 < size);
      };
      const bool ring = tx == 0 && ty == 0 && (band(lx, tw) || band(ly, th));
      std::uint8_t v = (lx < 8 || ly < 8) ? 24 : 70;  // gaps between tiles
      if (pattern == kNoise) v = static_cast<std::uint8_t>(v + ((x * 7 + y * 13 + variant) % 5));
      if (ring) {
        put(f.pixels, width, x, y, 40, 90, 230);
      } else {
        put(f.pixels, width, x, y, v, v, v);
      }
    }
  }
  if (pattern == kVideo) {
    // A camera picture in the centre tile: skin tones that move between passes.
    for (std::uint32_t y = height / 3 + 20; y < height / 3 + 380 && y < height; ++y) {
      for (std::uint32_t x = width / 3 + 20; x < width / 3 + 660 && x < width; ++x) {
        const auto shade = static_cast<std::uint8_t>(120 + ((x + y * 3 + variant * 17) % 90));
        put(f.pixels, width, x, y, shade, static_cast<std::uint8_t>(shade * 3 / 4),
            static_cast<std::uint8_t>(shade / 2));
      }
    }
  }
  return f;
}

// An image of a prepared frame. In place, it hands out its rows as they
// are, as the X11 backend's images of the usual visuals do; otherwise it
// draws only whole, by copying the frame (one memcpy, what a platform draw
// costs at least), as the sim's images do.
class PreparedImage final : public dirudo::platform::WindowImage {
 public:
  PreparedImage(const RgbaFrame& frame, bool in_place) : frame_(frame), in_place_(in_place) {}
  std::uint32_t width() const override { return frame_.width; }
  std::uint32_t height() const override { return frame_.height; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    std::memcpy(out.data(), frame_.pixels.data(), out.size());
    return true;
  }
  bool draws_every_byte() const override { return true; }
  bool draws_rows() const override { return in_place_; }
  const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t,
                                  std::span<std::uint8_t>) const override {
    return frame_.pixels.data() + std::size_t{first} * frame_.width * 4;
  }

 private:
  const RgbaFrame& frame_;
  bool in_place_;
};

std::uint32_t frame_width(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(0));
}
std::uint32_t frame_height(const benchmark::State& state) {
  return static_cast<std::uint32_t>(state.range(1));
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Thread CPU seconds per call of `f`, after a call to warm the caches.
template <class F>
double seconds_per_call(F&& f) {
  constexpr int kCalls = 20;
  f();
  const double start = thread_cpu_seconds();
  for (int i = 0; i < kCalls; ++i) f();
  return (thread_cpu_seconds() - start) / kCalls;
}

#if !DIRUDO_BENCH_OPENCV
const bool kOpenCvNote = [] {
  std::fprintf(stderr, "note: built without OpenCV (libopencv-dev): no x_opencv anchor\n");
  return true;
}();
#endif

// The anchors' times on `frames`, each compared with the other.
struct Anchors {
  double memcpy_seconds = 0;
  double opencv_seconds = 0;  // 0 without OpenCV
};

Anchors measure_anchors(const RgbaFrame (&frames)[2]) {
  Anchors anchors;
  const std::size_t bytes = frames[0].pixels.size();
  std::vector<std::uint8_t> to(bytes, 0);
  anchors.memcpy_seconds = seconds_per_call([&] {
    std::memcpy(to.data(), frames[0].pixels.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  });
#if DIRUDO_BENCH_OPENCV
  const auto mat = [](const RgbaFrame& f) {
    return cv::Mat(static_cast<int>(f.height), static_cast<int>(f.width), CV_8UC4,
                   const_cast<std::uint8_t*>(f.pixels.data()));
  };
  const cv::Mat a = mat(frames[0]), b = mat(frames[1]);
  cv::Mat diff;
  int which = 0;
  anchors.opencv_seconds = seconds_per_call([&] {
    cv::absdiff(which ? a : b, which ? b : a, diff);
    cv::threshold(diff, diff, 20, 255, cv::THRESH_BINARY);
    benchmark::DoNotOptimize(cv::countNonZero(diff.reshape(1)));
    which ^= 1;
  });
#endif
  return anchors;
}

// Runs the benchmark loop `body` and reports its thread CPU time per
// iteration against the anchors.
template <class Body>
void run_with_ratios(benchmark::State& state, const RgbaFrame (&frames)[2], Body&& body) {
  const Anchors anchors = measure_anchors(frames);
  const double start = thread_cpu_seconds();
  for (auto _ : state) body();
  const double per_iteration =
      (thread_cpu_seconds() - start) / static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["x_memcpy"] = per_iteration / anchors.memcpy_seconds;
  if (anchors.opencv_seconds > 0) state.counters["x_opencv"] = per_iteration / anchors.opencv_seconds;
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * frames[0].pixels.size()));
}

void BM_SpeakersMemcpyFrame(benchmark::State& state) {
  const std::size_t bytes = std::size_t{frame_width(state)} * frame_height(state) * 4;
  std::vector<std::uint8_t> from(bytes, 7), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_SpeakersFrameMotion(benchmark::State& state) {
  const auto pattern = static_cast<Pattern>(state.range(2));
  const RgbaFrame frames[2] = {meeting_frame(frame_width(state), frame_height(state), pattern, 0),
                               meeting_frame(frame_width(state), frame_height(state), pattern, 1)};
  dirudo::speakers::reset_previous_frame_for_testing();
  bool expected_motion = pattern == kVideo;
  int which = 0;
  benchmark::DoNotOptimize(dirudo::speakers::frame_motion(frames[1]));
  run_with_ratios(state, frames, [&] {
    const bool motion = dirudo::speakers::frame_motion(frames[which]);
    if (motion != expected_motion) state.SkipWithError("unexpected motion result");
    which ^= 1;
  });
}

void BM_SpeakersJudgePass(benchmark::State& state) {
  const std::uint32_t width = frame_width(state), height = frame_height(state);
  const auto pattern = static_cast<Pattern>(state.range(2));
  const bool in_place = state.range(3) == 0;
  const RgbaFrame frames[2] = {meeting_frame(width, height, pattern, 0),
                               meeting_frame(width, height, pattern, 1)};
  // A window of half the pixels in points, as on a 2x display.
  const CaptureWindow window{42, 0, 0, width / 2.0, height / 2.0};
  std::vector<Participant> participants;
  for (int i = 0; i < 9; ++i) {
    const double w = window.width / 3, h = window.height / 3;
    participants.push_back({"P" + std::to_string(i), (i % 3) * w + 4, (i / 3) * h + 4, w - 8, h - 8});
  }
  dirudo::testing::FakeDesktop desktop;
  int which = 0;
  desktop.window_list.capture = [&](std::int32_t) {
    return std::make_unique<PreparedImage>(frames[which], in_place);
  };
  dirudo::speakers::reset_previous_frame_for_testing();
  // Three passes before the timing, ending on frame 1: the store then holds
  // both buffers a steady run reuses, and allocating and faulting in a new
  // one is left out of the figure.
  for (const int warm : {1, 0, 1}) {
    which = warm;
    benchmark::DoNotOptimize(dirudo::speakers::judge_speakers(desktop, window, participants));
  }
  which = 0;
  const std::size_t expected = pattern == kVideo ? 9 : 1;  // motion: all; else the ring
  run_with_ratios(state, frames, [&] {
    const auto names = dirudo::speakers::judge_speakers(desktop, window, participants);
    if (names.size() != expected) state.SkipWithError("unexpected speakers");
    which ^= 1;
  });
}

void frame_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "pattern"});
  for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{2880, 1800}}) {
    b->Args({w, h, kStatic})->Args({w, h, kVideo})->Args({w, h, kNoise});
  }
  b->Unit(benchmark::kMicrosecond);
}

void frame_sizes_and_draws(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h", "pattern", "draw"});
  for (const int draw : {0, 1}) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{2880, 1800}}) {
      for (const Pattern p : {kStatic, kVideo, kNoise}) b->Args({w, h, p, draw});
    }
  }
  b->Unit(benchmark::kMicrosecond);
}

void memcpy_sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({1920, 1080})->Args({2880, 1800});
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_SpeakersMemcpyFrame)->Apply(memcpy_sizes);
BENCHMARK(BM_SpeakersFrameMotion)->Apply(frame_sizes);
BENCHMARK(BM_SpeakersJudgePass)->Apply(frame_sizes_and_draws);

}  // namespace
