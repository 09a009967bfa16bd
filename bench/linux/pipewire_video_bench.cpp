// What a PipeWire window stream costs per frame: taking a 1280x720 frame out
// of the stream's buffer (what the stream's callback does) against a plain
// memcpy of the same bytes, drawing it as RGBA, and a reader's check for a
// new frame.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/pipewire/video_frame.hpp"
#include "platform/linux/pipewire/video_stream.hpp"

namespace {

using dirudo::platform::linux_backend::copy_frame;
using dirudo::platform::linux_backend::VideoBufferView;
using dirudo::platform::linux_backend::VideoCrop;
using dirudo::platform::linux_backend::VideoLayout;

constexpr std::uint32_t kWidth = 1280, kHeight = 720;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

std::vector<std::uint8_t> picture(std::size_t bytes) {
  std::vector<std::uint8_t> b(bytes);
  for (std::size_t i = 0; i < bytes; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

VideoBufferView view_of(const std::vector<std::uint8_t>& b, std::uint32_t width,
                        std::uint32_t height) {
  VideoBufferView view;
  view.data = b.data();
  view.size = b.size();
  view.width = width;
  view.height = height;
  view.stride = width * 4;
  view.layout = VideoLayout::Bgrx;
  return view;
}

// The anchor: the same bytes into a buffer that already exists.
void BM_PipewireFrame_Memcpy1280x720(benchmark::State& state) {
  const auto source = picture(kFrameBytes);
  std::vector<std::uint8_t> target(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), kFrameBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PipewireFrame_Memcpy1280x720);

// A window stream's frame: the whole buffer into a fresh frame of its own.
void BM_PipewireFrame_Take1280x720(benchmark::State& state) {
  const auto source = picture(kFrameBytes);
  const VideoBufferView view = view_of(source, kWidth, kHeight);
  std::uint64_t number = 0;
  for (auto _ : state) {
    ++number;
    auto frame = copy_frame(view, std::nullopt, number, number);
    benchmark::DoNotOptimize(frame.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PipewireFrame_Take1280x720);

// GNOME's window cast: a monitor-sized buffer with the window's part marked
// by the crop, copied row by row.
void BM_PipewireFrame_Take1280x720CroppedFrom1920x1080(benchmark::State& state) {
  const auto source = picture(std::size_t{1920} * 1080 * 4);
  const VideoBufferView view = view_of(source, 1920, 1080);
  const VideoCrop crop{100, 50, kWidth, kHeight};
  std::uint64_t number = 0;
  for (auto _ : state) {
    ++number;
    auto frame = copy_frame(view, crop, number, number);
    benchmark::DoNotOptimize(frame.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PipewireFrame_Take1280x720CroppedFrom1920x1080);

// Drawing a taken BGRx frame as RGBA for a reader that wants RGBA.
void BM_PipewireFrame_DrawRgba1280x720(benchmark::State& state) {
  const auto source = picture(kFrameBytes);
  const auto frame = copy_frame(view_of(source, kWidth, kHeight), std::nullopt, 1, 1);
  std::vector<std::uint8_t> out(kFrameBytes);
  for (auto _ : state) {
    frame->draw_rgba(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_PipewireFrame_DrawRgba1280x720);

// A reader's "is there a new frame" and "give me the frame", on a stream
// (here one whose connection broke: the reads are the same).
class BrokenStream {
 public:
  BrokenStream() {
    int pair[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) close(pair[1]);
    dirudo::platform::linux_backend::VideoStreamTarget target;
    target.fd = pair[0];
    stream_.emplace(target);
  }
  dirudo::platform::linux_backend::PipewireVideoStream& stream() { return *stream_; }

 private:
  std::optional<dirudo::platform::linux_backend::PipewireVideoStream> stream_;
};

void BM_PipewireFrame_ReaderFrameNumber(benchmark::State& state) {
  BrokenStream broken;
  for (auto _ : state) benchmark::DoNotOptimize(broken.stream().frame_number());
}
BENCHMARK(BM_PipewireFrame_ReaderFrameNumber);

void BM_PipewireFrame_ReaderLastFrame(benchmark::State& state) {
  BrokenStream broken;
  for (auto _ : state) benchmark::DoNotOptimize(broken.stream().last_frame());
}
BENCHMARK(BM_PipewireFrame_ReaderLastFrame);

}  // namespace
