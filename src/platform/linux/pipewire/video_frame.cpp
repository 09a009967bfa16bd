/*
 * Cuts the visible part out of a mapped video buffer into a tightly packed frame of its own, and
 * later gives that frame's pixels out as RGBA. Copying goes through two steps: the crop is clipped
 * to the buffer, then the rows are copied once their extent is known to fit. Either step can
 * refuse, and then there is no frame. Pixels keep the layout they came in, so conversion costs
 * nothing until someone draws.
 */
#include "platform/linux/pipewire/video_frame.hpp"

#include <algorithm>
#include <cstring>

namespace dirudo::platform::linux_backend {

namespace {

// One loop per layout, with no choice inside it, so that the compiler
// vectorises it (whole 32-bit words with shifts it leaves scalar at -O2).
template <bool kSwap, bool kAlpha>
void convert(const std::uint8_t* in, std::uint8_t* out, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; i += 4) {
    // With the swap, the bytes 10 20 30 40 become 30 20 10 40, or 30 20 10 255 when the fourth
    // byte carries no alpha.
    out[i] = in[i + (kSwap ? 2 : 0)];
    out[i + 1] = in[i + 1];
    out[i + 2] = in[i + (kSwap ? 0 : 2)];
    out[i + 3] = kAlpha ? in[i + 3] : 0xff;
  }
}

}  // namespace

bool VideoFrame::draw_rgba(std::span<std::uint8_t> out) const {
  const std::size_t bytes = std::size_t{width_} * height_ * 4;
  if (out.size() < bytes || pixels_.size() < bytes) return false;
  switch (layout_) {
    case VideoLayout::Rgba: std::memcpy(out.data(), pixels_.data(), bytes); break;
    case VideoLayout::Rgbx: convert<false, false>(pixels_.data(), out.data(), bytes); break;
    case VideoLayout::Bgra: convert<true, true>(pixels_.data(), out.data(), bytes); break;
    case VideoLayout::Bgrx: convert<true, false>(pixels_.data(), out.data(), bytes); break;
  }
  return true;
}

// Points straight into the frame's own pixels, in their own layout, so the scratch space stays
// unused and the pointer lasts only as long as the frame. At width 100, row 3 starts at byte 1200.
const std::uint8_t* VideoFrame::colour_rows(std::uint32_t first, std::uint32_t,
                                            std::span<std::uint8_t>) const {
  return pixels_.data() + std::size_t{first} * width_ * 4;
}

std::optional<VideoCrop> visible_part(const VideoBufferView& buffer,
                                      const std::optional<VideoCrop>& crop) {
  // 64-bit sums keep x + width from overflowing. In a buffer 80 wide, a crop at x -10 with width
  // 100 ends at 90 and is clipped to 0..80. A crop with no width or height counts as none and
  // gives the whole buffer.
  const std::int64_t width = buffer.width, height = buffer.height;
  std::int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
  if (crop && crop->width > 0 && crop->height > 0) {
    x0 = std::clamp<std::int64_t>(crop->x, 0, width);
    y0 = std::clamp<std::int64_t>(crop->y, 0, height);
    x1 = std::clamp<std::int64_t>(std::int64_t{crop->x} + crop->width, 0, width);
    y1 = std::clamp<std::int64_t>(std::int64_t{crop->y} + crop->height, 0, height);
  }
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return VideoCrop{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
                   static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

bool copy_part(const VideoBufferView& buffer, const VideoCrop& part,
               std::vector<std::uint8_t>& out) {
  const std::size_t row_bytes = std::size_t{part.width} * 4;
  if (part.width == 0 || part.height == 0 || buffer.data == nullptr) return false;
  if (std::size_t{buffer.stride} < std::size_t{buffer.width} * 4) return false;
  const std::size_t first = std::size_t(part.y) * buffer.stride + std::size_t(part.x) * 4;
  // The last row needs only its own pixels, not a full stride. With stride 16, a 2x2 part at (1,1)
  // starts at byte 20 and ends at 20 + 16 + 8 = 44.
  const std::size_t end = first + std::size_t(part.height - 1) * buffer.stride + row_bytes;
  if (end > buffer.size) return false;
  out.resize(row_bytes * part.height);
  const std::uint8_t* from = buffer.data + first;
  // Equal sizes mean the part's rows lie back to back, so one copy takes them all; otherwise each
  // row is copied without the bytes between.
  if (buffer.stride == row_bytes) {
    std::memcpy(out.data(), from, out.size());
    return true;
  }
  for (std::uint32_t row = 0; row < part.height; ++row) {
    std::memcpy(out.data() + row * row_bytes, from + std::size_t{row} * buffer.stride, row_bytes);
  }
  return true;
}

std::shared_ptr<const VideoFrame> copy_frame(const VideoBufferView& buffer,
                                             const std::optional<VideoCrop>& crop,
                                             std::uint64_t number, std::uint64_t content_id) {
  const std::optional<VideoCrop> part = visible_part(buffer, crop);
  if (!part) return nullptr;
  std::vector<std::uint8_t> pixels;
  if (!copy_part(buffer, *part, pixels)) return nullptr;
  return std::make_shared<const VideoFrame>(part->width, part->height, buffer.layout,
                                            std::move(pixels), number, content_id);
}

}  // namespace dirudo::platform::linux_backend
