// One picture of a PipeWire video stream, copied out of the stream's
// buffer into memory of its own so that it outlives the buffer and never
// changes: the window image the speaker pass reads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The byte order of a 4-byte pixel in memory, as PipeWire names it
// (SPA_VIDEO_FORMAT_BGRx and so on). The alpha of Bgra and Rgba is taken as
// premultiplied, which is what compositors hand over.
enum class VideoLayout : std::uint8_t { Bgrx, Bgra, Rgbx, Rgba };

// A rectangle of a buffer's picture (PipeWire's SPA_META_VideoCrop).
struct VideoCrop {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// Where a buffer's picture is: `height` rows of `width` pixels, `stride`
// bytes apart, starting at `data`, of which `size` bytes may be read.
struct VideoBufferView {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t width = 0, height = 0, stride = 0;
  VideoLayout layout = VideoLayout::Bgrx;
};

class VideoFrame final : public WindowImage {
 public:
  // `pixels` holds height rows of width * 4 bytes, back to back.
  VideoFrame(std::uint32_t width, std::uint32_t height, VideoLayout layout,
             std::vector<std::uint8_t> pixels, std::uint64_t number, std::uint64_t content_id)
      : width_(width),
        height_(height),
        layout_(layout),
        pixels_(std::move(pixels)),
        number_(number),
        content_id_(content_id) {}

  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  bool draw_rgba(std::span<std::uint8_t> out) const override;
  bool draws_every_byte() const override { return true; }
  // Every layout keeps red, green and blue in bytes 0 to 2.
  bool draws_rows() const override { return true; }
  const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t count,
                                  std::span<std::uint8_t> scratch) const override;
  std::uint64_t content_id() const override { return content_id_; }

  // The stream's count of frames when this one arrived (1 for the first).
  std::uint64_t number() const { return number_; }
  VideoLayout layout() const { return layout_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }

 private:
  std::uint32_t width_, height_;
  VideoLayout layout_;
  std::vector<std::uint8_t> pixels_;
  std::uint64_t number_;
  std::uint64_t content_id_;
};

// The part of `buffer` that `crop` names, cut to the picture; the whole
// picture when there is no crop or it is empty. Nothing when it leaves no
// pixel.
std::optional<VideoCrop> visible_part(const VideoBufferView& buffer,
                                      const std::optional<VideoCrop>& crop);

// Copies `part` of `buffer` (from visible_part) into `out`, resized to
// part.width * part.height * 4 bytes, rows back to back. False, with `out`
// untouched, when the rows would run past the buffer's readable bytes.
bool copy_part(const VideoBufferView& buffer, const VideoCrop& part,
               std::vector<std::uint8_t>& out);

// A frame of its own holding what `buffer` shows (cut by `crop`); null when
// no pixel of it can be read.
std::shared_ptr<const VideoFrame> copy_frame(const VideoBufferView& buffer,
                                             const std::optional<VideoCrop>& crop,
                                             std::uint64_t number, std::uint64_t content_id);

}  // namespace dirudo::platform::linux_backend
