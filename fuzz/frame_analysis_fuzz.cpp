// Frame analysis over arbitrary frames and tiles: the vivid share of tiles
// anywhere (inside, across or far outside the frame, over buffers shorter
// than the frame says), motion between frames of changing sizes, and the
// speaker judgement over any window, image and participant rectangles. The
// vivid share and the motion answer are compared with plain loops that
// follow the documented sampling.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "helpers/fake_desktop.hpp"
#include "speakers/frame_analysis.hpp"

namespace {

namespace fuzz = dirudo::fuzz;
namespace speakers = dirudo::speakers;
using Bytes = std::vector<std::uint8_t>;

// ---- building frames -------------------------------------------------------

// `bytes` bytes of one RGBA colour repeated.
Bytes pattern(std::uint32_t colour, std::size_t bytes) {
  Bytes out(bytes);
  std::size_t filled = std::min<std::size_t>(bytes, 4);
  for (std::size_t i = 0; i < filled; ++i) out[i] = (colour >> (8 * i)) & 0xFF;
  // Doubling copies keep this cheap under the sanitizers.
  while (filled < bytes) {
    const std::size_t n = std::min(filled, bytes - filled);
    std::copy_n(out.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += n;
  }
  return out;
}

// Pixels of one colour with rectangles of others and runs of raw bytes
// written over them: a handful of input bytes can change many pixels.
void paint(FuzzedDataProvider& in, Bytes& pixels, std::uint32_t width) {
  const auto ops = in.ConsumeIntegralInRange(0, 6);
  for (int op = 0; op < ops && !pixels.empty(); ++op) {
    if (in.ConsumeBool()) {
      const auto at = in.ConsumeIntegralInRange<std::size_t>(0, pixels.size() - 1);
      const Bytes raw = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 256));
      std::copy_n(raw.begin(), std::min(raw.size(), pixels.size() - at), pixels.begin() + at);
      continue;
    }
    const Bytes row = pattern(in.ConsumeIntegral<std::uint32_t>(), std::size_t{width} * 4);
    const std::size_t rows = pixels.size() / 4 / std::max<std::uint32_t>(width, 1);
    const auto x0 = in.ConsumeIntegralInRange<std::size_t>(0, width);
    const auto y0 = in.ConsumeIntegralInRange<std::size_t>(0, rows);
    const auto x1 = std::min<std::size_t>(width, x0 + in.ConsumeIntegralInRange(0, 300));
    const auto y1 = std::min<std::size_t>(rows, y0 + in.ConsumeIntegralInRange(0, 300));
    for (std::size_t y = y0; y < y1 && x0 < x1; ++y) {
      std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>((x1 - x0) * 4),
                pixels.begin() + static_cast<std::ptrdiff_t>((y * width + x0) * 4));
    }
  }
}

Bytes fresh_pixels(FuzzedDataProvider& in, std::size_t bytes, std::uint32_t width) {
  Bytes pixels = pattern(in.ConsumeIntegral<std::uint32_t>(), bytes);
  paint(in, pixels, width);
  return pixels;
}

// ---- the plain loops ---------------------------------------------------------

bool vivid_pixel(const std::uint8_t* p) { return speakers::is_vivid(p[0], p[1], p[2]); }

struct Tally {
  std::uint64_t samples = 0, vivid = 0;
  double ratio() const { return samples == 0 ? 0.0 : double(vivid) / double(samples); }
};

double plain_tile_ratio(const speakers::RgbaFrame& frame, const speakers::TileRect& t) {
  const std::int64_t w = frame.width;
  if (w == 0) return 0.0;
  const std::int64_t h =
      std::min<std::int64_t>(frame.height, static_cast<std::int64_t>(frame.pixels.size() / 4 / w));
  const auto inside = [&](std::int64_t x, std::int64_t y) { return x >= 0 && x < w && y >= 0 && y < h; };
  const auto sample = [&](Tally& tally, std::int64_t x, std::int64_t y) {
    if (!inside(x, y)) return;
    ++tally.samples;
    tally.vivid += vivid_pixel(&frame.pixels[static_cast<std::size_t>((y * w + x) * 4)]);
  };
  const std::int64_t x0 = t.x0, y0 = t.y0, x1 = t.x1, y1 = t.y1;
  Tally border, interior;
  for (std::int64_t k = 0; k < 8; ++k) {
    for (std::int64_t x = x0; x <= x1; x += 2) {
      sample(border, x, y0 + k);
      sample(border, x, y1 - k);
    }
    for (std::int64_t y = y0; y <= y1; y += 2) {
      sample(border, x0 + k, y);
      sample(border, x1 - k, y);
    }
  }
  for (std::int64_t y = y0; y <= y1; y += 4) {
    for (std::int64_t x = x0; x <= x1; x += 4) sample(interior, x, y);
  }
  return std::max(border.ratio(), interior.ratio());
}

// Motion as documented: the frames have the same byte count and more than
// kMotionPixels whole pixels are vivid and changed by a channel sum above 20.
bool plain_motion(const std::optional<Bytes>& previous, const Bytes& current) {
  if (!previous || previous->size() != current.size()) return false;
  std::uint64_t changed = 0;
  for (std::size_t i = 0; i + 4 <= current.size(); i += 4) {
    const std::uint8_t* c = &current[i];
    const std::uint8_t* p = &(*previous)[i];
    unsigned sum = 0;
    for (int k = 0; k < 3; ++k) sum += c[k] > p[k] ? c[k] - p[k] : p[k] - c[k];
    if (sum > 20 && vivid_pixel(c)) ++changed;
  }
  return changed > speakers::kMotionPixels;
}

