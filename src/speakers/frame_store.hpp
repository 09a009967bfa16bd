// The process-wide previous frame, as a speaker pass uses it: the pass
// compares its frame with the previous one a band of rows at a time, while
// the band is in cache, and writes into the previous frame only the parts
// that changed. The frame becomes the previous one without a copy of its
// own, and once a window's size is stable no pass allocates or clears one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dirudo::speakers {

class TileSampler;

// Where the frame being analysed comes from, a band of whole rows at a time.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Bytes [offset, offset + length) of the frame: a pointer into the frame
  // itself, or `scratch` (at least `length` bytes) with the band drawn into
  // it. Valid until the next call.
  virtual const std::uint8_t* band(std::size_t offset, std::size_t length,
                                   std::uint8_t* scratch) const = 0;
  // Writes the same bytes to `out`.
  virtual void copy_band(std::size_t offset, std::size_t length, std::uint8_t* out) const = 0;
};

// Whether more than kMotionPixels pixels are vivid and changed since the
// previous frame (frames of equal byte counts only); the frame of `size`
// bytes that `source` gives then becomes the previous frame.
// With a sampler, each whole row of `row_bytes` bytes goes to it right after
// its comparison, while it is in cache; once motion is found the rest of the
// frame is neither compared nor sampled, so the samples are complete only
// when the answer is false. Bands are whole rows when `row_bytes` is not 0.
// `content_id` (0: none) is the image's (WindowImage::content_id), kept
// with the previous frame.
bool frame_motion_of(const FrameSource& source, std::size_t size, std::size_t row_bytes,
                     TileSampler* sampler, std::uint64_t content_id = 0);

// When the previous frame holds the pixels of the image numbered
// `content_id` (not 0) and is `size` bytes, hands its rows to the sampler
// and returns true: the frame is unchanged, no motion. Otherwise false and
// nothing sampled.
bool sample_previous_if_same(std::uint64_t content_id, std::size_t size, std::size_t row_bytes,
                             TileSampler* sampler);

// The same answer and samples for a frame already drawn whole into
// `frame`, which becomes the previous frame by trading places with it: the
// caller then holds the frame before, to hand back with return_frame_buffer.
bool frame_motion_adopting(std::vector<std::uint8_t>& frame, std::size_t row_bytes,
                           TileSampler* sampler, std::uint64_t content_id = 0);

// A buffer to draw a whole frame into before frame_motion_adopting reads it, for
// images that draw only whole: the one an earlier pass gave back, or an
// empty one. Its bytes are stale.
std::vector<std::uint8_t> borrow_frame_buffer();
// Hands `buffer` back for a later pass.
void return_frame_buffer(std::vector<std::uint8_t>&& buffer);

}  // namespace dirudo::speakers
