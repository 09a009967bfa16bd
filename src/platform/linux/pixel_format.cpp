/*
 * Turns pixels whose channels are given as bit masks into RGBA bytes with alpha set to 255.
 * convert_to_rgba refuses unusable formats before it writes anything. It then reorders bytes
 * directly for the common layout, or assembles each pixel into an integer and scales its masked
 * channels to 8 bits.
 */
#include "platform/linux/pixel_format.hpp"

#include <bit>

namespace dirudo::platform::linux_backend {

namespace {

struct Channel {
  std::uint32_t mask;
  int shift;
  std::uint32_t max;
};

// A mask of 0xf800 gives shift 11 and max 31. A zero mask skips countr_zero, whose result of 32
// would be an invalid shift.
Channel channel(std::uint32_t mask) {
  const int shift = mask ? std::countr_zero(mask) : 0;
  return {mask, shift, mask ? mask >> shift : 0};
}

// Rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. The division relies on convert_to_rgba
// turning zero masks away.
std::uint8_t scale(std::uint32_t pixel, const Channel& c) {
  const std::uint32_t v = (pixel & c.mask) >> c.shift;
  return static_cast<std::uint8_t>(c.max == 255 ? v : (v * 255 + c.max / 2) / c.max);
}

// Bytes 0x12, 0x34 become 0x1234 with msb_first, otherwise 0x3412.
std::uint32_t read_pixel(const std::uint8_t* p, std::uint32_t bytes, bool msb_first) {
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint32_t byte = p[i];
    v |= msb_first ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
  }
  return v;
}

}  // namespace

bool convert_to_rgba(const PixelFormat& f, const std::uint8_t* pixels, std::uint32_t stride,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                     std::uint32_t out_stride) {
  if (f.bits_per_pixel % 8 != 0 || f.bits_per_pixel < 8 || f.bits_per_pixel > 32) return false;
  if (!f.red_mask || !f.green_mask || !f.blue_mask) return false;
  const std::uint32_t bytes = f.bits_per_pixel / 8;
  // The usual 24-bit visual: BGRX in memory, 8 bits a channel.
  const bool bgrx = bytes == 4 && !f.msb_first && f.red_mask == 0xff0000 &&
                    f.green_mask == 0xff00 && f.blue_mask == 0xff;
  const Channel red = channel(f.red_mask), green = channel(f.green_mask),
                blue = channel(f.blue_mask);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Widened before multiplying, so a large image's row offset does not wrap at 32 bits.
    const std::uint8_t* in = pixels + std::size_t{y} * stride;
    std::uint8_t* o = out + std::size_t{y} * out_stride;
    if (bgrx) {
      for (std::uint32_t x = 0; x < width; ++x, in += 4, o += 4) {
        o[0] = in[2];
        o[1] = in[1];
        o[2] = in[0];
        o[3] = 255;
      }
      continue;
    }
    for (std::uint32_t x = 0; x < width; ++x, in += bytes, o += 4) {
      const std::uint32_t v = read_pixel(in, bytes, f.msb_first);
      o[0] = scale(v, red);
      o[1] = scale(v, green);
      o[2] = scale(v, blue);
      o[3] = 255;
    }
  }
  return true;
}

}  // namespace dirudo::platform::linux_backend