// ---- the three parts ---------------------------------------------------------

std::int32_t coordinate(FuzzedDataProvider& in, std::uint32_t size) {
  if (in.ConsumeIntegralInRange(0, 5) == 0) return in.ConsumeIntegral<std::int32_t>();
  return in.ConsumeIntegralInRange<std::int32_t>(-20, static_cast<std::int32_t>(size) + 20);
}

void tiles(FuzzedDataProvider& in) {
  speakers::RgbaFrame frame;
  frame.width = in.ConsumeIntegralInRange<std::uint32_t>(0, 96);
  frame.height = in.ConsumeIntegralInRange<std::uint32_t>(0, 96);
  std::size_t bytes = std::size_t{frame.width} * frame.height * 4;
  // The buffer may hold less (or more) than the frame's size says.
  if (in.ConsumeIntegralInRange(0, 3) == 0) bytes = in.ConsumeIntegralInRange<std::size_t>(0, bytes + 7);
  frame.pixels = fresh_pixels(in, bytes, frame.width);

  const auto count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    const speakers::TileRect tile{coordinate(in, frame.width), coordinate(in, frame.height),
                                  coordinate(in, frame.width), coordinate(in, frame.height)};
    const double ratio = speakers::tile_vivid_ratio(frame, tile);
    FUZZ_CHECK(ratio >= 0.0 && ratio <= 1.0);
    // The plain loops walk every position; only small spans are walked.
    constexpr std::int64_t kWalkable = 4096;
    if (std::int64_t{tile.x1} - tile.x0 <= kWalkable && std::int64_t{tile.y1} - tile.y0 <= kWalkable) {
      FUZZ_CHECK(ratio == plain_tile_ratio(frame, tile));
    }
  }
}

// Frames of one size in a row (each painted over the one before), or of a
// new size; the previous frame is followed alongside.
void motion(FuzzedDataProvider& in, std::optional<Bytes>& previous) {
  const auto count = in.ConsumeIntegralInRange(1, 4);
  for (int i = 0; i < count; ++i) {
    speakers::RgbaFrame frame;
    frame.width = in.ConsumeIntegralInRange<std::uint32_t>(1, 512);
    if (previous && in.ConsumeBool()) {
      frame.pixels = *previous;
      paint(in, frame.pixels, frame.width);
    } else {
      frame.pixels = fresh_pixels(in, in.ConsumeIntegralInRange<std::size_t>(0, 40000), frame.width);
    }
    frame.height = static_cast<std::uint32_t>(frame.pixels.size() / 4 / frame.width);
    const bool expected = plain_motion(previous, frame.pixels);
    FUZZ_CHECK(speakers::frame_motion(frame) == expected);
    previous = frame.pixels;
  }
}

class Image final : public dirudo::platform::WindowImage {
 public:
  Image(std::uint32_t width, std::uint32_t height, Bytes pixels, bool draws)
      : width_(width), height_(height), pixels_(std::move(pixels)), draws_(draws) {}
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    if (!draws_) return false;
    std::copy_n(pixels_.begin(), std::min(pixels_.size(), out.size()), out.begin());
    return true;
  }

 private:
  std::uint32_t width_, height_;
  Bytes pixels_;
  bool draws_;
};

void judge(FuzzedDataProvider& in, std::optional<Bytes>& previous) {
  const auto width = in.ConsumeIntegralInRange<std::uint32_t>(0, 128);
  const auto height = in.ConsumeIntegralInRange<std::uint32_t>(0, 128);
  const bool captures = in.ConsumeIntegralInRange(0, 7) != 0;
  const bool draws = in.ConsumeIntegralInRange(0, 7) != 0;
  Bytes pixels = previous && previous->size() == std::size_t{width} * height * 4 && in.ConsumeBool()
                     ? *previous
                     : fresh_pixels(in, std::size_t{width} * height * 4, width);
  if (previous && pixels.size() == previous->size()) paint(in, pixels, width);

  dirudo::testing::FakeDesktop desktop;
  desktop.window_list.capture = [&](std::int32_t) -> std::unique_ptr<dirudo::platform::WindowImage> {
    if (!captures) return nullptr;
    return std::make_unique<Image>(width, height, pixels, draws);
  };
  speakers::CaptureWindow window{fuzz::small_id(in), fuzz::number(in), fuzz::number(in),
                                 fuzz::number(in), fuzz::number(in)};
  std::vector<speakers::Participant> people;
  const auto count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    people.push_back({"p" + std::to_string(i), fuzz::number(in), fuzz::number(in), fuzz::number(in),
                      fuzz::number(in)});
  }

  const std::vector<std::string> speaking = speakers::judge_speakers(desktop, window, people);
  const bool analysed = captures && draws && width > 0 && height > 0;
  if (!analysed) {
    FUZZ_CHECK(speaking.empty());
    return;
  }
  // The speakers come in the participants' order; motion makes everyone one.
  std::size_t next = 0;
  for (const std::string& name : speaking) {
    while (next < people.size() && people[next].name != name) ++next;
    FUZZ_CHECK(next < people.size());
    ++next;
  }
  if (plain_motion(previous, pixels)) FUZZ_CHECK(speaking.size() == people.size());
  previous = pixels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The previous frame lives for the whole process; each input starts anew.
  speakers::reset_previous_frame_for_testing();
  std::optional<Bytes> previous;
  tiles(in);
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeBool()) {
      motion(in, previous);
    } else {
      judge(in, previous);
    }
  }
  return 0;
}
