// Where a window's image comes from when a wlroots compositor copies a
// region of an output (zwlr_screencopy_manager_v1): which output holds the
// window's rectangle, the region of it in that output's own coordinates,
// how the copied buffer lays out as the window's image, and how the
// buffer's pixels read. No Wayland here: the capture feeds it what the
// compositor said.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/x11/pixel_format.hpp"

namespace dirudo::platform::linux_backend {

// A rectangle in the compositor's layout (logical) coordinates, as sway's
// tree gives windows and wl_output gives outputs' positions.
struct LayoutRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// An output as wl_output describes it.
struct OutputLayout {
  std::int32_t x = 0, y = 0;               // its place in the layout
  std::int32_t mode_width = 0, mode_height = 0;  // pixels of the current mode
  std::int32_t scale = 1;
  std::int32_t transform = 0;  // wl_output.transform; 0: normal
};

// The output's size in layout coordinates: the mode, turned by the
// transform, divided by the scale.
LayoutRect output_bounds(const OutputLayout& output);

struct RegionPlan {
  std::size_t output = 0;  // index into the outputs given
  LayoutRect region;       // in the output's own logical coordinates, on it
  LayoutRect in_window;    // the same region within the window (0,0 its corner)
};

// The output that shows most of `window`, and the part of the window on
// it. Nothing when no output shows any of it, or the output is turned
// (its buffer's rows would not be the window's rows).
std::optional<RegionPlan> plan_region(std::span<const OutputLayout> outputs, LayoutRect window);

// The window's image: its whole size at the density of the copied buffer,
// of which the copied part has pixels and any part off the output stays
// transparent.
struct ImageLayout {
  std::uint32_t width = 0, height = 0;
  std::uint32_t visible_x = 0, visible_y = 0, visible_width = 0, visible_height = 0;
};

// Nothing when the buffer is empty or the plan's region is.
std::optional<ImageLayout> image_layout(const RegionPlan& plan, LayoutRect window,
                                        std::uint32_t buffer_width, std::uint32_t buffer_height);

// The layout of a wl_shm format's pixels; nothing for one the conversion
// does not read (only 32-bit formats with 8-bit colours are asked for).
std::optional<PixelFormat> shm_pixel_format(std::uint32_t wl_shm_format);

// Puts into `rows` the buffer's `height` rows of `row_bytes` (rows `stride`
// bytes apart), packed, top row first: a y-inverted buffer holds them
// bottom first. `rows` keeps its memory when it has the size already.
// False, with `rows` untouched, when the buffer is too short for them.
bool packed_rows(std::span<const std::uint8_t> buffer, std::uint32_t stride,
                 std::uint32_t row_bytes, std::uint32_t height, bool y_inverted,
                 std::vector<std::uint8_t>& rows);

// Whether `packed` holds the buffer's rows as packed_rows would give them,
// read in place.
bool packed_rows_equal(std::span<const std::uint8_t> packed, std::span<const std::uint8_t> buffer,
                       std::uint32_t stride, std::uint32_t row_bytes, std::uint32_t height,
                       bool y_inverted);

}  // namespace dirudo::platform::linux_backend
