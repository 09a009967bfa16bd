#include "platform/linux/x11/pixel_format.hpp"

#include <bit>
#include <cstddef>
#include <cstring>

namespace dirudo::platform::linux_backend {

namespace {

struct Channel {
  std::uint32_t mask;
  int shift;
  std::uint32_t max;
};

Channel channel(std::uint32_t mask) {
  const int shift = mask ? std::countr_zero(mask) : 0;
  return {mask, shift, mask ? mask >> shift : 0};
}

std::uint8_t scale(std::uint32_t pixel, const Channel& c) {
  const std::uint32_t v = (pixel & c.mask) >> c.shift;
  return static_cast<std::uint8_t>(c.max == 255 ? v : (v * 255 + c.max / 2) / c.max);
}

std::uint32_t read_pixel(const std::uint8_t* p, std::uint32_t bytes, bool msb_first) {
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < bytes; ++i) {
    const std::uint32_t byte = p[i];
    v |= msb_first ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
  }
  return v;
}

// The usual 24-bit visual's row, BGRX in memory, four pixels at a time as
// words in a vector register (shifts and masks that plain SSE2 has): the
// compiler vectorises no byte-by-byte loop here.
void bgrx_row_to_rgba(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width) {
  typedef std::uint32_t Words __attribute__((vector_size(16)));
  const auto swap = [](auto v) {
    if constexpr (std::endian::native == std::endian::little) {
      return ((v >> 16) & 0xffu) | (v & 0xff00u) | ((v & 0xffu) << 16) | 0xff000000u;
    } else {
      return ((v >> 16) & 0xff00u) | (v & 0xff0000u) | ((v & 0xff00u) << 16) | 0xffu;
    }
  };
  std::uint32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    Words v;
    std::memcpy(&v, in + std::size_t{x} * 4, sizeof v);
    v = swap(v);
    std::memcpy(out + std::size_t{x} * 4, &v, sizeof v);
  }
  for (; x < width; ++x) {
    std::uint32_t v;
    std::memcpy(&v, in + std::size_t{x} * 4, 4);
    v = swap(v);
    std::memcpy(out + std::size_t{x} * 4, &v, 4);
  }
}

}  // namespace

bool readable(const PixelFormat& f) {
  return f.bits_per_pixel % 8 == 0 && f.bits_per_pixel >= 8 && f.bits_per_pixel <= 32 &&
         f.red_mask != 0 && f.green_mask != 0 && f.blue_mask != 0;
}

bool colours_in_low_bytes(const PixelFormat& f) {
  if (f.bits_per_pixel != 32) return false;
  // Byte k of a pixel in memory holds the bits 8k.. of its value when the
  // least significant byte comes first, the bits 24 - 8k.. otherwise.
  const std::uint32_t low_three = f.msb_first ? 0xffffff00u : 0x00ffffffu;
  const auto whole_byte = [&](std::uint32_t mask) {
    return (mask == 0xffu || mask == 0xff00u || mask == 0xff0000u || mask == 0xff000000u) &&
           (mask & low_three) == mask;
  };
  return whole_byte(f.red_mask) && whole_byte(f.green_mask) && whole_byte(f.blue_mask) &&
         (f.red_mask | f.green_mask | f.blue_mask) == low_three;
}

bool convert_to_rgba(const PixelFormat& f, const std::uint8_t* pixels, std::uint32_t stride,
                     std::uint32_t width, std::uint32_t height, std::uint8_t* out,
                     std::uint32_t out_stride) {
  if (!readable(f)) return false;
  const std::uint32_t bytes = f.bits_per_pixel / 8;
  // The usual 24-bit visual: BGRX in memory, 8 bits a channel.
  const bool bgrx = bytes == 4 && !f.msb_first && f.red_mask == 0xff0000 &&
                    f.green_mask == 0xff00 && f.blue_mask == 0xff;
  const Channel red = channel(f.red_mask), green = channel(f.green_mask),
                blue = channel(f.blue_mask);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* in = pixels + std::size_t{y} * stride;
    std::uint8_t* o = out + std::size_t{y} * out_stride;
    if (bgrx) {
      bgrx_row_to_rgba(in, o, width);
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
