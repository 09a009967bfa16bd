// A stream's frame handed out as the seam's window image: the frame is
// immutable and shared, so handing it out copies nothing, and it keeps the
// frame's content number.
#pragma once

#include <memory>

#include "platform/linux/pipewire/video_frame.hpp"

namespace dirudo::platform::linux_backend {

class SharedFrameImage final : public WindowImage {
 public:
  explicit SharedFrameImage(std::shared_ptr<const VideoFrame> frame) : frame_(std::move(frame)) {}
  std::uint32_t width() const override { return frame_->width(); }
  std::uint32_t height() const override { return frame_->height(); }
  bool draw_rgba(std::span<std::uint8_t> out) const override { return frame_->draw_rgba(out); }
  bool draws_every_byte() const override { return frame_->draws_every_byte(); }
  bool draws_rows() const override { return frame_->draws_rows(); }
  const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t count,
                                  std::span<std::uint8_t> scratch) const override {
    return frame_->colour_rows(first, count, scratch);
  }
  std::uint64_t content_id() const override { return frame_->content_id(); }

 private:
  std::shared_ptr<const VideoFrame> frame_;
};

// The frame as an image; nothing without one.
inline std::unique_ptr<WindowImage> image_of(std::shared_ptr<const VideoFrame> frame) {
  if (!frame) return nullptr;
  return std::make_unique<SharedFrameImage>(std::move(frame));
}

}  // namespace dirudo::platform::linux_backend
