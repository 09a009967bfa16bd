#include "platform/linux/wayland/screencopy_layout.hpp"

#include <wayland-client-protocol.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dirudo::platform::linux_backend {

LayoutRect output_bounds(const OutputLayout& output) {
  // Transforms 1, 3, 5 and 7 turn the output a quarter.
  const bool turned = (output.transform & 1) != 0;
  const std::int64_t scale = std::max(output.scale, 1);
  const std::int64_t w = turned ? output.mode_height : output.mode_width;
  const std::int64_t h = turned ? output.mode_width : output.mode_height;
  return {output.x, output.y, w / scale, h / scale};
}

namespace {

LayoutRect intersection(const LayoutRect& a, const LayoutRect& b) {
  const std::int64_t left = std::max(a.x, b.x);
  const std::int64_t top = std::max(a.y, b.y);
  const std::int64_t right = std::min(a.x + a.width, b.x + b.width);
  const std::int64_t bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return {left, top, 0, 0};
  return {left, top, right - left, bottom - top};
}

}  // namespace

std::optional<RegionPlan> plan_region(std::span<const OutputLayout> outputs, LayoutRect window) {
  if (window.width <= 0 || window.height <= 0) return std::nullopt;
  std::optional<RegionPlan> best;
  std::int64_t best_area = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const LayoutRect bounds = output_bounds(outputs[i]);
    const LayoutRect shown = intersection(bounds, window);
    const std::int64_t area = shown.width * shown.height;
    if (area <= best_area) continue;
    best_area = area;
    best = RegionPlan{i,
                      {shown.x - bounds.x, shown.y - bounds.y, shown.width, shown.height},
                      {shown.x - window.x, shown.y - window.y, shown.width, shown.height}};
  }
  if (best && outputs[best->output].transform != 0) return std::nullopt;
  return best;
}

std::optional<ImageLayout> image_layout(const RegionPlan& plan, LayoutRect window,
                                        std::uint32_t buffer_width, std::uint32_t buffer_height) {
  if (buffer_width == 0 || buffer_height == 0 || plan.region.width <= 0 ||
      plan.region.height <= 0) {
    return std::nullopt;
  }
  // The buffer has the output's pixels: at scale 2 twice the region's
  // size. The window's parts off the output are taken at the same density.
  const double sx = static_cast<double>(buffer_width) / static_cast<double>(plan.region.width);
  const double sy = static_cast<double>(buffer_height) / static_cast<double>(plan.region.height);
  const auto scaled = [](std::int64_t v, double s) {
    return static_cast<std::uint32_t>(std::llround(static_cast<double>(v) * s));
  };
  ImageLayout layout;
  layout.visible_width = buffer_width;
  layout.visible_height = buffer_height;
  layout.visible_x = scaled(plan.in_window.x, sx);
  layout.visible_y = scaled(plan.in_window.y, sy);
  layout.width = std::max(scaled(window.width, sx), layout.visible_x + buffer_width);
  layout.height = std::max(scaled(window.height, sy), layout.visible_y + buffer_height);
  return layout;
}

std::optional<PixelFormat> shm_pixel_format(std::uint32_t wl_shm_format) {
  // wl_shm's formats name a little-endian 32-bit word, high bits first.
  PixelFormat format;
  format.bits_per_pixel = 32;
  format.msb_first = false;
  switch (wl_shm_format) {
    case WL_SHM_FORMAT_ARGB8888:
    case WL_SHM_FORMAT_XRGB8888:
      format.red_mask = 0xff0000;
      format.green_mask = 0xff00;
      format.blue_mask = 0xff;
      return format;
    case WL_SHM_FORMAT_ABGR8888:
    case WL_SHM_FORMAT_XBGR8888:
      format.red_mask = 0xff;
      format.green_mask = 0xff00;
      format.blue_mask = 0xff0000;
      return format;
    default:
      return std::nullopt;
  }
}

bool packed_rows(std::span<const std::uint8_t> buffer, std::uint32_t stride,
                 std::uint32_t row_bytes, std::uint32_t height, bool y_inverted,
                 std::vector<std::uint8_t>& rows) {
  if (height == 0 || row_bytes > stride ||
      buffer.size() < std::size_t{stride} * (height - 1) + row_bytes) {
    return false;
  }
  rows.resize(std::size_t{row_bytes} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t from = y_inverted ? height - 1 - row : row;
    std::memcpy(rows.data() + std::size_t{row} * row_bytes,
                buffer.data() + std::size_t{from} * stride, row_bytes);
  }
  return true;
}

bool packed_rows_equal(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> buffer,
                       std::uint32_t stride, std::uint32_t row_bytes, std::uint32_t height,
                       bool y_inverted) {
  if (height == 0 || row_bytes > stride || packed.size() != std::size_t{row_bytes} * height ||
      buffer.size() < std::size_t{stride} * (height - 1) + row_bytes) {
    return false;
  }
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t from = y_inverted ? height - 1 - row : row;
    if (std::memcmp(packed.data() + std::size_t{row} * row_bytes,
                    buffer.data() + std::size_t{from} * stride, row_bytes) != 0) {
      return false;
    }
  }
  return true;
}

}  // namespace dirudo::platform::linux_backend
