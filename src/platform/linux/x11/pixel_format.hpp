// The X server's pixel layout of a window's image, read from the server's
// setup and the window's visual rather than assumed, and the conversion of
// its rows to opaque RGBA.
#pragma once

#include <cstdint>
#include <span>

namespace dirudo::platform::linux_backend {

struct PixelFormat {
  std::uint32_t bits_per_pixel = 32;  // 8, 16, 24 or 32
  bool msb_first = false;             // the server's image byte order
  std::uint32_t red_mask = 0xff0000, green_mask = 0xff00, blue_mask = 0xff;
};

// Whether convert_to_rgba can read this layout: a pixel size it knows and
// no empty mask.
bool readable(const PixelFormat& format);

// Whether the layout's pixels are 4 bytes with red, green and blue each a
// whole byte among the first three in memory, in whatever order (BGRX,
// RGBX): readers that treat the colours alike can read such rows as they
// are.
bool colours_in_low_bytes(const PixelFormat& format);

// Converts `height` rows of `width` pixels (rows `stride` bytes apart) into
// RGBA at `out` (rows `out_stride` bytes apart), alpha opaque. False for a
// layout it cannot read (a pixel size it does not know, an empty mask).
bool convert_to_rgba(const PixelFormat& format, const std::uint8_t* pixels, std::uint32_t stride,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                     std::uint32_t out_stride);

}  // namespace dirudo::platform::linux_backend
