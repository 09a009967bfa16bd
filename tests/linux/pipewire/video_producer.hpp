// A video stream's producer of the tests' own, as a compositor's screen
// cast is one: a PipeWire output stream that drives itself, in memfd
// buffers of its own, one layout and size, and a frame only when asked,
// optionally marked with a crop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <spa/param/video/raw.h>

struct pw_context;
struct pw_core;
struct pw_stream;
struct pw_thread_loop;

namespace dirudo::testing {

struct ProducedCrop {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

class VideoProducer {
 public:
  // Bytes 0..3 of pixel (x, y) of a frame, in the stream's memory order.
  using Pattern = std::function<void(std::uint32_t x, std::uint32_t y, std::uint8_t* pixel)>;

  // Connects to this process's PipeWire (PIPEWIRE_RUNTIME_DIR) and offers
  // the stream; throws std::runtime_error when PipeWire refuses or does not
  // make its node within a limit.
  VideoProducer(spa_video_format format, std::uint32_t width, std::uint32_t height);
  ~VideoProducer();
  VideoProducer(const VideoProducer&) = delete;
  VideoProducer& operator=(const VideoProducer&) = delete;

  std::uint32_t node_id() const { return node_id_; }
  // Waits (within `limit`) until a consumer is linked and a buffer is free,
  // then sends one frame; false when none was free in time.
  bool send(const Pattern& pattern, std::optional<ProducedCrop> crop = std::nullopt,
            std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Takes the stream's node away, as a closed window's cast does.
  void remove();

  struct State;

 private:
  State* state_;
  pw_thread_loop* loop_;
  pw_context* context_;
  pw_core* core_;
  pw_stream* stream_;
  std::uint32_t node_id_ = 0;
};

}  // namespace dirudo::testing
